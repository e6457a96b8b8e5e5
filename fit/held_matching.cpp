#include "fit/held_matching.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "analysis/branches.h"

namespace raykite {
namespace {

// The time of `b` at x: the arrival nearest to t_observed where the branch reaches x, else
// the tangent at its end nearest in offset.
double held_time(const branch& b, double x_km, double t_observed_s) {
    const std::vector<arrival> arrivals = arrivals_at(b, x_km);
    if (!arrivals.empty()) {
        double best = arrivals.front().t_s;
        for (const arrival& a : arrivals) {
            if (std::fabs(t_observed_s - a.t_s) < std::fabs(t_observed_s - best)) best = a.t_s;
        }
        return best;
    }
    const branch_point* nearest = &b.points.front();
    for (const branch_point& point : b.points) {
        if (std::fabs(point.x_km - x_km) < std::fabs(nearest->x_km - x_km)) nearest = &point;
    }
    return nearest->t_s + nearest->p_s_per_km * (x_km - nearest->x_km);
}

}  // namespace

std::vector<held_pick> held_picks(const misfit_result& matching) {
    std::vector<held_pick> held;
    for (const pick_residual& r : matching.residuals) {
        if (r.branch) held.push_back({r.pick, *r.branch});
    }
    return held;
}

std::vector<double> held_residuals(const layer_model& model, shot_geometry geometry,
                                   std::span<const held_pick> picks) {
    const analysis_model prepared = prepare_analysis_model(model, geometry);
    offset_range range{0.0, 0.0};
    for (const held_pick& h : picks) range.max_km = std::max(range.max_km, h.pick.x_km);
    const std::vector<branch> branches = complete_branches(prepared, range);
    std::map<branch_id, const branch*> by_id;
    for (const branch& b : branches) {
        if (!b.points.empty()) by_id[b.id] = &b;
    }
    std::vector<double> residuals;
    residuals.reserve(picks.size());
    for (const held_pick& h : picks) {
        const auto found = by_id.find(h.branch);
        if (found == by_id.end()) {
            residuals.push_back(lost_branch_residual);
            continue;
        }
        const double t = held_time(*found->second, h.pick.x_km, h.pick.t_s);
        residuals.push_back((h.pick.t_s - t) / h.pick.uncertainty_s);
    }
    return residuals;
}

}  // namespace raykite
