// Travel-time points as text, each number in the shortest form that reads back to the same
// single-precision value.
#pragma once

#include <cstdio>
#include <span>

namespace raykite {

struct point_columns {
    bool csv = false;
    bool reduce = false;
    float slowness = 0.0f;  // s/km, 1/vred; the reduced time is t - slowness*x
};

// Writes a header line and points 0..npts-1 to `out`; throws raykite_error when the output
// cannot be written.
void print_points(std::FILE* out, const point_columns& columns, int npts, std::span<const int> ila,
                  std::span<const float> p, std::span<const float> x, std::span<const float> t);

}  // namespace raykite
