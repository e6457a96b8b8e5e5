#pragma once

#include <cstdint>

namespace raykite {

// Moves (81 to 84) or zooms (85 in, 86 out) the plot window in place; other codes leave it.
// xmin, xmax in km; tmin (top edge), tmax (bottom edge) in s of reduced time.
void pan_and_scale(float& xmin, float& xmax, float& tmin, float& tmax, std::int16_t move_code);

}  // namespace raykite
