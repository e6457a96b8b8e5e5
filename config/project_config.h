// Where the project lives. "RAYKITE" gives the project directory, "RAYKITE_INVISIBLE" the
// hidden exchange directory shared with the front end, both from the environment variables
// of the same names. Unset, the project directory is the working directory and the exchange
// directory is ".raykite" inside the project directory; a missing exchange directory is
// created (mode 0700). `directory` comes back blank-padded to the width of `key`; a
// directory longer than that field stops the program (raykite_error) rather than being cut.
// An unknown key gives a blank field.
//
// The exchange directory must be the running user's own and writable by nobody else: others
// could otherwise put links in place of its files and have the program write through them.
// A directory that cannot be made, or one that fails check_exchange_directory, stops the
// program with a raykite_error that says how to mend it.
#pragma once

#include <string>

namespace raykite {

void project_config(const std::string& key, std::string& directory);

// Stops the program (raykite_error) unless `directory` is a directory owned by the running
// user and not writable by group or others.
void check_exchange_directory(const std::string& directory);

}  // namespace raykite
