// The layout of "raykite.config", written once for its reader and every writer: 20 lines
// in a fixed order, each the key blank-padded to 35 columns, "=" in column 36, a blank in
// 37 and the value from column 38 in the layout of its line. Lengths are in m, velocities
// in m/s and times in s in the file; the program works in km, km/s and s.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace raykite {

enum class config_form {
    text_40,    // a file name of at most 40 characters
    word,       // "yes" or "no"
    real_5_1,   // real of 5 with one implied decimal
    real_10_3,  // real of 10 with three implied decimals
    integer_2,  // integer of 2
};

struct config_line {
    int line = 0;          // 1..20
    std::string_view key;  // columns 1-35
    config_form form = config_form::real_10_3;
    std::string_view unit;    // the file's unit: "m", "m/s", "s" or none
    float to_program = 1.0f;  // factor from the file's unit to the program's
    // What a new project holds (raykite-ctl init): no traces or picks, the model read from
    // raykite.out, a window of 0 to 30 km and -0.5 to 5 s reduced by 6 km/s.
    std::string_view new_project_value;
};

constexpr int config_line_count = 20;
constexpr std::size_t config_key_columns = 35;
constexpr std::size_t config_value_column = 38;

// The lines in file order; element k is line k+1.
std::span<const config_line, config_line_count> config_layout();

// The line of `key`, or null.
const config_line* find_config_line(std::string_view key);

}  // namespace raykite
