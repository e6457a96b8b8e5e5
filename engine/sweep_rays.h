// Turns the model into travel-time points by sweeping the ray parameter.
#pragma once

#include <span>

#include "model/layer_model.h"

namespace raykite {

constexpr int max_ray_points = 960000;

// The sweep settings of the program, fixed for the whole run.
constexpr float sweep_pmin = 0.0f;   // s/km
constexpr float sweep_pmax = 40.0f;  // s/km
constexpr float sweep_dp = 0.0001f;  // s/km

// Fills npts points (ila, p, x, t) in emission order. The capacity is the size of the
// output spans; returns false when the sweep had more points than that and the rest were
// dropped (the first `capacity` points are kept, exactly as an unbounded sweep emits them).
bool sweep_rays(int nl, const layer_array& vt, const layer_array& vb, const layer_array& dz,
                float pmin, float pmax, float dp, const layer_flags& irefl,
                const layer_flags& npass, int& npts, std::span<int> ila, std::span<float> p,
                std::span<float> x, std::span<float> t);

// The work of one sweep, for the tests and the benchmarks.
struct sweep_count {
    bool complete = true;  // false when points were dropped at the capacity
    int npts = 0;
    long legs = 0;  // gradient_leg evaluations
    long rays = 0;  // rays that visited at least one layer
};

// The sweep of sweep_rays, the same loop, counting its work. With `stop_early` false every
// ray runs on to pmax even once no ray enters a layer, as the algorithm is written: the
// oracle of the early stop.
sweep_count sweep_rays_counted(int nl, const layer_array& vt, const layer_array& vb,
                               const layer_array& dz, float pmin, float pmax, float dp,
                               const layer_flags& irefl, const layer_flags& npass,
                               std::span<int> ila, std::span<float> p, std::span<float> x,
                               std::span<float> t, bool stop_early = true);

}  // namespace raykite
