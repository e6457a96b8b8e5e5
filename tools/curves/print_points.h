// The program's travel-time points written out in the sweep's text form.
#pragma once

#include <cstdio>
#include <span>

#include "interchange/sweep_points.h"

namespace raykite {

// Writes a header line and points 0..npts-1 to `out`; throws raykite_error when the output
// cannot be written.
void print_points(std::FILE* out, const point_columns& columns, int npts, std::span<const int> ila,
                  std::span<const float> p, std::span<const float> x, std::span<const float> t);

}  // namespace raykite
