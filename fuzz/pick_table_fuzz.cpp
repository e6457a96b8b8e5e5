// The pick table of the analysis (parse_pick_table): "x t uncertainty code" per line. A line
// is a pick exactly when the program's picks reader takes one from it, so the table written
// to a file is read by load_picks as the same picks, up to its capacity.
#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/raykite_error.h"
#include "core/text_field.h"
#include "fuzz/fuzz_support.h"
#include "picks/load_picks.h"
#include "picks/pick_table.h"

namespace {

using raykite::fuzz::check;

// Small, so that the program's reader reaches its capacity too.
constexpr std::size_t capacity = 64;

// One float step or less apart: the table reads in double precision, the program in float.
bool same_float(double table, float program) {
    const float narrowed = static_cast<float>(table);
    return narrowed == program || std::nextafter(narrowed, program) == program;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string path = raykite::fuzz::write_scratch_file("picks", bytes);
    raykite::pick_table table;
    try {
        table = raykite::parse_pick_table(text, path, raykite::default_pick_uncertainty_s);
    } catch (const raykite::raykite_error&) {
        return 0;
    }
    check(table.file == path, "the table names its file");
    for (const raykite::table_pick& pick : table.picks) {
        check(std::isfinite(pick.x_km) && std::isfinite(pick.t_s), "every pick is finite");
        check(std::isfinite(pick.uncertainty_s) && pick.uncertainty_s > 0.0,
              "every uncertainty is finite and above 0, the default where none is given");
    }

    std::string pick_file = raykite::text_field(path, raykite::name_width);
    std::vector<float> x(capacity), t(capacity);
    int npick = -1;
    try {
        raykite::load_picks(x, t, npick, pick_file, 10, 0);
    } catch (const raykite::raykite_error&) {
        check(false, "the program reads the pick table's file without asking for another");
    }
    check(static_cast<std::size_t>(npick) == std::min(table.picks.size(), capacity),
          "the table holds the picks the program reads, the program as many as it holds");
    for (int k = 0; k < npick; ++k) {
        const raykite::table_pick& pick = table.picks[static_cast<std::size_t>(k)];
        check(same_float(pick.x_km, x[k]) && same_float(pick.t_s, t[k]),
              "the table's picks are the program's picks");
    }
    return 0;
}
