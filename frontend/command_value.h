// The texts a front end writes into the exchange files, checked before anything is posted.
#pragma once

#include <string>
#include <string_view>

#include "commands/command_table.h"

namespace raykite {

// The text written into the command's value file for the typed `argument` (m, m/s or no
// unit, as the table says), checked to read back as meant with raykite's own field
// reader. Throws raykite_error naming the command when it does not.
std::string value_text(const command_spec& command, std::string_view argument);

// The text of a command number in "option"; throws raykite_error when it does not fit.
std::string option_text(long number);

}  // namespace raykite
