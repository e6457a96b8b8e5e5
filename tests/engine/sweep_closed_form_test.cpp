// The sweep against independent physics, and against a plain transcription of its algorithm.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "engine/gradient_leg.h"
#include "engine/prepare_sweep.h"
#include "engine/sweep_rays.h"
#include "tests/engine/support/engine_models.h"

namespace raykite {
namespace {

using namespace raykite::testing;

constexpr double eps = std::numeric_limits<float>::epsilon();
constexpr sweep_settings program_settings{0.0f, 40.0f, 0.0001f};

// A half-space whose velocity grows linearly, v = v0 + G z: every ray turns and
// T(X) = (2/G) asinh(G X / (2 v0)).
TEST(SweepClosedForm, GradientHalfSpaceTurningPointsLieOnAsinhCurve) {
    const layer_model model = testing::single_gradient_model();  // 2 -> 8 km/s over 30 km
    const sweep_points points = run_sweep(model, layer_flags{}, single_passes(), program_settings);
    ASSERT_GT(points.npts, 3000);  // rays from p = 1/8 to 1/2 in steps of 1e-4
    const double v0 = 2.0, gradient = (8.0 - 2.0) / 30.0;
    const double g_leg = 2.0 * 30.0 / (8.0 - 2.0);  // the leg's reciprocal gradient, s
    for (std::size_t k = 0; k < points.p.size(); ++k) {
        const double p = points.p[k], x = points.x[k], t = points.t[k];
        ASSERT_EQ(points.ila[k], 1);
        const double expected = 2.0 / gradient * std::asinh(gradient * x / (2.0 * v0));
        // t and x carry a few roundings each (relative, a few eps); an error in x moves T by
        // p dx. Near grazing 1 - s*s cancels, but x and t share the same cosine, which moves
        // the point along the curve and off it by at most about g_leg eps (absolute).
        const double tolerance = 4.0 * eps * (t + p * x + g_leg);
        ASSERT_NEAR(t, expected, tolerance) << "p " << p << " x " << x;
    }
}

// A constant-velocity layer of thickness h over a faster one: reflections from its base lie
// on the hyperbola t = sqrt(x^2 + 4 h^2) / v.
TEST(SweepClosedForm, ConstantLayerReflectionsLieOnHyperbola) {
    const double v = 3.0, h = 2.0;
    const layer_model model = make_model({{3.0f, 3.0f, 2.0f}, {6.0f, 6.0f, 5.0f}});
    layer_flags irefl{};
    irefl[1] = 1;
    const sweep_points points = run_sweep(model, irefl, single_passes(), program_settings);
    ASSERT_GT(points.npts, 3000);  // rays below 1/v = 0.333 s/km
    for (std::size_t k = 0; k < points.p.size(); ++k) {
        const double x = points.x[k], t = points.t[k];
        ASSERT_EQ(std::abs(points.ila[k]), 1);
        // t = L/v and x = L s share the path length L, so its error (large near grazing)
        // moves the point along the hyperbola; what is left is a few roundings of t.
        ASSERT_NEAR(t, std::sqrt(x * x + 4.0 * h * h) / v, 4.0 * eps * t) << "x " << x;
    }
}

// The algorithm as written, one ray after the other to the end: the engine's own loop
// without its early stop, the oracle for the early stop and the capacity handling.
sweep_points plain_sweep(const layer_model& model, const layer_flags& irefl,
                         const layer_flags& npass, sweep_settings settings) {
    sweep_points points;
    points.resize(max_ray_points);
    const sweep_count count = sweep_rays_counted(
        model.nl, model.vt, model.vb, model.dz, settings.pmin, settings.pmax, settings.dp, irefl,
        npass, points.ila, points.p, points.x, points.t, /*stop_early=*/false);
    EXPECT_TRUE(count.complete);
    points.npts = count.npts;
    points.resize(static_cast<std::size_t>(count.npts));
    return points;
}

std::uint32_t bits(float value) { return std::bit_cast<std::uint32_t>(value); }

struct oracle_row {
    const char* name;
    layer_model model;
    sweep_settings settings;
};

TEST(SweepClosedForm, EarlyStopAgreesBitForBitWithPlainSweep) {
    const std::vector<oracle_row> rows = {
        {"single_gradient", testing::single_gradient_model(), program_settings},
        {"sil_crust", testing::sil_crust_model(), program_settings},
        {"stacked_reflectors", testing::stacked_reflector_model(), program_settings},
        {"sil_crust_negative_start", testing::sil_crust_model(), {-0.2f, 0.3f, 0.0001f}},
        {"stacked_negative_start", testing::stacked_reflector_model(), {-0.3f, 0.7f, 0.0001f}},
        {"negative_start_beyond_first_layer", testing::sil_crust_model(), {-0.5f, 0.3f, 0.001f}},
    };
    for (const oracle_row& row : rows) {
        layer_flags irefl{};
        set_reflector_flags(row.model, irefl);
        const sweep_points expected = plain_sweep(row.model, irefl, single_passes(), row.settings);
        const sweep_points actual = run_sweep(row.model, irefl, single_passes(), row.settings);
        EXPECT_TRUE(actual.complete) << row.name;
        ASSERT_EQ(actual.npts, expected.npts) << row.name;
        for (std::size_t k = 0; k < expected.p.size(); ++k) {
            ASSERT_EQ(actual.ila[k], expected.ila[k]) << row.name << " point " << k;
            ASSERT_EQ(bits(actual.p[k]), bits(expected.p[k])) << row.name << " point " << k;
            ASSERT_EQ(bits(actual.x[k]), bits(expected.x[k])) << row.name << " point " << k;
            ASSERT_EQ(bits(actual.t[k]), bits(expected.t[k])) << row.name << " point " << k;
        }
    }
}

}  // namespace
}  // namespace raykite
