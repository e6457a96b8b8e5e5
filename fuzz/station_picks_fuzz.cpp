// Picks by station from CSV, then every export with each station placed, and the multi-shot
// table read back by its own reader.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/raykite_error.h"
#include "fuzz/fuzz_support.h"
#include "interchange/shot_picks.h"
#include "interchange/station_picks.h"

namespace {

using raykite::fuzz::check;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<raykite::station_pick> picks;
    try {
        picks = raykite::read_station_picks(text, "fuzz.csv");
    } catch (const raykite::raykite_error&) {
        return 0;
    }
    raykite::station_table shots, receivers;
    for (const raykite::station_pick& pick : picks) {
        check(std::isfinite(pick.t_s) && std::isfinite(pick.uncertainty_s) && pick.uncertainty_s >= 0.0,
              "times and uncertainties are finite, uncertainties not below 0");
        shots[pick.shot] = {0.001 * (pick.shot % 1000), 0.0, 0.0};
        receivers[pick.receiver] = {0.001 * (pick.receiver % 1000) + 0.0005, 0.0, 1.0};
    }
    const std::string csv = raykite::station_csv(picks, shots, receivers);
    check(std::count(csv.begin(), csv.end(), '\n') == static_cast<long>(picks.size()) + 1,
          "one CSV row per pick under the header");
    const std::string unified = raykite::station_unified_table(picks, shots, receivers);
    check(!unified.empty() && unified.back() == '\n', "the unified table ends its last line");
    try {
        const std::string table = raykite::station_shot_table(picks, shots, receivers);
        std::size_t read = 0;
        for (const raykite::shot_block& block : raykite::read_shot_table(table, "fuzz")) {
            read += block.picks.size();
        }
        check(read == picks.size(), "the multi-shot table reads back every pick");
    } catch (const raykite::raykite_error&) {
        // A pick without an uncertainty is refused by the writer; a code below 1 or a time too
        // wide for the table's columns by its reader.
    }
    return 0;
}
