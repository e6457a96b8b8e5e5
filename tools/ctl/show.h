// `raykite-ctl show`: the model raykite is editing, from its live state, with the current
// layer and the window, and the misfit of the picks when they are known.
#pragma once

#include <string>

#include "tools/ctl/directories.h"

namespace raykite::ctl {

// Prints the live state of the project's raykite as a table, or with `json` as one JSON
// object. `picks_file`, when not empty, names picks with uncertainties and phase codes
// to take instead of the picks raykite loaded. Throws raykite_error when raykite has never
// published a state in the exchange directory.
void show_live_state(const ctl_directories& dirs, bool json, const std::string& picks_file);

}  // namespace raykite::ctl
