// Fits to synthetic picks: first arrivals of a known model with seeded Gaussian noise of a
// known uncertainty, fitted from perturbed starting values.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "bench/reference_models.h"
#include "core/raykite_error.h"
#include "fit/fit_layers.h"
#include "fit/fit_parameters.h"

namespace raykite {
namespace {

// This is both the spread of the noise added to the picks and the uncertainty written on each
// pick. The two must stay equal, or chi2 per pick no longer comes out near 1 and the window the
// recovery test checks loses its meaning.
constexpr double sigma_s = 0.01;

// Five layers with a reflector at every interface; the last one constant.
layer_model true_model() {
    // Velocities are in km/s, thicknesses in km, and the tests count layers from 1. Layer 5 must
    // keep vt equal to vb: the constant-layer case and the "vt=vb" name expected of a held
    // parameter both rest on it.
    return reference_models::model_of({{1.8f, 2.4f, 0.6f},
                                       {2.8f, 3.6f, 1.2f},
                                       {4.0f, 4.8f, 2.0f},
                                       {5.2f, 6.0f, 4.0f},
                                       {6.5f, 6.5f, 10.0f}});
}

// The same options make the synthetic times and fit them, so a pick's time and its match follow
// the same first-arrival rule.
misfit_options first_arrivals() {
    misfit_options options;
    options.first_arrivals = true;
    return options;
}

// First-arrival picks from 0.25 to 30 km every 0.25 km, with noise of sigma_s.
std::vector<table_pick> noisy_picks(const layer_model& model, unsigned seed) {
    std::vector<table_pick> picks;
    // The zero times are placeholders: only the offsets matter to the computed times read below,
    // which then replace them. 120 picks at 0.25 km end at 30 km. The trailing 1 is the phase
    // code, which the refusal test maps to a branch.
    for (int k = 1; k <= 120; ++k) picks.push_back({0.25 * k, 0.0, sigma_s, 1});
    const misfit_result exact = misfit_of_model(model, {}, picks, first_arrivals());
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0.0, sigma_s);
    // Residual k is taken as belonging to pick k, so the picks must not be reordered between the
    // misfit call and this loop. One noise value is drawn per pick in order, so a given seed
    // yields the same noise sequence on each run.
    for (std::size_t k = 0; k < picks.size(); ++k) {
        EXPECT_TRUE(exact.residuals[k].branch) << "no first arrival at " << picks[k].x_km;
        picks[k].t_s = exact.residuals[k].computed_s + noise(random);
    }
    return picks;
}

// Amounts added to the true layer to get the starting one, in km/s for the velocities and km for
// the thickness.
struct perturbation {
    int layer;
    float dvt, dvb, ddz;
};

struct recovery_case {
    std::string name;
    std::vector<int> layers;
    std::string params;
    std::vector<perturbation> start;
    unsigned seed;
};

// Looks the value up by the layer and kind the fit reports, so the comparison does not depend on
// the order of the parameters.
double true_value(const layer_model& model, const fit_parameter_change& p) {
    return parameter_value(model, free_parameter{p.layer, p.kind});
}

TEST(FitRecovery, RecoversTheTrueLayersWithinTheirStandardErrors) {
    // Each start is the truth plus its offsets: the first case begins layer 2 at vt 2.95, vb 3.4
    // and dz 1.4. The constant layer gets the same 0.25 on vt and vb, so it starts at 6.75 for
    // both; unequal offsets would make it a gradient layer and bypass the check that it stays
    // constant.
    const std::vector<recovery_case> cases = {
        {"one gradient layer", {2}, "vt,vb,dz", {{2, 0.15f, -0.2f, 0.2f}}, 11},
        {"velocities only", {3}, "vt,vb", {{3, -0.2f, 0.2f, 0.0f}}, 12},
        {"two layers together",
         {2, 3},
         "vt,vb,dz",
         {{2, -0.1f, 0.1f, -0.15f}, {3, 0.1f, -0.15f, 0.3f}},
         13},
        {"a constant layer stays constant", {5}, "vt,vb", {{5, 0.25f, 0.25f, 0.0f}}, 14},
        {"a deeper layer's thickness", {4}, "vt,vb,dz", {{4, 0.1f, 0.2f, -0.5f}}, 15},
    };
    const layer_model truth = true_model();
    for (const recovery_case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<table_pick> picks = noisy_picks(truth, c.seed);
        layer_model start = truth;
        for (const perturbation& p : c.start) {
            start.vt[p.layer] += p.dvt;
            start.vb[p.layer] += p.dvb;
            start.dz[p.layer] += p.ddz;
        }
        fit_request request;
        request.layers = c.layers;
        set_fit_params(c.params, request);
        const fit_report report = fit_layers(start, {}, picks, first_arrivals(), request);

        EXPECT_LT(report.chi2_after, report.chi2_before);
        EXPECT_EQ(report.after.matched, picks.size());
        // With noise of the stated uncertainty, a good fit leaves about one unit of chi2 per pick.
        // Well above that, the model still misses the picks; well below, it follows the noise or
        // the uncertainties are too large.
        EXPECT_GT(report.after.overall.chi2_per_pick, 0.6);
        EXPECT_LT(report.after.overall.chi2_per_pick, 1.5);
        ASSERT_FALSE(report.parameters.empty());
        for (const fit_parameter_change& p : report.parameters) {
            SCOPED_TRACE("layer " + std::to_string(p.layer) + " " + parameter_name(p.kind));
            EXPECT_GT(p.standard_error, 0.0);
            // The noise moves the best fit away from the truth, so the distance is judged in
            // standard errors: with an error of 0.02 km/s, up to 0.05 km/s off passes. The seeds
            // are part of the cases, and a new seed can push a sound fit past the limit.
            EXPECT_LE(std::fabs(p.end - true_value(truth, p)), 2.5 * p.standard_error)
                << "start " << p.start << " end " << p.end << " true " << true_value(truth, p)
                << " se " << p.standard_error;
            EXPECT_FALSE(p.at_bound);
        }
        // Only the layers asked for moved; a constant layer stayed constant.
        for (int i = 1; i <= truth.nl; ++i) {
            // Layers outside the request are compared exactly, not within a tolerance, since the
            // fit has no reason to write to them at all.
            const bool asked = std::find(c.layers.begin(), c.layers.end(), i) != c.layers.end();
            if (!asked) {
                EXPECT_EQ(report.model.vt[i], start.vt[i]) << "layer " << i;
                EXPECT_EQ(report.model.vb[i], start.vb[i]) << "layer " << i;
                EXPECT_EQ(report.model.dz[i], start.dz[i]) << "layer " << i;
            } else if (start.vt[i] == start.vb[i]) {
                EXPECT_EQ(report.model.vt[i], report.model.vb[i]) << "layer " << i;
            }
            // Here the layer itself is fitted but its thickness was not asked for, so dz has to
            // come back unchanged for it too.
            if (c.params == "vt,vb") {
                EXPECT_EQ(report.model.dz[i], start.dz[i]) << "layer " << i;
            }
        }
    }
}

TEST(FitRecovery, ThicknessStopsAtItsBound) {
    // Picks of a model whose layer 2 is one metre thin, fitted from 0.6 km: the thickness
    // is pushed to the bound and no further.
    layer_model truth = true_model();
    // The true thickness, 0.001 km, lies below the 0.05 km minimum set further down. The best
    // value is therefore out of reach and the fit has to end against the bound.
    truth.dz[2] = 0.001f;
    const std::vector<table_pick> picks = noisy_picks(truth, 21);
    layer_model start = truth;
    start.dz[2] = 0.6f;
    fit_request request;
    request.layers = {2};
    set_fit_params("dz", request);
    request.min_thickness_km = 0.05;
    const fit_report report = fit_layers(start, {}, picks, first_arrivals(), request);
    // With only dz of one layer requested there is one parameter. The assertion stops the test
    // before parameters[0] is read from an empty list.
    ASSERT_EQ(report.parameters.size(), 1u);
    EXPECT_GE(report.model.dz[2], 0.05f);
    EXPECT_LT(report.model.dz[2], 0.06f);
    EXPECT_TRUE(report.parameters[0].at_bound);
    EXPECT_LT(report.chi2_after, report.chi2_before);
}

TEST(FitRecovery, SaysWhichParametersNoPickDependsOn) {
    // Picks to 4 km turn in the upper layers only: layer 5 is held where it was and named.
    const layer_model model = true_model();
    // The fit starts from the very model the picks were made from, so only noise can move layer 2.
    // Keeping 16 picks at 0.25 km spacing ends the line at 4 km.
    std::vector<table_pick> picks = noisy_picks(model, 41);
    picks.resize(16);
    fit_request request;
    request.layers = {2, 5};
    const fit_report report = fit_layers(model, {}, picks, first_arrivals(), request);
    EXPECT_NE(report.stop_reason.find("no matched pick depends on layer 5 vt=vb, layer 5 dz"),
              std::string::npos)
        << report.stop_reason;
    EXPECT_EQ(report.held, (std::vector<std::string>{"layer 5 vt=vb", "layer 5 dz"}));
    // Layer 2 gives vt, vb and dz; constant layer 5 gives a joined vt=vb and dz. Indices 0 to 2
    // are thus the fitted values and 3 and 4 the held ones, which the checks below rely on.
    ASSERT_EQ(report.parameters.size(), 5u);
    for (std::size_t k = 0; k < 5; ++k) {
        EXPECT_EQ(report.parameters[k].held, k >= 3) << k;
        EXPECT_EQ(report.parameters[k].standard_error > 0.0, k < 3) << k;
    }
    EXPECT_EQ(report.parameters[3].end, report.parameters[3].start);
    EXPECT_EQ(report.parameters[4].end, report.parameters[4].start);
    EXPECT_EQ(report.stop_reason.find("layer 2"), std::string::npos) << report.stop_reason;
}

TEST(FitRecovery, RefusesWhatItCannotFit) {
    const layer_model model = true_model();
    const std::vector<table_pick> picks = noisy_picks(model, 31);
    // Returns the message of a raykite_error, or "no refusal" if the fit goes through, so both
    // outcomes can be compared as text. Another type of exception is not caught here and fails the
    // test.
    const auto refusal = [&](fit_request request, const misfit_options& options) {
        try {
            fit_layers(model, {}, picks, options, request);
        } catch (const raykite_error& error) {
            return std::string(error.what());
        }
        return std::string("no refusal");
    };
    fit_request out_of_range;
    out_of_range.layers = {6};
    EXPECT_EQ(refusal(out_of_range, first_arrivals()), "fit: layer 6 is not in the model (1 to 5)");
    fit_request zero;
    zero.layers = {0};
    EXPECT_EQ(refusal(zero, first_arrivals()), "fit: layer 0 is not in the model (1 to 5)");
    fit_request twice;
    twice.layers = {2, 2};
    EXPECT_EQ(refusal(twice, first_arrivals()), "fit: layer 2 is named twice");
    // An empty layer list is refused and not read as all layers; that takes the separate
    // all_layers flag.
    fit_request none;
    EXPECT_EQ(refusal(none, first_arrivals()), "fit: no layer to fit");
    fit_request nothing;
    nothing.layers = {2};
    nothing.fit_vt = nothing.fit_vb = nothing.fit_dz = false;
    EXPECT_EQ(refusal(nothing, first_arrivals()), "fit: no parameter to fit (none of vt, vb, dz)");
    // Every pick is of a phase mapped to a branch the model does not have.
    misfit_options no_branch;
    // The picks all carry code 1, so this one entry covers all 120. The options are built without
    // first_arrivals(), leaving the matching to the phase map.
    no_branch.phase_map[1] = {branch_id{branch_kind::reflected, 5}};
    fit_request layer2;
    layer2.layers = {2};
    EXPECT_EQ(refusal(layer2, no_branch),
              "fit: no pick lies on a branch of the starting model (120 picks)");
}

TEST(FitRequestText, ReadsLayerListsAndParameterNames) {
    EXPECT_EQ(parse_fit_layers("3"), std::vector<int>{3});
    EXPECT_EQ(parse_fit_layers("3,4,10"), (std::vector<int>{3, 4, 10}));
    for (const char* bad : {"", "3,", ",3", "3;4", "x", "3.5"}) {
        EXPECT_THROW(parse_fit_layers(bad), raykite_error) << bad;
    }
    fit_request request;
    // Names may come in any order, and a parameter left out is switched off: fit_vb ends up false
    // although a new request fits all three.
    set_fit_params("dz,vt", request);
    EXPECT_TRUE(request.fit_vt && request.fit_dz && !request.fit_vb);
    for (const char* bad : {"", "vt,", "v", "vt,vs"}) {
        EXPECT_THROW(set_fit_params(bad, request), raykite_error) << bad;
    }
}

}  // namespace
}  // namespace raykite
