// Reads digitized picks, X (km) and T (s) pairs in free form, from a text file named on the
// terminal unless `pick_file` (40 characters) already names an existing file. The capacity
// is the size of the spans; extra data lines are ignored with one notice.
#pragma once

#include <span>
#include <string>

namespace raykite {

constexpr int max_picks = 2000;

void load_picks(std::span<float> xpick, std::span<float> tpick, int& npick,
                std::string& pick_file, int channel, int echo);

}  // namespace raykite
