// Reads "raykite.config", 20 fixed-column lines, under its lock, into `base_file` (40
// characters) and results 1..19 (elements 1..30 used; element 0 unused). Lengths and
// velocities arrive in m and m/s and are converted to km and km/s.
#pragma once

#include <array>
#include <string>

namespace raykite {

using settings_results = std::array<float, 31>;

void load_raykite_settings(std::string& base_file, settings_results& results,
                           const std::string& inbound);

}  // namespace raykite
