// Two-way time and distance of one ray in one layer whose velocity changes linearly with
// depth. A straight transcription of the classic closed forms for a linear-gradient layer
// written in the reciprocal gradient g = 2 dz / (vb - vt): turning ray t = g ln((1 + c)/s),
// x = g c / p; crossing ray t = g ln((1 + ct) r / (1 + cb)), x = g (ct - cb) / p; and the
// straight ray of a constant-velocity layer. Every operation is single precision in the order
// written here, so that results agree to the last bit with any faithful single-precision
// evaluation; each result carries a few roundings (a few float epsilons relative), more near
// grazing incidence where 1 - s*s cancels.
#include "engine/gradient_leg.h"

#include <cmath>

namespace raykite {

void gradient_leg(float p, float vt, float vb, float dz, float& t, float& x, int& leg_case) {
    // The reciprocal of p is compared with vt, not p with 1/vt: the two differ in the last bit.
    if (p != 0.0f) {
        const float p_inverse = 1.0f / p;
        if (!(p_inverse > vt)) {
            leg_case = leg_not_entered;
            return;
        }
    }
    const float dz2 = dz + dz;

    if (vt == vb) {
        const float s = vt * p;  // sine of the angle from the vertical
        const float path = dz2 / std::sqrt(1.0f - s * s);
        t = path / vt;
        x = path * s;
        leg_case = leg_crossed_constant;
        return;
    }

    const float g = dz2 / (vb - vt);  // twice the reciprocal gradient, s
    const float q = 1.0f / vb;

    if (p >= q) {
        const float s = vt * p;
        const float c = std::sqrt(1.0f - s * s);
        t = std::log((1.0f + c) / s) * g;
        x = (g * c) / p;
        leg_case = leg_turned;
        return;
    }

    const float r = vb / vt;
    const float a = vt * p;
    const float ct = std::sqrt(1.0f - a * a);
    const float b = vb * p;
    const float cb = std::sqrt(1.0f - b * b);
    t = std::log(((1.0f + ct) * r) / (1.0f + cb)) * g;
    x = 0.0f;
    if (p != 0.0f) {
        x = ((ct - cb) * g) / p;
    }
    leg_case = leg_crossed_gradient;
}

}  // namespace raykite
