/*
 * Turns a model into travel-time curves and measures picks against them. The sweep fills flat
 * point buffers, which are split by layer, thinned, and given names and colours. The residuals
 * then need only those curves, not the sweep, and search every segment that spans a pick's offset.
 */
#include "web/sweep_branches.h"

#include <array>
#include <cmath>
#include <map>
#include <span>

#include "engine/prepare_sweep.h"
#include "engine/sweep_rays.h"

namespace raykite::web {
namespace {

constexpr double keep_dx_km = 0.005;
constexpr double keep_dt_s = 0.001;

std::string colour_of_layer(int layer) {
    static constexpr std::array<const char*, 10> palette{"#1f77b4", "#d62728", "#2ca02c", "#9467bd",
                                                         "#ff7f0e", "#8c564b", "#e377c2", "#17becf",
                                                         "#bcbd22", "#7f7f7f"};
    // Layer 1 takes the first colour, and layer 11 comes round to it again.
    return palette[static_cast<std::size_t>(layer - 1) % palette.size()];
}

}  // namespace

// The buffers are allocated once and overwritten by every sweep, so one object must not run two
// sweeps at once.
sweep_source::sweep_source()
    : ila_(max_ray_points), p_(max_ray_points), x_(max_ray_points), t_(max_ray_points) {}

sweep_result sweep_source::curves_of(layer_model model, int current_layer, float source_depth_km,
                                     float receiver_depth_km) {
    layer_flags irefl{};
    int npts = 0;
    const bool complete =
        sweep_for_refresh(model, current_layer, source_depth_km, receiver_depth_km, irefl, npts,
                          std::span(ila_), std::span(p_), std::span(x_), std::span(t_));
    std::array<int, max_layers + 2> last_point{};
    // Points of either sign belong to the same layer. Later points overwrite earlier ones, which
    // leaves the index of each layer's last point.
    for (int i = 0; i < npts; ++i) last_point[static_cast<std::size_t>(std::abs(ila_[i]))] = i;
    std::map<int, curve> by_layer;
    for (int i = 0; i < npts; ++i) {
        const int layer = std::abs(ila_[i]);
        curve& c = by_layer[layer];
        const double x = x_[i];
        const double t = t_[i];
        const bool last = last_point[static_cast<std::size_t>(layer)] == i;
        // Distance is measured from the last kept point, so small steps add up: with times nearly
        // equal, x of 1.000, 1.003 and 1.006 km keeps the first and third.
        if (c.x_km.empty() || last || std::fabs(x - c.x_km.back()) >= keep_dx_km ||
            std::fabs(t - c.t_s.back()) >= keep_dt_s) {
            c.x_km.push_back(x);
            c.t_s.push_back(t);
        }
    }
    sweep_result result;
    result.cut = !complete;
    for (auto& [layer, c] : by_layer) {
        c.name = "layer-" + std::to_string(layer);
        c.colour = colour_of_layer(layer);
        result.curves.push_back(std::move(c));
    }
    return result;
}

std::vector<pick_residual> first_arrival_residuals(
    const std::vector<curve>& curves, const std::vector<std::pair<double, double>>& picks) {
    std::vector<pick_residual> result;
    for (const auto& [x, t] : picks) {
        pick_residual r{x, t, std::nullopt, {}};
        for (const curve& c : curves) {
            for (std::size_t i = 1; i < c.x_km.size(); ++i) {
                const double x0 = c.x_km[i - 1];
                const double x1 = c.x_km[i];
                if (x < std::min(x0, x1) || x > std::max(x0, x1)) continue;
                const double arrival =
                    x1 == x0 ? std::min(c.t_s[i - 1], c.t_s[i])
                             : c.t_s[i - 1] + (x - x0) * (c.t_s[i] - c.t_s[i - 1]) / (x1 - x0);
                // The pick's time is fixed, so the largest residual marks the earliest arrival: a
                // pick at 2.0 s with arrivals at 1.8 and 1.9 s gets 0.2 s. On a tie the earlier
                // curve in the list stays.
                if (!r.residual_s || t - arrival > *r.residual_s) {
                    r.residual_s = t - arrival;
                    r.curve = c.name;
                }
            }
        }
        result.push_back(std::move(r));
    }
    return result;
}

}  // namespace raykite::web
