// The front end's value files, each read by its own take_* routine. Input: byte 0 chooses
// the routine from the table, the rest is the file. Every routine must release its lock and
// take exactly the value the field reader finds on the first line, or keep the old one.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <span>
#include <string>
#include <string_view>

#include "exchange/exchange_files.h"
#include "exchange/fixed_field.h"
#include "fuzz/fuzz_support.h"
#include "project/raykite_error.h"
#include "project/text_field.h"

namespace {

using raykite::fuzz::check;

enum class value_kind { real, integer, whole_metres, flag };

struct value_reader {
    std::string_view file;
    value_kind kind;
    int width;
    void (*take_real)(float&, const std::string&) = nullptr;
    void (*take_integer)(int&, const std::string&) = nullptr;
    void (*take_yes)(bool&, const std::string&) = nullptr;
};

constexpr value_reader readers[] = {
    {"Vtop", value_kind::real, 7, raykite::take_crest_speed},
    {"Vbot", value_kind::real, 7, raykite::take_base_speed},
    {"Vtop_lower_layer", value_kind::real, 7, raykite::take_crest_speed_below},
    {"Vbot_upper_layer", value_kind::real, 7, raykite::take_base_speed_above},
    {"VbotNtop_factor", value_kind::real, 7, raykite::take_speed_scale},
    {"Vincrement", value_kind::real, 5, raykite::take_speed_step},
    {"thickness_m", value_kind::real, 5, raykite::take_depth_span},
    {"clip", value_kind::real, 5, raykite::take_gain_limit},
    {"thickness_increment_m", value_kind::whole_metres, 5, nullptr, raykite::take_depth_step},
    {"layer", value_kind::integer, 2, nullptr, raykite::take_stratum_index},
    {"option", value_kind::integer, 3, nullptr, raykite::take_command},
    {"change", value_kind::flag, 80, nullptr, nullptr, raykite::take_flag},
};

constexpr float untouched_real = -4321.5f;
constexpr int untouched_integer = -4321;

bool same_bits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The first line of the file ("\n" ends it), or nothing for an empty file.
bool first_line(std::span<const std::uint8_t> bytes, std::string& line) {
    if (bytes.empty()) return false;
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    line = std::string(text.substr(0, text.find('\n')));
    return true;
}

void check_reader(const value_reader& reader, std::span<const std::uint8_t> file) {
    const std::string path = raykite::fuzz::write_scratch_file(reader.file, file);
    std::string line;
    const bool has_line = first_line(file, line);
    try {
        switch (reader.kind) {
            case value_kind::real: {
                float result = untouched_real;
                reader.take_real(result, path);
                float expected = untouched_real;
                if (has_line) raykite::read_real_field(line, reader.width, 1, expected);
                check(same_bits(result, expected), "a real takes the first line's field");
                check(std::isfinite(result), "a real value file gives a finite value");
                break;
            }
            case value_kind::integer: {
                int result = untouched_integer;
                reader.take_integer(result, path);
                int expected = untouched_integer;
                if (has_line) raykite::read_integer_field(line, reader.width, expected);
                check(result == expected, "a whole number takes the first line's field");
                break;
            }
            case value_kind::whole_metres: {
                int result = untouched_integer;
                reader.take_integer(result, path);
                float metres = NAN;
                int expected = untouched_integer;
                if (has_line && raykite::read_real_field(line, reader.width, 1, metres) &&
                    std::round(metres) >= -2147483648.0f && std::round(metres) < 2147483648.0f) {
                    expected = static_cast<int>(std::lround(metres));
                }
                check(result == expected, "a step in metres takes the nearest whole metre");
                break;
            }
            case value_kind::flag: {
                bool result = true;
                reader.take_yes(result, path);
                const bool yes =
                    has_line && raykite::trimmed(raykite::text_field(line, 80)) == "yes";
                check(result == yes, "the flag is yes only for a first line of yes");
                break;
            }
        }
    } catch (const raykite::raykite_error&) {
        check(false, "a value file that exists is read without an error");
    }
    raykite::fuzz::check_no_lock_left(reader.file);
    std::ifstream in(path, std::ios::binary);
    check(in.good(), "reading a value file leaves it in place");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const value_reader& reader = readers[data[0] % std::size(readers)];
    check_reader(reader, std::span(data + 1, size - 1));
    return 0;
}
