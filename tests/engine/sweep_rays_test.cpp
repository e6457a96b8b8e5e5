// Properties of the ray-parameter sweep: ray count and accumulation, sign of the layer
// number, order of one curve, pass counts, empty and single-ray sweeps, the capacity cut.
#include "engine/sweep_rays.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

#include "tests/engine/support/engine_models.h"

namespace raykite {
namespace {

using namespace raykite::testing;

constexpr sweep_settings program_settings{0.0f, 40.0f, 0.0001f};

layer_flags flags(std::vector<int> values) {
    layer_flags irefl{};
    for (std::size_t i = 0; i < values.size(); ++i) {
        irefl[i + 1] = values[i];
    }
    return irefl;
}

// Every ray of the program's sweep enters layer 1 (1/0.02 = 50 s/km lies beyond 40) and is
// reflected at its base: one point per ray. Layer 2 is constant and emits nothing.
layer_model one_point_per_ray_model() {
    return make_model({{0.02f, 0.02f, 0.001f}, {8.0f, 8.0f, 1.0f}});
}

TEST(SweepRays, ProgramSettingsSweep401835AccumulatedRayParameters) {
    const sweep_points points =
        run_sweep(one_point_per_ray_model(), flags({1, 0}), single_passes(), program_settings);
    ASSERT_TRUE(points.complete);
    ASSERT_EQ(points.npts, 401835);
    EXPECT_EQ(points.p.front(), 0.0f);
    // The running value is accumulated, not pmin + k dp.
    for (std::size_t k = 1; k < points.p.size(); ++k) {
        ASSERT_EQ(points.p[k], points.p[k - 1] + 0.0001f) << "ray " << k;
    }
    // The last ray swept is the last accumulated value not above pmax; the next one,
    // 40.00003, ends the sweep.
    EXPECT_LE(points.p.back(), 40.0f);
    EXPECT_EQ(points.p.back() + 0.0001f, 40.00003f);
    for (std::size_t k = 0; k < points.p.size(); ++k) {
        ASSERT_EQ(points.ila[k], points.p[k] < 1.0f / 8.0f ? -1 : 1) << "p " << points.p[k];
    }
}

// Layer 1 with a gradient (g = 2 dz/(vb - vt) = 10 s) and a reflector at its base over a
// faster layer: reflections for p < 1/vb(1) = 0.25 run into the rays turning in layer 1.
TEST(SweepRays, ReflectionRunsIntoTurningBranchAsOneCurve) {
    const layer_model model = make_model({{2.0f, 4.0f, 10.0f}, {6.0f, 6.0f, 10.0f}});
    const sweep_points points = run_sweep(model, flags({1, 0}), single_passes(), program_settings);
    ASSERT_TRUE(points.complete);
    ASSERT_GT(points.npts, 0);

    std::size_t junction = 0;  // first point of the turning branch
    for (std::size_t k = 0; k < points.p.size(); ++k) {
        ASSERT_EQ(std::abs(points.ila[k]), 1);
        if (k > 0) {
            ASSERT_GT(points.p[k], points.p[k - 1]);
        }
        // Negative only below the critical ray parameter 1/vt(2).
        ASSERT_EQ(points.ila[k] < 0, points.p[k] < 1.0f / 6.0f) << "p " << points.p[k];
        if (junction == 0 && points.p[k] >= 0.25f) {
            junction = k;
        }
    }
    ASSERT_GT(junction, 0u);
    EXPECT_GE(points.p.back(), 0.4999f) << "the turning branch reaches grazing incidence";

    // At the last reflection p = 1/vb - d with d <= dp, the base cosine is at most
    // sqrt(2 vb dp); the reflection branch lies g cb / p (in x) and g cb (in t) off the
    // turning branch, whose own slopes |dx/dp| = g/(p^2 c) and |dt/dp| = p |dx/dp| add one
    // step. Twice that bounds the jump between the two rays on either side of the junction.
    const double g = 10.0, vt = 2.0, vb = 4.0, dp = 0.0001;
    const double pc = points.p[junction - 1];
    const double cb_max = std::sqrt(2.0 * vb * dp);
    const double ct = std::sqrt(1.0 - vt * pc * vt * pc);
    const double x_slope = g / (pc * pc * ct);
    const double x_bound = 2.0 * (g * cb_max / pc + x_slope * dp);
    const double t_bound = 2.0 * (g * cb_max + g * vb * dp + pc * x_slope * dp);
    EXPECT_NEAR(points.x[junction], points.x[junction - 1], x_bound);
    EXPECT_NEAR(points.t[junction], points.t[junction - 1], t_bound);
    EXPECT_GT(points.x[junction], 10.0 * x_bound) << "the bound is small against the offset";
}

struct critical_row {
    const char* name;
    float vt2;  // km/s, top velocity below the reflector
    float p;    // s/km, the one ray swept
    int ila;
};

// A constant layer (2 km/s) with a reflector at its base over layer 2 of top velocity vt2.
class CriticalRayParameter : public ::testing::TestWithParam<critical_row> {};

TEST_P(CriticalRayParameter, SignOfLayerNumber) {
    const critical_row& row = GetParam();
    const layer_model model = make_model({{2.0f, 2.0f, 1.0f}, {row.vt2, row.vt2, 1.0f}});
    const sweep_points up = run_sweep(model, flags({1, 0}), single_passes(), {row.p, row.p, 1.0f});
    ASSERT_EQ(up.npts, 1);
    EXPECT_EQ(up.ila[0], row.ila);
    EXPECT_EQ(up.p[0], row.p);

    // A negative ray parameter mirrors the offset only.
    const sweep_points down =
        run_sweep(model, flags({1, 0}), single_passes(), {-row.p, -row.p, 1.0f});
    ASSERT_EQ(down.npts, 1);
    EXPECT_EQ(down.ila[0], row.ila);
    EXPECT_EQ(down.p[0], -row.p);
    EXPECT_EQ(down.x[0], -up.x[0]);
    EXPECT_EQ(down.t[0], up.t[0]);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CriticalRayParameter,
    ::testing::Values(critical_row{"vertical", 4.0f, 0.0f, -1},
                      critical_row{"exactly_critical_quarter", 4.0f, 0.25f, 1},
                      critical_row{"just_below_quarter", 4.0f, std::nextafter(0.25f, 0.0f), -1},
                      critical_row{"exactly_critical_third", 3.0f, 1.0f / 3.0f, 1},
                      critical_row{"just_below_third", 3.0f, std::nextafter(1.0f / 3.0f, 0.0f), -1},
                      critical_row{"just_above_third", 3.0f, std::nextafter(1.0f / 3.0f, 1.0f), 1}),
    [](const auto& info) { return info.param.name; });

// Two passes through a layer count its two-way time and distance twice; each leg is linear
// in the thickness and doubling is exact in binary, so this equals doubling the thickness
// bit for bit.
TEST(SweepRays, TwoPassesEqualDoubledThicknessBitForBit) {
    layer_model model = testing::stacked_reflector_model();
    const layer_flags irefl = flags(std::vector<int>(23, 1));
    const sweep_points primary = run_sweep(model, irefl, single_passes(), program_settings);

    layer_flags npass = single_passes();
    npass[5] = 2;
    const sweep_points twice = run_sweep(model, irefl, npass, program_settings);
    model.dz[5] = model.dz[5] + model.dz[5];
    const sweep_points doubled = run_sweep(model, irefl, single_passes(), program_settings);

    ASSERT_EQ(twice.npts, doubled.npts);
    ASSERT_EQ(twice.npts, primary.npts) << "same rays, same reflectors";
    for (std::size_t k = 0; k < twice.p.size(); ++k) {
        ASSERT_EQ(twice.ila[k], doubled.ila[k]);
        ASSERT_EQ(twice.x[k], doubled.x[k]);
        ASSERT_EQ(twice.t[k], doubled.t[k]);
        if (std::abs(twice.ila[k]) < 5) {
            ASSERT_EQ(twice.t[k], primary.t[k]) << "layers above are not repeated";
        } else {
            ASSERT_GT(twice.t[k], primary.t[k]);
        }
    }
}

TEST(SweepRays, VerticalRayGivesVerticalTwoWayTimesAtZeroOffset) {
    const layer_model model = testing::stacked_reflector_model();
    const sweep_points points =
        run_sweep(model, flags(std::vector<int>(23, 1)), single_passes(), {0.0f, 0.0f, 1.0f});
    ASSERT_EQ(points.npts, 23);
    double t = 0.0;
    for (int i = 1; i <= 23; ++i) {
        const double vt = model.vt[i], vb = model.vb[i], dz = model.dz[i];
        t += std::log(vb / vt) * 2.0 * dz / (vb - vt);
        const auto k = static_cast<std::size_t>(i - 1);
        EXPECT_EQ(points.ila[k], -i);
        EXPECT_EQ(points.x[k], 0.0f);
        // One leg of a few roundings plus one rounding per layer summed.
        EXPECT_NEAR(points.t[k], t, (8.0 + i) * std::numeric_limits<float>::epsilon() * t);
    }
}

// Without reflectors only turning rays emit, and a ray turns in layer i exactly when it
// enters it (p < 1/vt) and cannot leave through its base (p >= 1/vb).
TEST(SweepRays, WithoutReflectorsOnlyTurningPoints) {
    const layer_model model = testing::sil_crust_model();
    const sweep_points points = run_sweep(model, flags({}), single_passes(), program_settings);
    ASSERT_GT(points.npts, 0);
    for (std::size_t k = 0; k < points.p.size(); ++k) {
        const int i = points.ila[k];
        ASSERT_GE(i, 1);
        ASSERT_LE(i, model.nl);
        ASSERT_GE(points.p[k], 1.0f / model.vb[i]);
        ASSERT_LT(points.p[k], 1.0f / model.vt[i]);
    }
    EXPECT_EQ(points.ila.back(), 1) << "the slowest rays turn in the first layer";
}

TEST(SweepRays, ConstantVelocityLayersNeverTurn) {
    const layer_model model =
        make_model({{2.0f, 2.0f, 1.0f}, {3.0f, 3.0f, 1.0f}, {5.0f, 5.0f, 1.0f}});
    EXPECT_EQ(run_sweep(model, flags({0, 0, 0}), single_passes(), program_settings).npts, 0);

    const sweep_points points =
        run_sweep(model, flags({0, 1, 0}), single_passes(), program_settings);
    ASSERT_GT(points.npts, 0);
    for (const int ila : points.ila) {
        ASSERT_EQ(std::abs(ila), 2) << "only the reflector at the base of layer 2 emits";
    }
}

struct empty_row {
    const char* name;
    layer_model model;
    float pmin;
};

TEST(SweepRays, NoRayEntersTheFirstLayer) {
    const std::vector<empty_row> rows = {
        {"grazing_first_layer", testing::single_gradient_model(), 0.5f},
        {"beyond_first_layer", testing::sil_crust_model(), 0.3f},
        {"no_layers", make_model({}), 0.0f},
    };
    for (const empty_row& row : rows) {
        const sweep_points points = run_sweep(row.model, flags({1, 1, 1, 1, 1, 1, 1, 1, 0}),
                                              single_passes(), {row.pmin, 40.0f, 0.0001f});
        EXPECT_EQ(points.npts, 0) << row.name;
        EXPECT_TRUE(points.complete) << row.name;
    }
}

TEST(SweepRays, PminAbovePmaxSweepsExactlyOneRay) {
    const layer_model model = testing::stacked_reflector_model();
    for (const float pmax : {0.0f, -5.0f}) {
        const sweep_points points =
            run_sweep(model, flags(std::vector<int>(23, 1)), single_passes(), {0.1f, pmax, 0.01f});
        ASSERT_EQ(points.npts, 23) << "one point at each reflector of the one ray";
        for (const float p : points.p) {
            EXPECT_EQ(p, 0.1f);
        }
    }
}

struct ray_count_row {
    const char* name;
    sweep_settings settings;
    std::vector<float> p;  // the rays swept
};

TEST(SweepRays, RaysRunFromPminWhileNotAbovePmax) {
    const std::vector<ray_count_row> rows = {
        {"pmax_reached_exactly_is_swept", {0.0f, 0.5f, 0.25f}, {0.0f, 0.25f, 0.5f}},
        {"pmax_between_steps", {0.0f, 0.4999f, 0.25f}, {0.0f, 0.25f}},
        {"pmin_above_pmax_one_ray", {0.3f, 0.0f, 0.25f}, {0.3f}},
        {"negative_start", {-0.5f, 0.25f, 0.25f}, {-0.5f, -0.25f, 0.0f, 0.25f}},
    };
    for (const ray_count_row& row : rows) {
        const sweep_points points =
            run_sweep(one_point_per_ray_model(), flags({1, 0}), single_passes(), row.settings);
        EXPECT_EQ(points.p, row.p) << row.name;
    }
}

struct capacity_row {
    const char* name;
    std::size_t ila_size, other_size;
    int npts;
    bool complete;
};

// Points beyond the spans are never written; the first ones are kept exactly.
TEST(SweepRays, CapacityOfThePointArraysIsRespected) {
    const layer_model model = one_point_per_ray_model();
    const layer_flags irefl = flags({1, 0});
    const sweep_points full = run_sweep(model, irefl, single_passes(), program_settings);
    ASSERT_EQ(full.npts, 401835);

    const std::vector<capacity_row> rows = {
        {"none", 0, 0, 0, false},
        {"ten", 10, 10, 10, false},
        {"smallest_span_counts", 5, 10, 5, false},
        {"exactly_enough", 401835, 401835, 401835, true},
        {"room_to_spare", 401840, 401840, 401835, true},
    };
    constexpr int int_sentinel = -77;
    constexpr float float_sentinel = -1.5e30f;
    for (const capacity_row& row : rows) {
        // One element past each span, to see that nothing is written there.
        std::vector<int> ila(row.ila_size + 1, int_sentinel);
        std::vector<float> p(row.other_size + 1, float_sentinel);
        std::vector<float> x(row.other_size + 1, float_sentinel);
        std::vector<float> t(row.other_size + 1, float_sentinel);
        int npts = -1;
        const bool complete = sweep_rays(
            model.nl, model.vt, model.vb, model.dz, 0.0f, 40.0f, 0.0001f, irefl, single_passes(),
            npts, std::span<int>(ila.data(), row.ila_size),
            std::span<float>(p.data(), row.other_size), std::span<float>(x.data(), row.other_size),
            std::span<float>(t.data(), row.other_size));
        EXPECT_EQ(complete, row.complete) << row.name;
        ASSERT_EQ(npts, row.npts) << row.name;
        const auto n = static_cast<std::size_t>(npts);
        for (std::size_t k = 0; k < n; ++k) {
            ASSERT_EQ(ila[k], full.ila[k]) << row.name << " point " << k;
            ASSERT_EQ(p[k], full.p[k]) << row.name << " point " << k;
            ASSERT_EQ(x[k], full.x[k]) << row.name << " point " << k;
            ASSERT_EQ(t[k], full.t[k]) << row.name << " point " << k;
        }
        EXPECT_EQ(ila[row.ila_size], int_sentinel) << row.name;
        EXPECT_EQ(p[row.other_size], float_sentinel) << row.name;
        EXPECT_EQ(x[row.other_size], float_sentinel) << row.name;
        EXPECT_EQ(t[row.other_size], float_sentinel) << row.name;
        if (n < ila.size()) {
            EXPECT_EQ(ila[n], int_sentinel) << row.name << ": nothing beyond npts";
        }
    }
}

}  // namespace
}  // namespace raykite
