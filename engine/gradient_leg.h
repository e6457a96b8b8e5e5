#pragma once

namespace raykite {

// How a ray met a layer.
enum leg_cases : int {
    leg_not_entered = 0,  // turned above the layer; t and x are not written
    leg_turned = 1,       // entered and turned inside (velocity increasing with depth)
    leg_crossed_gradient = 2,
    leg_crossed_constant = 3,
};

// Two-way time t (s) and distance x (km) of ray parameter p (s/km) in one layer of top
// velocity vt, base velocity vb (km/s) and thickness dz (km).
void gradient_leg(float p, float vt, float vb, float dz, float& t, float& x, int& leg_case);

}  // namespace raykite
