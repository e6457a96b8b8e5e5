// "raykite.config" as the front end writes it, line by line in the layout table's order.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/config_layout.h"

namespace raykite {

// The value field of every line, already in its layout.
using config_fields = std::array<std::string, config_line_count>;

// The fields of a new project (the table's new-project values).
config_fields new_project_config();

// Sets the line of `key` to the typed `value`; throws raykite_error naming the key when
// the key is unknown or the value does not fit the line's layout.
void set_config_value(config_fields& fields, std::string_view key, std::string_view value);

// The whole file.
std::string config_text(const config_fields& fields);

// `text`, an existing configuration of `file`, with the value field of each key of `values`
// set from column 38 to its typed value as set_config_value takes it; every other byte
// stays (a "\r" before a line end too). Throws raykite_error naming the file for a text
// of fewer than 20 lines, or naming the key for an unknown key or a value that does not fit.
std::string config_text_with(std::string_view text,
                             const std::vector<std::pair<std::string, std::string>>& values,
                             const std::string& file);

}  // namespace raykite
