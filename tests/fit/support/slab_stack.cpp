/*
 * Turns a layered model into a flat stack of thin constant-velocity slabs and computes travel
 * times through it. The constructor fills the slabs from the surface down and then tabulates the
 * head waves; both queries only read those tables. First arrivals take the earliest tabulated
 * wave, while reflections search for a ray parameter on each call.
 */
#include "tests/fit/support/slab_stack.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace raykite::testing {

slab_stack::slab_stack(const layer_model& model, int slabs_per_layer)
    : slabs_per_layer_(slabs_per_layer) {
    for (int i = 1; i <= model.nl; ++i) {
        const double h = double(model.dz[i]) / slabs_per_layer;
        for (int k = 0; k < slabs_per_layer; ++k) {
            // Velocity is sampled at the slab's middle: with 4 slabs per layer, at 0.125, 0.375,
            // 0.625 and 0.875 of its thickness.
            const double f = (k + 0.5) / slabs_per_layer;
            v_.push_back(model.vt[i] + (double(model.vb[i]) - model.vt[i]) * f);
            h_.push_back(h);
        }
    }
    double fastest = 0.0;
    for (std::size_t j = 0; j < v_.size(); ++j) {
        // Strictly faster slabs only, so the root below stays above zero. The top slab passes with
        // tau and critical distance 0, which makes it the direct wave.
        if (!(v_[j] > fastest)) continue;
        fastest = v_[j];
        const double p = 1.0 / v_[j];
        double tau = 0.0;
        double x_critical = 0.0;
        for (std::size_t i = 0; i < j; ++i) {
            const double c = std::sqrt(1.0 - p * p * v_[i] * v_[i]);
            tau += 2.0 * h_[i] * c / v_[i];
            x_critical += 2.0 * h_[i] * p * v_[i] / c;
        }
        heads_.push_back({p, tau, x_critical});
    }
}

double slab_stack::first_arrival(double x_km) const {
    double t = std::numeric_limits<double>::infinity();
    for (const head& w : heads_) {
        if (x_km >= w.x_critical_km) t = std::min(t, w.tau_s + w.p * x_km);
    }
    return t;
}

double slab_stack::reflection(double x_km, int layer) const {
    const std::size_t n = static_cast<std::size_t>(layer * slabs_per_layer_);
    const double fastest = *std::max_element(v_.begin(), v_.begin() + static_cast<long>(n));
    // x(p) rises from 0 to infinity as p goes from 0 to 1 / fastest.
    auto offset_and_time = [&](double p) {
        double x = 0.0;
        double t = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            const double c = std::sqrt(1.0 - p * p * v_[i] * v_[i]);
            x += 2.0 * h_[i] * p * v_[i] / c;
            t += 2.0 * h_[i] / (v_[i] * c);
        }
        return std::pair{x, t};
    };
    double lo = 0.0;
    double hi = 1.0 / fastest;
    for (int k = 0; k < 100; ++k) {
        const double mid = 0.5 * (lo + hi);
        (offset_and_time(mid).first < x_km ? lo : hi) = mid;
    }
    // Evaluated at lo because hi may still be 1 / fastest, where the cosine is zero.
    const auto [x, t] = offset_and_time(lo);
    // The rest of the way along the ray's slope.
    return t + lo * (x_km - x);
}

}  // namespace raykite::testing
