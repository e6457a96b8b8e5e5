// When two velocities count as one: a layer as constant, an interface as no reflector. The
// one rule of the sweep, the analysis and the fit, compared in single precision as the
// sweep has always compared it, so that all three agree at the boundary.
#pragma once

#include <cmath>

namespace raykite {

// km/s
constexpr float same_speed_kmps = 1e-5f;

// |a - b| <= same_speed_kmps, in single precision.
inline bool same_speed(float a_kmps, float b_kmps) {
    return std::fabs(a_kmps - b_kmps) <= same_speed_kmps;
}

// |a - b| > same_speed_kmps, in single precision (false when either is not a number).
inline bool speeds_differ(float a_kmps, float b_kmps) {
    return std::fabs(a_kmps - b_kmps) > same_speed_kmps;
}

}  // namespace raykite
