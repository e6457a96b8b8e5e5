// The front end's value files, each read by its own take_* routine, a row of the value file
// reader's table. Input: byte 0 chooses the routine from the table below, the rest is the
// file. Every routine must release its lock and take exactly the value the field reader finds
// on the first line, or keep the old one. The widths below are written apart from the
// reader's table, so that a wrong width there shows too; a row of that table missing here
// stops the target at its first input.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <span>
#include <string>
#include <string_view>

#include "core/raykite_error.h"
#include "core/text_field.h"
#include "exchange/exchange_files.h"
#include "exchange/fixed_field.h"
#include "exchange/value_file_reader.h"
#include "fuzz/fuzz_support.h"

namespace {

using raykite::fuzz::check;

enum class value_kind { real, integer, whole_metres, flag };

struct value_reader {
    std::string_view routine;
    std::string_view file;
    value_kind kind;
    int width;
    void (*take_real)(float&, const std::string&) = nullptr;
    void (*take_integer)(int&, const std::string&) = nullptr;
    void (*take_yes)(bool&, const std::string&) = nullptr;
};

constexpr value_reader readers[] = {
    {"take_crest_speed", "Vtop", value_kind::real, 7, raykite::take_crest_speed},
    {"take_base_speed", "Vbot", value_kind::real, 7, raykite::take_base_speed},
    {"take_crest_speed_below", "Vtop_lower_layer", value_kind::real, 7,
     raykite::take_crest_speed_below},
    {"take_base_speed_above", "Vbot_upper_layer", value_kind::real, 7,
     raykite::take_base_speed_above},
    {"take_speed_scale", "VbotNtop_factor", value_kind::real, 7, raykite::take_speed_scale},
    {"take_speed_step", "Vincrement", value_kind::real, 5, raykite::take_speed_step},
    {"take_depth_span", "thickness_m", value_kind::real, 5, raykite::take_depth_span},
    {"take_gain_limit", "clip", value_kind::real, 5, raykite::take_gain_limit},
    {"take_depth_step", "thickness_increment_m", value_kind::whole_metres, 5, nullptr,
     raykite::take_depth_step},
    {"take_stratum_index", "layer", value_kind::integer, 2, nullptr, raykite::take_stratum_index},
    {"take_command", "option", value_kind::integer, 3, nullptr, raykite::take_command},
    {"take_flag", "change", value_kind::flag, 80, nullptr, nullptr, raykite::take_flag},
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

// Every row of the reader's table is fuzzed here, under its own file name.
bool every_row_covered() {
    for (const raykite::value_file_rule& rule : raykite::value_file_rules()) {
        const auto same_row = [&](const value_reader& reader) {
            return reader.routine == rule.routine && reader.file == rule.file;
        };
        if (std::find_if(std::begin(readers), std::end(readers), same_row) == std::end(readers))
            return false;
    }
    return std::size(readers) == raykite::value_file_rules().size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool covered = every_row_covered();
    check(covered, "every row of the value file reader's table has its reader here");
    if (size < 1) return 0;
    const value_reader& reader = readers[data[0] % std::size(readers)];
    check_reader(reader, std::span(data + 1, size - 1));
    return 0;
}
