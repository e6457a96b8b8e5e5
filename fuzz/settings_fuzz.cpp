// The configuration file "raykite.config", read from a file in the scratch directory.
#include <cmath>
#include <cstdint>
#include <span>
#include <string>

#include "exchange/load_raykite_settings.h"
#include "fuzz/fuzz_support.h"
#include "project/raykite_error.h"

namespace {

using raykite::fuzz::check;

constexpr float untouched = -999.25f;

// Results of the yes/no lines (lines 2, 3, 15 and 16) and of the layer line (17).
constexpr int word_results[] = {1, 2, 14, 15};
constexpr int layer_result = 16;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const std::string path = raykite::fuzz::write_scratch_file("raykite.config", bytes);
    std::string base_file = "untouched";
    raykite::settings_results results;
    results.fill(untouched);
    try {
        raykite::load_raykite_settings(base_file, results, path);
    } catch (const raykite::raykite_error&) {
        check(false, "a configuration file that opens is read without an error");
    }
    raykite::fuzz::check_no_lock_left("load_raykite_settings");

    check(base_file.size() == 40 && base_file.find('\n') == std::string::npos,
          "base_file is one field of 40 characters");
    check(results[0] == untouched, "result 0 is never written");
    for (std::size_t k = 20; k < results.size(); ++k) {
        check(results[k] == untouched, "results past 19 are never written");
    }
    for (int k = 1; k <= 19; ++k) {
        check(std::isfinite(results[k]), "every setting reads as a finite number");
    }
    for (const int k : word_results) {
        check(results[k] == 0.0f || results[k] == 1.0f, "a yes/no setting reads as 1 or 0");
    }
    const float layer = results[layer_result];
    check(layer == std::floor(layer) && layer >= -1.0f && layer <= 99.0f,
          "the layer of two columns reads as a whole number from -1 to 99");
    raykite::fuzz::clear_scratch();
    return 0;
}
