// Exact derivatives of branch times with respect to the layers, against Richardson-refined
// central differences of the times themselves in double precision.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "analysis/branches.h"
#include "analysis/travel_time_derivatives.h"

namespace raykite {
namespace {

// One model with its shot geometry. The largest offset, in km, limits both the branches that are
// built and the distances at which they are tested.
struct derivative_case {
    std::string name;
    layer_values layers;
    shot_geometry geometry;
    double max_offset_km;
};

// Each row is one layer from the top down: velocity at its top, velocity at its base, thickness.
// The three vectors grow together and so keep the same length.
layer_values values_of(std::vector<std::array<double, 3>> rows) {
    layer_values v;
    for (const auto& r : rows) {
        v.vt_kmps.push_back(r[0]);
        v.vb_kmps.push_back(r[1]);
        v.dz_km.push_back(r[2]);
    }
    return v;
}

// The time of branch `id` at x in `layers`, from a ray parameter near p.
double time_of(const layer_values& layers, shot_geometry geometry, branch_id id, double x,
               double p) {
    // The model is prepared anew on each call because the layers differ every time. If no time is
    // found the result is NaN, which spreads through the differences and fails the final
    // comparison unless a better estimate replaces it.
    const std::optional<timed_pick> t =
        time_with_derivatives(prepare_analysis_model(layers, geometry), id, x, p);
    return t ? t->t_s : std::nan("");
}

// Central difference refined once by Richardson: error of order h^4.
double difference(layer_values layers, shot_geometry geometry, branch_id id, double x, double p,
                  int layer, int which, bool tied, double h) {
    // Shifts one value of one layer in a copy, so the steps to either side start from the same
    // unmoved layers. Here 0 stands for vt, 1 for vb and 2 for dz.
    auto at = [&](double step) {
        layer_values moved = layers;
        // Layers are numbered from 1, the vectors from 0.
        const std::size_t k = static_cast<std::size_t>(layer - 1);
        std::vector<double>* field = which == 0   ? &moved.vt_kmps
                                     : which == 1 ? &moved.vb_kmps
                                                  : &moved.dz_km;
        (*field)[k] += step;
        // A constant layer has to stay constant: moving vt alone would turn it into a gradient, so
        // vb takes the same step.
        if (tied) moved.vb_kmps[k] += step;
        return time_of(moved, geometry, id, x, p);
    };
    auto richardson = [&](double step) {
        const double d1 = (at(step) - at(-step)) / (2.0 * step);
        // Half the step on either side spans one whole step, hence the divisor without the 2.
        const double d2 = (at(step / 2) - at(-step / 2)) / step;
        // The leading error of a central difference grows with the square of the step, so d1
        // carries e and d2 carries e/4. In 4*d2 - d1 these cancel and three times the derivative
        // remains.
        return (4.0 * d2 - d1) / 3.0;
    };
    // Steps from h down: near a critical ray t(x) curves on the scale of the distance of 1/p
    // from a layer's velocity, far below h, while small steps drown in rounding. The pair of
    // successive estimates that agree best is taken.
    double previous = richardson(h);
    double best = previous;
    double best_gap = std::numeric_limits<double>::infinity();
    // Seven divisions by 4 bring the step down to 1/16384 of the first one.
    for (int k = 0; k < 7; ++k) {
        h /= 4.0;
        const double next = richardson(h);
        // A comparison with NaN is false, so an estimate for which some time was missing never
        // wins here.
        if (std::fabs(next - previous) < best_gap) {
            best_gap = std::fabs(next - previous);
            best = next;
        }
        previous = next;
    }
    return best;
}

TEST(TravelTimeDerivatives, AgreeWithCentralDifferencesOnEveryBranch) {
    const std::vector<derivative_case> cases = {
        {"gradient layers with jumps",
         values_of({{2.0, 3.0, 1.0}, {4.0, 5.0, 2.0}, {6.0, 6.5, 5.0}}),
         {},
         40.0},
        {"constant layers", values_of({{2.0, 2.0, 1.0}, {3.5, 3.5, 2.0}, {5.0, 5.0, 3.0}}), {},
         30.0},
        {"a low-velocity layer",
         values_of({{3.0, 4.0, 2.0}, {2.5, 2.6, 1.0}, {5.0, 5.5, 5.0}, {6.5, 6.5, 10.0}}),
         {},
         60.0},
        {"thin layers in metres",
         values_of({{0.3, 0.35, 0.0025}, {1.5, 1.6, 0.009}, {4.0, 4.2, 0.03}}),
         {},
         0.05},
        {"source inside a layer, the crustal start",
         values_of({{4.36, 4.39, 0.09},
                    {5.57, 6.00, 3.33},
                    {6.15, 6.16, 9.72},
                    {6.16, 6.11, 9.01},
                    {6.52, 6.62, 13.40},
                    {7.91, 7.91, 10.59}}),
         {0.86, 0.0},
         230.0},
        {"receiver below the source inside a gradient",
         values_of({{1.5, 1.5, 1.2}, {1.8, 2.6, 1.5}, {3.0, 4.5, 3.0}}),
         {0.0, 1.6},
         20.0},
    };
    // Each model is tested on its branches at up to three distances, for each layer and each of
    // its parameters.
    for (const derivative_case& c : cases) {
        SCOPED_TRACE(c.name);
        const analysis_model model = prepare_analysis_model(c.layers, c.geometry);
        const std::vector<branch> branches = complete_branches(model, {0.0, c.max_offset_km});
        ASSERT_GE(branches.size(), 3u);
        int checked = 0;
        for (const branch& b : branches) {
            if (b.runs.empty()) continue;
            // Only the first run of a branch is sampled, clipped to the offsets from 0 to the
            // case's limit. A run with nothing left after clipping is skipped.
            const branch_run& run = b.runs.front();
            const double lo = std::max(run.lo_km, 0.0);
            const double hi = std::min(run.hi_km, c.max_offset_km);
            if (!(hi > lo)) continue;
            // The fractions stay clear of the ends of the run, where a shifted model may no longer
            // have the branch at x. A run from 10 to 20 km is tested at 13, 16 and 19 km.
            for (const double fraction : {0.3, 0.6, 0.9}) {
                const double x = lo + fraction * (hi - lo);
                const std::vector<arrival> arrivals = arrivals_at(b, x);
                ASSERT_FALSE(arrivals.empty());
                // More than one ray of a branch can reach the same x, so the ray parameter ties
                // the exact time and the differences to the same arrival.
                const double p = arrivals.front().p_s_per_km;
                SCOPED_TRACE(branch_name(b.id) + " at " + std::to_string(x) + " km");
                const std::optional<timed_pick> t = time_with_derivatives(model, b.id, x, p);
                ASSERT_TRUE(t);
                EXPECT_TRUE(t->covered);
                // The exact time agrees with the branch's own (interpolated within 1 ms).
                EXPECT_NEAR(t->t_s, arrivals.front().t_s, 1e-3);
                // The largest derivative at this distance sets a floor for the tolerance below.
                // Without it a derivative close to zero would have to match to within less than
                // the rounding of the differences.
                double scale = 0.0;
                for (double d : t->dt_dm) scale = std::max(scale, std::fabs(d));
                for (int i = 1; i <= c.layers.layers(); ++i) {
                    const std::size_t k = static_cast<std::size_t>(i - 1);
                    const bool constant = c.layers.vt_kmps[k] == c.layers.vb_kmps[k];
                    for (int which = 0; which < 3; ++which) {
                        // In a constant layer vb has already moved together with vt, so it has no
                        // difference of its own.
                        if (constant && which == 1) continue;
                        const double value = which == 2 ? c.layers.dz_km[k] : c.layers.vt_kmps[k];
                        // The step is relative to the value, so thin layers get small ones: 2 km/s
                        // gives 2e-4, a thickness of 0.0025 km gives 2.5e-7. It does not go below
                        // 1e-7.
                        const double h = 1e-4 * std::max(value, 1e-3);
                        const double fd = difference(c.layers, c.geometry, b.id, x, p, i, which,
                                                     constant && which == 0, h);
                        double exact = t->dt_dm[static_cast<std::size_t>(derivative_index(i, which))];
                        // Moving both velocities together changes the time by the sum of the two
                        // derivatives, which is what the tied difference measures.
                        if (constant && which == 0)
                            exact += t->dt_dm[static_cast<std::size_t>(derivative_index(i, 1))];
                        EXPECT_NEAR(exact, fd, 1e-6 * std::max(std::fabs(fd), 1e-3 * scale))
                            << c.name << ": " << branch_name(b.id) << " at " << x << " km, layer "
                            << i << (which == 0 ? " vt" : which == 1 ? " vb" : " dz");
                        ++checked;
                    }
                }
            }
        }
        // The loops skip branches without a usable run, so a case could otherwise pass without
        // comparing anything.
        EXPECT_GT(checked, 0);
    }
}

TEST(TravelTimeDerivatives, BeyondItsEndABranchIsTimedOnItsEndTangent) {
    // The direct wave of a gradient over a faster half-space at 1 km depth: turn-1 ends at
    // the ray grazing the base; beyond it the time follows the tangent there.
    const layer_values layers = values_of({{2.0, 3.0, 1.0}, {5.0, 5.0, 4.0}});
    const analysis_model model = prepare_analysis_model(layers, {});
    const std::vector<branch> branches = complete_branches(model, {0.0, 20.0});
    // Points into the vector of branches, which must stay alive and unchanged while it is used. It
    // stays null if turn-1 is not found, and the assertion then stops the test.
    const branch* turn = nullptr;
    for (const branch& b : branches)
        if (b.id == branch_id{branch_kind::turning, 1}) turn = &b;
    ASSERT_TRUE(turn);
    const branch_point& end = turn->points.front();  // p = 1/vb: the farthest ray
    const std::optional<timed_pick> t =
        time_with_derivatives(model, turn->id, end.x_km + 2.0, end.p_s_per_km);
    ASSERT_TRUE(t);
    // A time is returned even though the branch does not reach this distance; this flag is what
    // tells the two situations apart.
    EXPECT_FALSE(t->covered);
    // With vb = 3 km/s the slope at the end is 1/3 s/km, so the 2 km beyond it add 2/3 s. The ray
    // parameter keeps that slope.
    EXPECT_NEAR(t->t_s, end.t_s + 2.0 / 3.0, 1e-9);
    EXPECT_NEAR(t->p_s_per_km, 1.0 / 3.0, 1e-12);
}

}  // namespace
}  // namespace raykite
