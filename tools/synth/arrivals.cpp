/*
 * Sweeps a private copy of the model once, sorts the emitted points into one list per layer
 * number, and interpolates a time wherever a pair of neighbouring points spans a requested offset.
 * The result has one list per offset, in the order asked. Its entries follow layer number and then
 * emission order, not time.
 */
#include "tools/synth/arrivals.h"

#include <cstdlib>

#include "engine/prepare_sweep.h"
#include "engine/sweep_rays.h"

namespace raykite::synth {

std::vector<std::vector<arrival>> arrivals_at(const layer_model& model, float source_depth_km,
                                              float receiver_depth_km,
                                              const std::vector<float>& offsets_km) {
    std::vector<int> ila(max_ray_points);
    std::vector<float> p(max_ray_points), x(max_ray_points), t(max_ray_points);
    layer_model prepared = model;
    layer_flags irefl{};
    int npts = 0;
    sweep_for_refresh(prepared, prepared.nl, source_depth_km, receiver_depth_km, irefl, npts, ila,
                      p, x, t);

    // The points of each branch, in emission order.
    std::vector<std::vector<int>> branches(static_cast<std::size_t>(prepared.nl) + 1);
    for (int i = 0; i < npts; ++i) {
        // The sign of the layer number is dropped, so points marked k and -k join one branch.
        // Numbers above nl are skipped.
        const auto k = static_cast<std::size_t>(std::abs(ila[static_cast<std::size_t>(i)]));
        if (k < branches.size()) branches[k].push_back(i);
    }

    std::vector<std::vector<arrival>> found(offsets_km.size());
    for (std::size_t k = 1; k < branches.size(); ++k) {
        const std::vector<int>& b = branches[k];
        for (std::size_t s = 0; s + 1 < b.size(); ++s) {
            const auto i = static_cast<std::size_t>(b[s]);
            const auto j = static_cast<std::size_t>(b[s + 1]);
            for (std::size_t n = 0; n < offsets_km.size(); ++n) {
                const float xo = offsets_km[n];
                // Each segment holds its first point but not its last, so that an offset on
                // a shared point is counted once.
                const bool inside = (x[i] <= xo && xo < x[j]) || (x[j] < xo && xo <= x[i]);
                if (!inside) continue;
                // `inside` implies x[i] != x[j], so this does not divide by zero. For x from 2 to
                // 4 and xo = 3, w is 0.5.
                const float w = (xo - x[i]) / (x[j] - x[i]);
                found[n].push_back({t[i] + w * (t[j] - t[i]), static_cast<int>(k)});
            }
        }
    }
    return found;
}

}  // namespace raykite::synth
