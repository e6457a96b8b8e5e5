// Where the project lives. "RAYKITE" gives the project directory, "RAYKITE_INVISIBLE" the
// hidden exchange directory shared with the front end, both from the environment variables
// of the same names. Unset, the project directory is the working directory and the exchange
// directory is ".raykite" inside the project directory; a missing exchange directory is
// created (mode 0700). `directory` comes back blank-padded to the width of `key`; a
// directory longer than that field stops the program (raykite_error) rather than being cut.
// An unknown key gives a blank field.
#pragma once

#include <string>

namespace raykite {

void project_config(const std::string& key, std::string& directory);

}  // namespace raykite
