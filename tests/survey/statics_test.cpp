// Statics of a gather against hand-worked values: depths below the datum, the model's
// geometry, and corrections of depth over the replacement velocity, vertical or along the ray.
#include <gtest/gtest.h>

#include <cmath>

#include "core/raykite_error.h"
#include "survey/survey_statics.h"

namespace raykite {
namespace {

layer_model two_layers() {
    layer_model m;
    m.nl = 2;
    m.vt[1] = m.vb[1] = 1.0f;
    m.dz[1] = 0.05f;
    m.vt[2] = m.vb[2] = 4.0f;
    m.dz[2] = 1.0f;
    m.rhot[1] = m.rhob[1] = m.rhot[2] = m.rhob[2] = 2.0f;
    m.vt[3] = -1.0f;
    return m;
}

// A shot at x = 0 on ground 0.010 km high, 0.002 km deep; receivers at 0.1 and 0.5 km on
// ground 0.012 and 0.008 km high.
gather_record gather() {
    gather_record g;
    g.name = std::string(1, 'g');
    g.shot_x_km = 0.0;
    g.shot_elevation_km = 0.010;
    g.shot_depth_km = 0.002;
    g.picks = {{1, 0.1, 0.012, 0.10, 0.001, 1}, {2, 0.5, 0.008, 0.16, 0.001, 1}};
    return g;
}

TEST(Statics, DepthsAndCorrectionsByMode) {
    const double datum = 0.012, v = 0.8;
    const double source_depth = datum - (0.010 - 0.002);  // 0.004 km
    const double receiver_depth[] = {0.0, 0.004};
    statics_settings settings;
    settings.replacement_velocity_kmps = v;

    settings.mode = statics_mode::vertical;
    gather_statics s = statics_of(gather(), settings, datum, two_layers(), {});
    EXPECT_NEAR(s.source_depth_km, source_depth, 1e-15);
    EXPECT_EQ(s.geometry.source_depth_km, 0.0);
    EXPECT_EQ(s.geometry.receiver_depth_km, 0.0);
    for (int k = 0; k < 2; ++k) {
        EXPECT_NEAR(s.receiver_depth_km[k], receiver_depth[k], 1e-15);
        EXPECT_NEAR(s.correction_s[k], (source_depth + receiver_depth[k]) / v, 1e-15);
        EXPECT_NEAR(s.picks[k].t_s, gather().picks[k].t_s + s.correction_s[k], 1e-15);
        EXPECT_NEAR(s.picks[k].x_km, gather().picks[k].receiver_x_km, 1e-15);
    }

    // The model takes the shot's depth and the shallowest receiver's; the deeper receiver
    // is corrected vertically for the difference.
    settings.mode = statics_mode::model;
    s = statics_of(gather(), settings, datum, two_layers(), {});
    EXPECT_NEAR(s.geometry.source_depth_km, source_depth, 1e-15);
    EXPECT_EQ(s.geometry.receiver_depth_km, 0.0);
    EXPECT_EQ(s.correction_s[0], 0.0);
    EXPECT_NEAR(s.correction_s[1], 0.004 / v, 1e-15);

    // Along the ray: at 0.5 km the first arrival is the head wave along layer 2 (p = 1/4
    // s/km), at 0.1 km the direct wave in layer 1 (p = 1 s/km).
    settings.mode = statics_mode::ray;
    misfit_options first;
    first.first_arrivals = true;
    s = statics_of(gather(), settings, datum, two_layers(), first);
    EXPECT_NEAR(s.correction_s[0], source_depth * std::sqrt(1.0 / (v * v) - 1.0), 1e-9);
    EXPECT_NEAR(s.correction_s[1], (source_depth + 0.004) * std::sqrt(1.0 / (v * v) - 1.0 / 16.0), 1e-9);
    EXPECT_EQ(s.beyond_horizontal, 0);
    // A replacement velocity above the direct wave's: its ray would be beyond horizontal
    // there, so that pick stays uncorrected and is counted.
    settings.replacement_velocity_kmps = 1.25;
    s = statics_of(gather(), settings, datum, two_layers(), first);
    EXPECT_EQ(s.correction_s[0], 0.0);
    EXPECT_NEAR(s.correction_s[1], (source_depth + 0.004) * std::sqrt(1.0 / (1.25 * 1.25) - 1.0 / 16.0), 1e-9);
    EXPECT_EQ(s.beyond_horizontal, 1);
}

TEST(Statics, RefusalsNameTheGather) {
    statics_settings settings;
    settings.mode = statics_mode::vertical;
    const struct {
        statics_mode mode;
        double velocity;
        double datum;
        const char* says;
    } cases[] = {
        {statics_mode::vertical, 0.0, 0.012, "gather g: vertical statics need a replacement velocity"},
        {statics_mode::model, 0.0, 0.012, "gather g: its receivers lie 0.000 m to 4.000 m below the datum"},
        {statics_mode::model, 0.8, 0.0, "gather g: the shot lie above the datum"},
        {statics_mode::model, 0.8, 2.0, "gather g: source depth 1992 m lies outside the model"},
    };
    for (const auto& c : cases) {
        settings.mode = c.mode;
        settings.replacement_velocity_kmps = c.velocity;
        try {
            statics_of(gather(), settings, c.datum, two_layers(), {});
            ADD_FAILURE() << "accepted " << c.says;
        } catch (const raykite_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
    }
}

TEST(Statics, OneReceiverDepthGoesIntoTheModelWhole) {
    gather_record g = gather();
    for (gather_pick& p : g.picks) p.receiver_elevation_km = 0.009;
    statics_settings settings;  // model mode, no replacement velocity needed
    const gather_statics s = statics_of(g, settings, 0.012, two_layers(), {});
    EXPECT_NEAR(s.geometry.receiver_depth_km, 0.003, 1e-15);
    EXPECT_EQ(s.correction_s[0], 0.0);
    EXPECT_EQ(s.correction_s[1], 0.0);
}

}  // namespace
}  // namespace raykite
