// The real crustal shot of the shared data, fitted layer by layer from the top down from
// its published starting model, the shot 0.86 km below the model's datum and the receivers
// on it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "analysis/misfit_report.h"
#include "bench/reference_models.h"
#include "fit/fit_layers.h"
#include "fit/fit_report_text.h"
#include "picks/pick_table.h"

namespace raykite {
namespace {

const std::string picks_path = RAYKITE_SHARED_DATA "/crustal_shot_picks.txt";
constexpr shot_geometry shot{0.86, 0.0};

// The model after `passes` top-down passes of one-layer fits, each layer's vt, vb and dz.
layer_model top_down(const std::vector<table_pick>& picks, const misfit_options& options,
                     int passes) {
    layer_model model = reference_models::crustal_shot_start();
    for (int pass = 0; pass < passes; ++pass) {
        for (int layer = 1; layer <= model.nl; ++layer) {
            fit_request request;
            request.layers = {layer};
            const fit_report report = fit_layers(model, shot, picks, options, request);
            EXPECT_LE(report.chi2_after + report.damping_after, report.chi2_before)
                << "layer " << layer;
            model = report.model;
        }
    }
    return model;
}

class CrustalFit : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!std::filesystem::exists(picks_path)) {
            GTEST_SKIP() << "the shared data are absent: " << picks_path;
        }
        picks_ = read_pick_table(picks_path, default_pick_uncertainty_s).picks;
        ASSERT_EQ(picks_.size(), 323u);
    }

    void expect_rms_reached(const misfit_options& options, int passes) {
        const layer_model start = reference_models::crustal_shot_start();
        const misfit_result before = misfit_of_model(start, shot, picks_, options);
        const layer_model fitted = top_down(picks_, options, passes);
        const misfit_result after = misfit_of_model(fitted, shot, picks_, options);
        std::printf("before:\n%safter:\n%s", misfit_table(before).c_str(),
                    misfit_table(after).c_str());
        for (int i = 1; i <= fitted.nl; ++i) {
            std::printf("layer %d: vt %.4f vb %.4f dz %.4f km\n", i, fitted.vt[i], fitted.vb[i],
                        fitted.dz[i]);
        }
        EXPECT_EQ(after.matched, picks_.size());
        EXPECT_LE(after.overall.rms_s, 0.080);
        EXPECT_LT(after.overall.chi2_per_pick, before.overall.chi2_per_pick);
    }

    std::vector<table_pick> picks_;
};

TEST_F(CrustalFit, NearestBranchMatchingReachesTheTargetInOnePass) {
    expect_rms_reached(misfit_options{}, 1);
}

TEST_F(CrustalFit, PhaseCodeMatchingReachesTheTargetInTwoPasses) {
    // Code 1: first arrivals through the upper crust; 2: a mid-crustal reflection or the
    // lower crust's turning wave; 3: the reflection from the crust's base; 5: the mantle's
    // head wave.
    misfit_options options;
    for (const char* mapping : {"1=direct,turn-1,turn-2,turn-3,head-2,head-3",
                                "2=refl-3,refl-4,turn-5", "3=refl-5", "5=head-6,turn-6"}) {
        add_phase_mapping(mapping, options.phase_map);
    }
    expect_rms_reached(options, 2);
}

// Every layer at once from the published start: the joint fit converges on a settled
// matching, below what the top-down one-layer fits reach, and names the mantle's thickness,
// which no ray samples.
TEST_F(CrustalFit, AllLayersJointlyConverge) {
    misfit_options by_phase;
    for (const char* mapping : {"1=direct,turn-1,turn-2,turn-3,head-2,head-3",
                                "2=refl-3,refl-4,turn-5", "3=refl-5", "5=head-6,turn-6"}) {
        add_phase_mapping(mapping, by_phase.phase_map);
    }
    struct joint_case {
        const char* name;
        misfit_options options;
        double top_down_chi2_per_pick;  // one-layer fits from the top, as above
    };
    for (const joint_case& c : {joint_case{"nearest branch", misfit_options{}, 1.77},
                                joint_case{"phase codes", by_phase, 2.15}}) {
        SCOPED_TRACE(c.name);
        fit_request request;
        request.all_layers = true;
        const fit_report r =
            fit_layers(reference_models::crustal_shot_start(), shot, picks_, c.options, request);
        std::printf("%s:\n%s", c.name, fit_report_table(r).c_str());
        EXPECT_NE(r.stop_reason.find("converged"), std::string::npos) << r.stop_reason;
        // The kept run ended on a settled matching (restarts may have had rounds undone).
        EXPECT_NE(r.stop, fit_stop::matching_changed) << r.stop_reason;
        EXPECT_EQ(r.after.matched, picks_.size());
        EXPECT_LT(r.after.overall.chi2_per_pick, c.top_down_chi2_per_pick);
        // The mantle's thickness, which no ray samples, is named (held, or kept by the
        // damping when a restart's picks saw it) and ends where it started; the thin top
        // layer may be named too. A held value ends where it started.
        EXPECT_NE(r.stop_reason.find("layer 6 dz"), std::string::npos) << r.stop_reason;
        EXPECT_EQ(r.model.dz[6], reference_models::crustal_shot_start().dz[6]);
        for (const fit_parameter_change& p : r.parameters) {
            if (p.held) {
                EXPECT_NEAR(p.end, p.start, 1e-6 * std::fabs(p.start)) << p.layer;
            }
        }
        for (const fit_parameter_change& p : r.parameters) {
            if (p.held) continue;
            EXPECT_GT(p.standard_error, 0.0) << p.layer;
            EXPECT_GE(p.resolution, -1e-9) << p.layer;
            EXPECT_LE(p.resolution, 1.0 + 1e-9) << p.layer;
            // Unresolved (layer 1 thins away): the error is the damping's own.
            if (p.resolution < 1e-6) {
                const double prior = p.kind == fit_parameter_kind::dz ? request.prior_thickness_km
                                                                       : request.prior_speed_kmps;
                EXPECT_NEAR(p.standard_error, prior, 1e-6) << p.layer;
            }
        }
    }
}

}  // namespace
}  // namespace raykite
