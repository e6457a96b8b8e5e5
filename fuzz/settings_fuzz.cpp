// The configuration file "raykite.config", read from a file in the scratch directory: into
// the settings record the program starts from, and into the numbered results of
// load_raykite_settings, which must agree with the record.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>

#include "config/load_raykite_settings.h"
#include "config/raykite_settings.h"
#include "core/raykite_error.h"
#include "fuzz/fuzz_support.h"

namespace {

using raykite::raykite_settings;
using raykite::fuzz::check;

// A value of -999.25 has an exact float form, so a result that was not touched can be found with a
// plain == comparison.
constexpr float untouched = -999.25f;

// Results of the yes/no lines (lines 2, 3, 15 and 16) and of the layer line (17).
constexpr int word_results[] = {1, 2, 14, 15};
constexpr int layer_result = 16;

// Compares the stored bytes, so 0.0 and -0.0 count as different although == would take them as
// equal.
bool same_bits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The real fields of the record with the result each comes from.
struct real_setting {
    // A pointer to member, so that one loop can check all these fields by their result numbers.
    float raykite_settings::*field;
    int result;
};
constexpr real_setting real_settings[] = {
    {&raykite_settings::clip, 3},
    {&raykite_settings::first_time_s, 4},
    {&raykite_settings::first_offset_km, 5},
    {&raykite_settings::trace_spacing_km, 6},
    {&raykite_settings::source_depth_km, 7},
    {&raykite_settings::receiver_depth_km, 8},
    {&raykite_settings::vred_kmps, 9},
    {&raykite_settings::xmin_km, 10},
    {&raykite_settings::xmax_km, 11},
    {&raykite_settings::tmin_s, 12},
    {&raykite_settings::tmax_s, 13},
    {&raykite_settings::vtopnbot_factor, 17},
    {&raykite_settings::vincrement_kmps, 18},
    {&raykite_settings::thickness_increment_km, 19},
};

void check_results(const std::string& base_file, const raykite::settings_results& results) {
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
}

void check_record_agrees(const raykite_settings& settings, const std::string& base_file,
                         const raykite::settings_results& results) {
    check(settings.base_file == base_file, "the record and the results hold one base_file");
    check(settings.picks_wanted == (results[1] == 1.0f) &&
              settings.traces_wanted == (results[2] == 1.0f) &&
              settings.previous_model == (results[14] == 1.0f) &&
              settings.new_model == (results[15] == 1.0f),
          "the record's yes/no settings are the results' 1 and 0");
    // The cast loses nothing, because check_results has already held this result to a whole number
    // from -1 to 99. That is why check_results runs first.
    check(settings.layer == static_cast<int>(results[layer_result]),
          "the record's layer is the result's");
    for (const real_setting& real : real_settings) {
        check(same_bits(settings.*real.field, results[real.result]),
              "every real setting of the record holds the bits of its result");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const std::string path = raykite::fuzz::write_scratch_file("raykite.config", bytes);
    std::string base_file = "untouched";
    raykite::settings_results results;
    // The sentinel has to be in place before load_raykite_settings runs, since check_results tells
    // by it that result 0 and those past 19 were left alone.
    results.fill(untouched);
    std::optional<raykite_settings> settings;
    try {
        // Both readers take the same scratch file, one into the record and one into the numbered
        // results. The lock check follows each of them, so that a lock left behind is reported
        // under the name of the reader that left it.
        settings = raykite::read_raykite_settings(path);
        raykite::fuzz::check_no_lock_left("read_raykite_settings");
        raykite::load_raykite_settings(base_file, results, path);
    } catch (const raykite::raykite_error&) {
        // The scratch file was written just above, so it is there to be opened. Whatever bytes it
        // holds, an error from either reader is therefore a failure.
        check(false, "a configuration file that opens is read without an error");
    }
    raykite::fuzz::check_no_lock_left("load_raykite_settings");
    check(settings.has_value(), "a configuration file that opens gives its settings");

    check_results(base_file, results);
    check_record_agrees(*settings, base_file, results);
    raykite::fuzz::clear_scratch();
    return 0;
}
