// The misfit of picks: matching to branches, uncovered picks and the statistics.
#include "analysis/misfit.h"

#include <gtest/gtest.h>

#include <cmath>

#include "bench/reference_models.h"
#include "model/model_file.h"
#include "project/raykite_error.h"
#include "tests/analysis/support/analysis_models.h"

namespace raykite {
namespace {

using reference_models::model_of;

// 2 km/s over 1 km above a 4 km/s half-space: direct t = x/2, reflection
// sqrt(x^2 + 4)/2, head wave from 1.1547 km on t = x/4 + sqrt(3)/2.
layer_model two_layers() { return model_of({{2.0f, 2.0f, 1.0f}, {4.0f, 4.0f, 500.0f}}); }

double reflection_s(double x) { return std::sqrt(x * x + 4.0) / 2.0; }
double head_s(double x) { return x / 4.0 + std::sqrt(3.0) / 2.0; }

TEST(Misfit, NearestBranchAndStatistics) {
    // Two direct-wave picks off by +0.01 and -0.03 s, one reflection pick off by +0.02 s.
    // The second pick lies on the other side of the shot.
    const std::vector<table_pick> picks = {{1.0, 0.5 + 0.01, 0.01, 1},
                                           {-2.0, 1.0 - 0.03, 0.02, 1},
                                           {3.0, reflection_s(3.0) + 0.02, 0.04, 2}};
    const misfit_result r = misfit_of_model(two_layers(), {}, picks, {});
    EXPECT_EQ(r.picks, 3u);
    EXPECT_EQ(r.matched, 3u);
    EXPECT_EQ(r.uncovered, 0u);
    ASSERT_EQ(r.branches.size(), 2u);
    EXPECT_EQ(branch_name(r.branches[0].branch), "direct");
    EXPECT_EQ(r.branches[0].summary.picks, 2u);
    EXPECT_NEAR(r.branches[0].summary.mean_s, -0.01, 1e-12);
    EXPECT_NEAR(r.branches[0].summary.rms_s, std::sqrt((1e-4 + 9e-4) / 2.0), 1e-12);
    EXPECT_NEAR(r.branches[0].summary.chi2_per_pick, (1.0 + 2.25) / 2.0, 1e-9);
    EXPECT_EQ(branch_name(r.branches[1].branch), "refl-1");
    EXPECT_NEAR(r.branches[1].summary.mean_s, 0.02, 1e-6);
    EXPECT_NEAR(r.overall.rms_s, std::sqrt((1e-4 + 9e-4 + 4e-4) / 3.0), 1e-6);
    EXPECT_NEAR(r.overall.chi2_per_pick, (1.0 + 2.25 + 0.25) / 3.0, 1e-4);
    EXPECT_NEAR(r.residuals[0].residual_s, 0.01, 1e-12);
    EXPECT_NEAR(r.residuals[0].p_s_per_km, 0.5, 1e-12);
    EXPECT_NEAR(r.residuals[2].computed_s, reflection_s(3.0), 1e-6);
}

TEST(Misfit, PhaseMapFirstArrivalsAndUncoveredPicks) {
    std::map<int, std::vector<branch_id>> map;
    add_phase_mapping("3=head-2", map);
    add_phase_mapping("2=refl-1,direct", map);
    // Code 3 at 0.5 km lies before the head wave's critical distance: uncovered.
    const std::vector<table_pick> picks = {{6.0, head_s(6.0), 0.05, 3},
                                           {0.5, 0.3, 0.05, 3},
                                           {6.0, reflection_s(6.0) + 0.1, 0.05, 2},
                                           {6.0, 0.1, 0.05, 7}};
    const misfit_result mapped = misfit_of_model(two_layers(), {}, picks, {map, false});
    EXPECT_EQ(mapped.matched, 3u);
    EXPECT_EQ(mapped.uncovered, 1u);
    EXPECT_EQ(branch_name(*mapped.residuals[0].branch), "head-2");
    EXPECT_NEAR(mapped.residuals[0].residual_s, 0.0, 1e-9);
    EXPECT_FALSE(mapped.residuals[1].branch);
    EXPECT_EQ(branch_name(*mapped.residuals[2].branch), "refl-1");
    EXPECT_NEAR(mapped.residuals[2].residual_s, 0.1, 1e-6);
    // An unmapped code takes the nearest of all branches: the head wave (2.37 s) is nearest
    // to 0.1 s at 6 km.
    EXPECT_EQ(branch_name(*mapped.residuals[3].branch), "head-2");

    const misfit_result first = misfit_of_model(two_layers(), {}, picks, {{}, true});
    EXPECT_EQ(first.uncovered, 0u);
    for (const pick_residual& r : first.residuals) {
        const double expected =
            r.pick.x_km >= 2.0 * std::sqrt(3.0) ? head_s(r.pick.x_km) : r.pick.x_km / 2.0;
        EXPECT_NEAR(r.computed_s, expected, 1e-9) << r.pick.x_km;
    }

    for (const char* bad : {"3", "x=turn-1", "3=", "3=Pn", "3=turn-1,,refl-1", "=turn-1"}) {
        std::map<int, std::vector<branch_id>> m;
        EXPECT_THROW(add_phase_mapping(bad, m), raykite_error) << bad;
    }
}

TEST(Misfit, ExamplePicksFitTheirModelToTheirNoise) {
    layer_model model;
    read_model_file(std::string(RAYKITE_SOURCE_DIR) + "/examples/basic/raykite.out", model);
    const pick_table table =
        read_pick_table(std::string(RAYKITE_SOURCE_DIR) + "/examples/basic/picks.txt", 0.008);
    ASSERT_EQ(table.picks.size(), 40u);
    // The picks are first arrivals of the model with Gaussian errors of 0.008 s.
    const misfit_result first = misfit_of_model(model, {}, table.picks, {{}, true});
    EXPECT_EQ(first.uncovered, 0u);
    EXPECT_GT(first.overall.rms_s, 0.004);
    EXPECT_LT(first.overall.rms_s, 0.012);
    EXPECT_LT(std::fabs(first.overall.mean_s), 0.004);
    EXPECT_NEAR(first.overall.chi2_per_pick, 1.0, 0.6);
    // Nearest-branch matching can only come closer.
    const misfit_result nearest = misfit_of_model(model, {}, table.picks, {});
    EXPECT_LE(nearest.overall.rms_s, first.overall.rms_s);
    std::printf("example picks: first arrivals RMS %.4f s, mean %.4f s, chi2/pick %.3f\n",
                first.overall.rms_s, first.overall.mean_s, first.overall.chi2_per_pick);
}

}  // namespace
}  // namespace raykite
