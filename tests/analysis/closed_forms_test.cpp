// The branches against the closed forms of ray theory for simple models.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "analysis/analysis_model.h"
#include "analysis/branches.h"
#include "bench/reference_models.h"
#include "project/raykite_error.h"
#include "tests/analysis/support/analysis_models.h"

namespace raykite {
namespace {

using reference_models::model_of;
using testing::find_branch;

// The one arrival of the named branches at x (the branches meet but do not overlap).
std::vector<double> exact_times(const analysis_model& model, const std::vector<branch>& branches,
                                const std::vector<std::string>& names, double x) {
    std::vector<double> times;
    for (const std::string& name : names) {
        // A name without a branch is passed over, so the result can be empty and callers must
        // check for that. Where two branches meet, both may give a time.
        if (const branch* b = find_branch(branches, name)) {
            for (double t : exact_arrivals_at(model, *b, x)) times.push_back(t);
        }
    }
    return times;
}

// One layer with velocity rising linearly from v0_kmps to vb_kmps over dz_km. The offset must let
// the ray turn inside it: for 2 to 8 km/s over 30 km and x = 75 km, the velocity at the turning
// point is sqrt(2^2 + 7.5^2) = 7.76 km/s, still below 8.
struct half_space_case {
    float v0_kmps;
    float vb_kmps;
    float dz_km;
    double x_km;
};

TEST(ClosedForms, GradientHalfSpaceFromTheSurface) {
    const half_space_case cases[] = {
        {2.0f, 8.0f, 30.0f, 0.5},    {2.0f, 8.0f, 30.0f, 20.0},   {2.0f, 8.0f, 30.0f, 75.0},
        {5.0f, 6.0f, 100.0f, 1.0},   {5.0f, 6.0f, 100.0f, 150.0}, {6.15f, 6.16f, 9.72f, 3.0},
        {6.15f, 6.16f, 9.72f, 28.0}, {1.5f, 1.6f, 2.0f, 0.01},    {3.53f, 4.47f, 1.0f, 5.0},
    };
    for (const half_space_case& c : cases) {
        const analysis_model model =
            prepare_analysis_model(model_of({{c.v0_kmps, c.vb_kmps, c.dz_km}}), {});
        // The range ends 1 km past the offset, so the offset is well inside it.
        const auto branches = complete_branches(model, {0.0, c.x_km + 1.0});
        const double v0 = c.v0_kmps;
        const double g = (static_cast<double>(c.vb_kmps) - v0) / c.dz_km;
        // Travel time of the circular ray in a linear gradient. For v0 = 2, g = 0.2 and x = 20 the
        // argument is 1 and the time 10 * asinh(1) = 8.814 s.
        const double expected = 2.0 / g * std::asinh(g * c.x_km / (2.0 * v0));
        const branch* turn = find_branch(branches, "turn-1");
        ASSERT_NE(turn, nullptr);
        const auto exact = exact_arrivals_at(model, *turn, c.x_km);
        ASSERT_EQ(exact.size(), 1u) << c.x_km;
        EXPECT_NEAR(exact[0], expected, 1e-9 * expected) << c.v0_kmps << " " << c.x_km;
        // The interpolated arrival is read between the points of the branch and is held to 1 ms,
        // where the exact one must agree to one part in 10^9.
        const auto interpolated = arrivals_at(*turn, c.x_km);
        ASSERT_EQ(interpolated.size(), 1u);
        EXPECT_NEAR(interpolated[0].t_s, expected, 1e-3);
        // v0 cosh(g t / 2) is the velocity at the turning point, and the slope is its reciprocal;
        // for the 20 km case that is 1 / (2 * 1.414) = 0.354 s/km.
        EXPECT_NEAR(interpolated[0].p_s_per_km, 1.0 / (v0 * std::cosh(g * expected / 2.0)), 1e-3);
    }
}

struct two_depth_case {
    double source_km;
    double receiver_km;
    double x_km;
};

TEST(ClosedForms, SourceAndReceiverAtDifferentDepthsInOneGradientLayer) {
    // 3 km/s at the top, gradient 0.05 /s, 60 km thick.
    const layer_model layers = model_of({{3.0f, 6.0f, 60.0f}});
    const double g = 3.0 / 60.0;
    // Depths 0 and 5 at 40 km and 2 and 9 at 30 km appear both ways round: the closed form is
    // symmetric in the two ends, so swapping them must not change the time. Offset 0 tests the
    // vertical ray, 4 and 4 two ends at one depth.
    const two_depth_case cases[] = {
        {0.0, 5.0, 0.0},  {0.0, 5.0, 2.0},  {0.0, 5.0, 40.0}, {5.0, 0.0, 40.0}, {2.0, 9.0, 1.0},
        {2.0, 9.0, 30.0}, {9.0, 2.0, 30.0}, {4.0, 4.0, 10.0}, {1.0, 20.0, 5.0}, {1.0, 20.0, 90.0},
    };
    for (const two_depth_case& c : cases) {
        const analysis_model model = prepare_analysis_model(layers, {c.source_km, c.receiver_km});
        const auto branches = complete_branches(model, {0.0, 100.0});
        const double v1 = 3.0 + g * c.source_km;
        const double v2 = 3.0 + g * c.receiver_km;
        const double dz = c.receiver_km - c.source_km;
        const double r2 = c.x_km * c.x_km + dz * dz;
        // Time between two points in a linear gradient. For depths 0 and 5 km at offset 0 it
        // reduces to ln(3.25 / 3) / 0.05 = 1.601 s.
        const double expected = std::acosh(1.0 + g * g * r2 / (2.0 * v1 * v2)) / g;
        // Whether the ray runs straight down to the deeper end or turns below it depends on the
        // offset, so both branches are asked.
        const auto times = exact_times(model, branches, {"direct", "turn-1"}, c.x_km);
        // Without this an empty list would skip the loop below and pass unnoticed.
        ASSERT_FALSE(times.empty()) << c.source_km << " " << c.receiver_km << " " << c.x_km;
        for (double t : times) {
            // The added 1 keeps the tolerance from shrinking with very short times.
            EXPECT_NEAR(t, expected, 1e-9 * (1.0 + expected))
                << c.source_km << " " << c.receiver_km << " " << c.x_km;
        }
    }
}

struct constant_over_fast_case {
    float v1_kmps;
    float v2_kmps;
    float h_km;
};

TEST(ClosedForms, ConstantLayerOverFasterHalfSpace) {
    const constant_over_fast_case cases[] = {
        {2.0f, 4.0f, 1.0f}, {6.0f, 8.0f, 35.0f}, {1.5f, 1.6f, 0.5f}, {4.36f, 7.91f, 10.0f}};
    for (const constant_over_fast_case& c : cases) {
        const double v1 = c.v1_kmps;
        const double v2 = c.v2_kmps;
        const double h = c.h_km;
        // The 500 km lower layer stands in for a half-space; its constant velocity turns no ray
        // back.
        const analysis_model model = prepare_analysis_model(
            model_of({{c.v1_kmps, c.v1_kmps, c.h_km}, {c.v2_kmps, c.v2_kmps, 500.0f}}), {});
        // For 2 over 4 km/s and h = 1 km the crossover is at 3.464 km and the critical distance at
        // 1.155 km.
        const double crossover = 2.0 * h * std::sqrt((v2 + v1) / (v2 - v1));
        const double critical = 2.0 * h * v1 / std::sqrt(v2 * v2 - v1 * v1);
        const double x_max = 3.0 * crossover;
        const auto branches = complete_branches(model, {0.0, x_max});
        const branch* direct = find_branch(branches, "direct");
        const branch* reflected = find_branch(branches, "refl-1");
        const branch* head = find_branch(branches, "head-2");
        ASSERT_TRUE(direct && reflected && head);
        // A layer of constant velocity does not bend rays, so none can turn in it.
        EXPECT_EQ(find_branch(branches, "turn-1"), nullptr);

        EXPECT_NEAR(head->points.front().x_km, critical, 1e-9 * critical);
        EXPECT_TRUE(arrivals_at(*head, 0.99 * critical).empty());
        // Multiples of the crossover, all inside the range of 3. The critical distance is v1 / (v1
        // + v2) of the crossover, below one half in these cases, so the head wave is checked from
        // 0.7 on.
        for (double f : {0.0, 0.3, 0.7, 1.0, 1.5, 2.9}) {
            const double x = f * crossover;
            const auto t_refl = exact_arrivals_at(model, *reflected, x);
            ASSERT_EQ(t_refl.size(), 1u);
            // Two straight legs by way of the midpoint at depth h; at x = 0 this is 2 h / v1.
            EXPECT_NEAR(t_refl[0], std::sqrt(x * x + 4.0 * h * h) / v1, 1e-9 * t_refl[0]);
            // The expected time is 0 at x = 0, where a purely relative tolerance would allow no
            // error at all.
            EXPECT_NEAR(arrivals_at(*direct, x).at(0).t_s, x / v1, 1e-12 * (1.0 + x));
            if (x >= critical) {
                // Slope 1 / v2 plus the intercept time. In the first case the intercept is 0.866
                // s, and at the crossover both this and the direct wave give 1.732 s.
                const double expected = x / v2 + 2.0 * h * std::sqrt(1 / (v1 * v1) - 1 / (v2 * v2));
                EXPECT_NEAR(arrivals_at(*head, x).at(0).t_s, expected, 1e-9 * expected);
            }
        }
        // The first arrival changes from the direct to the head wave at the crossover.
        const auto before = first_arrival_at(branches, 0.999 * crossover);
        // Sampled 0.1 % to either side, because at the crossover itself the two times are equal
        // and rounding would pick the winner.
        const auto after = first_arrival_at(branches, 1.001 * crossover);
        ASSERT_TRUE(before && after);
        EXPECT_EQ(branch_name(branches[before->branch_index].id), "direct");
        EXPECT_EQ(branch_name(branches[after->branch_index].id), "head-2");
    }
}

TEST(ClosedForms, DepthsOutsideTheModelAreRefused) {
    const layer_model layers = model_of({{3.0f, 6.0f, 10.0f}, {6.5f, 7.0f, 5.0f}});
    // The model is 15 km deep, so these are 1 m below its base, 1 m above its top, and a depth
    // that is no number.
    for (const shot_geometry g :
         {shot_geometry{15.001, 0.0}, shot_geometry{0.0, -0.001}, shot_geometry{NAN, 0.0}}) {
        EXPECT_THROW(prepare_analysis_model(layers, g), raykite_error);
    }
    try {
        prepare_analysis_model(layers, {20.0, 0.0});
        // Reached only if the call above did not throw.
        FAIL();
    } catch (const raykite_error& e) {
        // The message gives metres although the geometry is in kilometres: 20.0 becomes 20000.
        EXPECT_STREQ(e.what(), "source depth 20000 m lies outside the model (0 to 15000 m)");
    }
    // The base itself still belongs to the model, for source and receiver alike.
    EXPECT_NO_THROW(prepare_analysis_model(layers, {15.0, 15.0}));
}

}  // namespace
}  // namespace raykite
