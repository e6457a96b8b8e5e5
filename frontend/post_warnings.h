// What raykite will make of a command other than what was typed, known from its live state
// before the command is posted: a layer number it brings within the model's layers, a value
// for a neighbour layer that does not exist.
#pragma once

#include <string>
#include <vector>

#include "commands/command_table.h"
#include "state/live_state.h"

namespace raykite {

// One line per warning; none when raykite will take the command as typed. `value_text` is
// the text of the command's value field (the layer number for "layer").
std::vector<std::string> post_warnings(const live_state& state, const command_spec& command,
                                       const std::string& value_text);

}  // namespace raykite
