// `raykite-ctl phase-map`: the project's phase map shown, set code by code, or cleared.
#pragma once

#include <string>
#include <vector>

#include "config/project_directories.h"

namespace raykite::ctl {

// `words` are "show" (or nothing), "set CODE=CHOICE...", or "clear". Prints the map as it
// then stands. Throws raykite_error naming what it cannot read; a set with one bad mapping
// writes nothing.
void run_phase_map(const project_directories& dirs, const std::vector<std::string>& words);

}  // namespace raykite::ctl
