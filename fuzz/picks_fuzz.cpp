// The picks file read by load_picks. The file always exists, so the reader never asks for a
// name (standard input is empty besides, so that a question would end in an error, not wait).
#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/raykite_error.h"
#include "core/text_field.h"
#include "fuzz/fuzz_support.h"
#include "picks/load_picks.h"

namespace {

using raykite::fuzz::check;

// Small, so that the notice for picks beyond the capacity is reached too.
constexpr std::size_t capacity = 16;
constexpr float untouched = -8.75f;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const std::string path = raykite::fuzz::write_scratch_file("picks", bytes);
    std::string pick_file = raykite::text_field(path, raykite::name_width);
    check(raykite::trimmed(pick_file) == path, "the scratch path fits the 40-character name");
    const std::string named = pick_file;

    // One more element than the capacity, to see that the reader keeps within it.
    std::vector<float> x(capacity + 1, untouched), t(capacity + 1, untouched);
    int npick = -1;
    try {
        raykite::load_picks(std::span(x).first(capacity), std::span(t).first(capacity), npick,
                            pick_file, 10, 1);
    } catch (const raykite::raykite_error&) {
        check(false, "a picks file that exists is read without asking for another");
    }
    check(pick_file == named, "the name of a picks file that was read stays as it was");
    check(npick >= 0 && static_cast<std::size_t>(npick) <= capacity,
          "the pick count is within the capacity");
    for (std::size_t k = 0; k < x.size(); ++k) {
        if (k < static_cast<std::size_t>(npick)) {
            check(std::isfinite(x[k]) && std::isfinite(t[k]), "every pick is finite");
        } else {
            check(x[k] == untouched && t[k] == untouched, "nothing past the picks is written");
        }
    }
    return 0;
}
