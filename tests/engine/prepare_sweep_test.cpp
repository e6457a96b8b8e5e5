// The model preparation of every refresh: snapping, reflector flags, the thinned first layer.
#include "engine/prepare_sweep.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <vector>

#include "engine/sweep_rays.h"
#include "tests/engine/support/engine_models.h"

namespace raykite {
namespace {

using namespace raykite::testing;

// Layer 1 nearly constant (snapped when shown), layer 2 a true gradient, layer 3 nearly
// constant but below the current layer 2 (left alone), layer 4 nearly constant again.
layer_model nearly_constant_model() {
    return make_model({{2.0f, 2.000005f, 1.0f},
                       {2.000005f, 3.0f, 2.0f},
                       {4.0f, 4.000005f, 3.0f},
                       {4.000005f, 4.0f, 4.0f}});
}

TEST(PrepareSweep, SnapsOnlyLayersDownToTheCurrentOne) {
    layer_model model = nearly_constant_model();
    const float terminating_vb = model.vb[5] = 9.0f;
    snap_constant_layers(2, model);
    EXPECT_EQ(model.vb[1], 2.0f) << "within 1e-5 km/s: made constant";
    EXPECT_EQ(model.vb[2], 3.0f) << "a real gradient stays";
    EXPECT_EQ(model.vb[3], 4.000005f) << "below the current layer: not snapped";

    snap_constant_layers(30, model);  // never past the last layer
    EXPECT_EQ(model.vb[3], 4.0f);
    EXPECT_EQ(model.vb[4], 4.000005f);
    EXPECT_EQ(model.vb[5], terminating_vb);
}

TEST(PrepareSweep, ReflectorWhereVelocityJumps) {
    const layer_model model = make_model({{2.0f, 3.0f, 1.0f},
                                          {3.000005f, 4.0f, 1.0f},  // continuous within 1e-5
                                          {4.5f, 5.0f, 1.0f},       // jump of 0.5 at the top
                                          {4.9f, 6.0f, 1.0f}});     // a drop is a jump too
    layer_flags irefl;
    irefl.fill(7);
    set_reflector_flags(model, irefl);
    EXPECT_EQ(irefl[1], 0);
    EXPECT_EQ(irefl[2], 1);
    EXPECT_EQ(irefl[3], 1);
    EXPECT_EQ(irefl[4], 0) << "the deepest layer never reflects";
    EXPECT_EQ(irefl[5], 7) << "nothing past the last layer is written";
}

// A difference of exactly the threshold counts as the same speed: no jump, and a snap. The
// velocities are tiny so that 2s - s is exact in single precision; one unit in the last
// place more is a jump and no snap.
TEST(PrepareSweep, DifferenceOfExactlyTheThresholdIsTheSameSpeed) {
    const float s = same_speed_kmps;
    const float twice = 2.0f * s;
    const float above = std::nextafter(twice, 1.0f);
    ASSERT_EQ(twice - s, s);
    ASSERT_GT(above - s, s);

    layer_model model = make_model({{twice, s, 1.0f}, {above, s, 1.0f}, {twice, twice, 1.0f}});
    snap_constant_layers(3, model);
    EXPECT_EQ(model.vb[1], twice) << "a difference equal to the threshold is snapped";
    EXPECT_EQ(model.vb[2], s) << "one unit in the last place more is not";

    const layer_model jumps =
        make_model({{1.0f, s, 1.0f}, {twice, s, 1.0f}, {above, 3.0f, 1.0f}, {3.0f, 3.0f, 1.0f}});
    layer_flags irefl{};
    set_reflector_flags(jumps, irefl);
    EXPECT_EQ(irefl[1], 0) << "a step equal to the threshold is no reflector";
    EXPECT_EQ(irefl[2], 1) << "one unit in the last place more is";
}

struct depth_row {
    const char* name;
    float source_km, receiver_km;
};

// The refresh sweep equals a sweep of the model whose first layer is thinner by half the
// depth sum, and leaves the model's own thickness as it was.
TEST(PrepareSweep, RefreshSweepThinsFirstLayerForTheSweepOnly) {
    const std::vector<depth_row> rows = {
        {"surface", 0.0f, 0.0f},
        {"buried_source_and_receiver", 0.3f, 0.1f},
        {"half_sum_beyond_first_layer", 3.0f, 1.0f},
    };
    for (const depth_row& row : rows) {
        layer_model model = nearly_constant_model();
        layer_flags irefl{};
        std::vector<int> ila(max_ray_points);
        std::vector<float> p(max_ray_points), x(max_ray_points), t(max_ray_points);
        int npts = -1;
        ASSERT_TRUE(
            sweep_for_refresh(model, 2, row.source_km, row.receiver_km, irefl, npts, ila, p, x, t))
            << row.name;
        EXPECT_EQ(model.dz[1], 1.0f) << row.name << ": thickness restored";
        EXPECT_EQ(model.vb[1], 2.0f) << row.name << ": snapped in the model";

        layer_model thinned = model;
        thinned.dz[1] = 1.0f - (row.source_km + row.receiver_km) / 2.0f;
        const sweep_points expected =
            run_sweep(thinned, irefl, single_passes(), {sweep_pmin, sweep_pmax, sweep_dp});
        ASSERT_GT(expected.npts, 0) << row.name;
        ASSERT_EQ(npts, expected.npts) << row.name;
        for (std::size_t k = 0; k < expected.p.size(); ++k) {
            ASSERT_EQ(ila[k], expected.ila[k]) << row.name << " point " << k;
            ASSERT_EQ(p[k], expected.p[k]) << row.name << " point " << k;
            ASSERT_EQ(x[k], expected.x[k]) << row.name << " point " << k;
            ASSERT_EQ(t[k], expected.t[k]) << row.name << " point " << k;
        }
    }
}

}  // namespace
}  // namespace raykite
