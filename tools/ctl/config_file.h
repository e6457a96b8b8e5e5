// "raykite.config" as the front end writes it: 20 lines in a fixed order, each the key
// blank-padded to 35 columns, "=" in column 36, a blank in 37 and the value from column 38,
// in the layout of its line. Lengths are in m, velocities in m/s, times in s.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>

namespace raykite::ctl {

enum class config_layout {
    text40,    // a file name of at most 40 characters
    word,      // "yes" or "no"
    real10,    // real of 10 with three decimals
    real5,     // real of 5 with one decimal
    integer2,  // integer of 2
};

struct config_entry {
    std::string_view key;
    config_layout layout = config_layout::real10;
    std::string_view default_value;
};

constexpr int config_lines = 20;

// The entries in file order.
std::span<const config_entry> config_entries();

// The value field of every line, already in its layout.
using config_values = std::array<std::string, config_lines>;

config_values default_config();

// Sets the line of `key` to the typed `value`; throws raykite_error naming the key when
// the key is unknown or the value does not fit the line's layout.
void set_config_value(config_values& values, std::string_view key, std::string_view value);

// The whole file.
std::string config_text(const config_values& values);

}  // namespace raykite::ctl
