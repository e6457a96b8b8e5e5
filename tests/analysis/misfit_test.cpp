// The misfit of picks: matching to branches, uncovered picks and the statistics.
#include "analysis/misfit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "bench/reference_models.h"
#include "core/raykite_error.h"
#include "model/model_file.h"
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

// A two-sided gather: every pick at +x has its twin at -x with the same time. A 1-D model is
// the same on both sides of the shot, so each twin takes the same branch and residual, keeps
// its own signed offset, and a twin the branches do not reach is uncovered like its pair.
TEST(Misfit, BothSidesOfTheShotMatchAtTheirDistance) {
    std::map<int, std::vector<branch_id>> head_only;
    add_phase_mapping("3=head-2", head_only);
    struct side_case {
        const char* name;
        misfit_options options;
        int code;
        std::size_t uncovered_per_side;  // of the offsets below
    };
    // Offsets 0.5 to 6 km: head-2 starts at 1.1547 km, so 0.5 and 1 km have no head wave.
    const std::vector<double> offsets = {0.5, 1.0, 2.0, 3.0, 4.5, 6.0};
    const side_case cases[] = {{"nearest", {}, 1, 0},
                               {"first arrivals", {{}, true}, 1, 0},
                               {"phase map to head-2", {head_only, false}, 3, 2},
                               {"first-arrival code", {{}, false, {5}}, 5, 0}};
    for (const side_case& c : cases) {
        std::vector<table_pick> picks;
        for (std::size_t k = 0; k < offsets.size(); ++k) {
            const double x = offsets[k];
            const double t = std::min(x / 2.0, head_s(x)) + 0.003 * (static_cast<double>(k) - 2.0);
            picks.push_back({x, t, 0.01, c.code});
            picks.push_back({-x, t, 0.01, c.code});
        }
        const misfit_result r = misfit_of_model(two_layers(), {}, picks, c.options);
        EXPECT_EQ(r.picks, picks.size()) << c.name;
        EXPECT_EQ(r.uncovered, 2 * c.uncovered_per_side) << c.name;
        EXPECT_EQ(r.matched, picks.size() - 2 * c.uncovered_per_side) << c.name;
        ASSERT_EQ(r.residuals.size(), picks.size()) << c.name;
        for (std::size_t k = 0; k < picks.size(); k += 2) {
            const pick_residual& right = r.residuals[k];
            const pick_residual& left = r.residuals[k + 1];
            EXPECT_EQ(right.pick.x_km, offsets[k / 2]) << c.name;
            EXPECT_EQ(left.pick.x_km, -offsets[k / 2]) << c.name;
            ASSERT_EQ(left.branch.has_value(), right.branch.has_value()) << c.name << " " << left.pick.x_km;
            if (!right.branch) continue;
            EXPECT_EQ(*left.branch, *right.branch) << c.name << " " << left.pick.x_km;
            EXPECT_EQ(left.residual_s, right.residual_s) << c.name << " " << left.pick.x_km;
            EXPECT_EQ(left.computed_s, right.computed_s) << c.name << " " << left.pick.x_km;
        }
        // Against the closed forms: the first arrival at |x| in first-arrival matching.
        if (c.options.first_arrivals) {
            for (const pick_residual& p : r.residuals) {
                const double x = std::fabs(p.pick.x_km);
                EXPECT_NEAR(p.computed_s, x >= 2.0 * std::sqrt(3.0) ? head_s(x) : x / 2.0, 1e-9)
                    << p.pick.x_km;
            }
        }
        // The summary is that of the picks at their distances.
        std::vector<table_pick> distances = picks;
        for (table_pick& p : distances) p.x_km = std::fabs(p.x_km);
        const misfit_result mirrored = misfit_of_model(two_layers(), {}, distances, c.options);
        EXPECT_EQ(r.overall.rms_s, mirrored.overall.rms_s) << c.name;
        EXPECT_EQ(r.overall.chi2_per_pick, mirrored.overall.chi2_per_pick) << c.name;
        EXPECT_EQ(r.branches.size(), mirrored.branches.size()) << c.name;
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
