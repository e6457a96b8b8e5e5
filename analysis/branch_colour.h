// The colour of a branch wherever it is drawn (the page, its figures, raykite's own picture):
// the branches of one layer share a hue (turning, reflected and head waves told apart by
// their line), the direct wave is black.
#pragma once

#include <array>
#include <string>

namespace raykite {

// Red, green and blue, 0 to 255, of the branch of colour_index (branch_id.h).
std::array<int, 3> branch_rgb(int colour_index);

// The same as "#rrggbb".
std::string branch_hex(int colour_index);

}  // namespace raykite
