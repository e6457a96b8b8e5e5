// Ensembles on picks computed in closed form from known layered models (constant layers:
// the direct wave x/v1 and the head waves x/vn + intercept), so that the sampler is checked
// against the truth and against the least-squares fit, not against itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/reference_models.h"
#include "core/raykite_error.h"
#include "ensemble/diagnostics.h"
#include "ensemble/ensemble_json.h"
#include "ensemble/ensemble_sampler.h"
#include "ensemble/ensemble_summaries.h"
#include "fit/fit_layers.h"
#include "picks/pick_table.h"
#include "ensemble/random_stream.h"

namespace raykite {
namespace {

constexpr double sigma_s = 0.005;

// v1 2 km/s over 1 km, v2 4 km/s over 3 km, v3 6 km/s over 10 km.
const layer_model truth =
    reference_models::model_of({{2.0f, 2.0f, 1.0f}, {4.0f, 4.0f, 3.0f}, {6.0f, 6.0f, 10.0f}});

double slowness_term(double v_above, double v_below) {
    return std::sqrt(1.0 / (v_above * v_above) - 1.0 / (v_below * v_below));
}

// Picks of the direct wave (code 1, to 3 km), the head wave along layer 2 (code 2) and along
// layer 3 (code 3), each from its critical distance, every 0.5 km; no noise.
std::vector<table_pick> closed_form_picks(bool with_direct, bool with_deep = true) {
    const double v1 = 2.0, v2 = 4.0, v3 = 6.0, h1 = 1.0, h2 = 3.0;
    std::vector<table_pick> picks;
    if (with_direct)
        for (double x = 0.5; x <= 3.0; x += 0.5) picks.push_back({x, x / v1, sigma_s, 1});
    // Critical distances: 2 h tan(theta_c) summed over the layers above.
    const double tan_12 = (v1 / v2) / std::sqrt(1.0 - (v1 / v2) * (v1 / v2));
    const double tan_13 = (v1 / v3) / std::sqrt(1.0 - (v1 / v3) * (v1 / v3));
    const double tan_23 = (v2 / v3) / std::sqrt(1.0 - (v2 / v3) * (v2 / v3));
    const double xc2 = 2.0 * h1 * tan_12;
    const double xc3 = 2.0 * (h1 * tan_13 + h2 * tan_23);
    for (double x = 0.5; x <= 20.0; x += 0.5) {
        if (x > xc2 + 0.05)
            picks.push_back({x, x / v2 + 2.0 * h1 * slowness_term(v1, v2), sigma_s, 2});
    }
    for (double x = 0.5; x <= 40.0 && with_deep; x += 0.5) {
        if (x > xc3 + 0.05) {
            picks.push_back({x, x / v3 + 2.0 * h1 * slowness_term(v1, v3) +
                                    2.0 * h2 * slowness_term(v2, v3), sigma_s, 3});
        }
    }
    return picks;
}

misfit_options phase_codes() {
    misfit_options options;
    add_phase_mapping("1=direct", options.phase_map);
    add_phase_mapping("2=head-2", options.phase_map);
    add_phase_mapping("3=head-3", options.phase_map);
    return options;
}

ensemble_request request_of(std::vector<int> layers, std::size_t evaluations, std::uint64_t seed) {
    ensemble_request request;
    request.parameters.layers = std::move(layers);
    request.parameters.fit_vb = false;  // constant layers move as one velocity
    request.evaluations = evaluations;
    request.chains = 4;
    request.seed = seed;
    request.speed_halfwidth_kmps = 0.5;
    request.thickness_fraction = 0.4;
    return request;
}

std::size_t index_of(const ensemble_result& result, int layer, fit_parameter_kind kind) {
    for (std::size_t k = 0; k < result.parameters.size(); ++k) {
        if (result.parameters[k].parameter.layer == layer && result.parameters[k].parameter.kind == kind)
            return k;
    }
    ADD_FAILURE() << "no parameter " << layer << " " << parameter_name(kind);
    return 0;
}

TEST(Ensemble, RecoversAKnownModelAsTheLeastSquaresFitSeesIt) {
    const std::vector<table_pick> picks = closed_form_picks(true);
    const misfit_options options = phase_codes();
    // The chains start from a model off the truth; the truth must come out.
    layer_model start = truth;
    start.vt[1] = start.vb[1] = 2.2f;
    start.dz[1] = 1.2f;
    start.vt[2] = start.vb[2] = 3.8f;
    start.dz[2] = 2.7f;
    start.vt[3] = start.vb[3] = 6.2f;
    ensemble_request request = request_of({1, 2, 3}, 4 * 8000, 7);
    const ensemble_result result = run_ensemble(start, {}, picks, options, request);
    ASSERT_EQ(result.parameters.size(), 6u);  // v and dz of each layer
    ASSERT_FALSE(result.stopped);
    EXPECT_GT(result.acceptance, 0.1);
    EXPECT_LT(result.acceptance, 0.5);

    // The least-squares fit from the truth: its standard errors are the posterior's width
    // where the problem is close to linear, as it is here for the five resolved values.
    fit_request fit;
    fit.layers = {1, 2, 3};
    fit.fit_vb = false;
    const fit_report ls = fit_layers(truth, {}, picks, options, fit);

    for (std::size_t k = 0; k < result.parameters.size(); ++k) {
        const ensemble_parameter& p = result.parameters[k];
        const parameter_summary& s = result.summaries[k];
        const double true_value = parameter_value(truth, p.parameter);
        SCOPED_TRACE(parameter_label(p));
        std::printf("%s: truth %.4f mean %.4f p05 %.4f p95 %.4f rhat %.4f ess %.0f ls se %.5f\n",
                    parameter_label(p).c_str(), true_value, s.mean, s.p05, s.p95, s.rhat, s.ess,
                    ls.parameters[k].standard_error);
        EXPECT_LT(s.rhat, 1.05);
        EXPECT_GT(s.ess, 100.0);
        if (p.parameter.layer == 3 && p.parameter.kind == fit_parameter_kind::dz) {
            // No pick sees the last layer's thickness: its marginal is the uniform prior.
            const double width = p.upper - p.lower;
            EXPECT_NEAR(s.p05, p.lower + 0.05 * width, 0.05 * width);
            EXPECT_NEAR(s.p95, p.lower + 0.95 * width, 0.05 * width);
            continue;
        }
        EXPECT_LE(s.p05, true_value);
        EXPECT_GE(s.p95, true_value);
        const double ls_width = 2.0 * 1.645 * ls.parameters[k].standard_error;
        EXPECT_GT(s.p95 - s.p05, 0.6 * ls_width);
        EXPECT_LT(s.p95 - s.p05, 1.6 * ls_width);
    }
}

TEST(Ensemble, DepthAgainstVelocityShowsAsACorrelatedWideMarginal) {
    // Without the direct wave only the intercept of the head wave along layer 2 sees layer 1:
    // a faster layer 1 that is also thicker gives the same times.
    const misfit_options options = phase_codes();
    ensemble_request request = request_of({1}, 4 * 20000, 11);
    const ensemble_result blind =
        run_ensemble(truth, {}, closed_form_picks(false, false), options, request);
    const ensemble_result seen = run_ensemble(truth, {}, closed_form_picks(true), options, request);
    const std::size_t v = index_of(blind, 1, fit_parameter_kind::v);
    const std::size_t dz = index_of(blind, 1, fit_parameter_kind::dz);
    const std::size_t d = blind.parameters.size();
    std::printf("blind: v %.4f..%.4f dz %.4f..%.4f corr %.3f; seen: dz %.4f..%.4f\n",
                blind.summaries[v].p05, blind.summaries[v].p95, blind.summaries[dz].p05,
                blind.summaries[dz].p95, blind.correlation[v * d + dz], seen.summaries[dz].p05,
                seen.summaries[dz].p95);
    EXPECT_GT(blind.correlation[v * d + dz], 0.95);
    EXPECT_LT(blind.summaries[dz].rhat, 1.05);
    const double blind_width = blind.summaries[dz].p95 - blind.summaries[dz].p05;
    const double seen_width = seen.summaries[dz].p95 - seen.summaries[dz].p05;
    EXPECT_GT(blind_width, 5.0 * seen_width);
}

TEST(Ensemble, SameSeedSameSamplesWhateverTheThreads) {
    const std::vector<table_pick> picks = closed_form_picks(true);
    ensemble_request request = request_of({1, 2}, 4 * 1000, 3);
    request.threads = 1;
    const ensemble_result one = run_ensemble(truth, {}, picks, phase_codes(), request);
    request.threads = 4;
    const ensemble_result four = run_ensemble(truth, {}, picks, phase_codes(), request);
    request.seed = 4;
    const ensemble_result other = run_ensemble(truth, {}, picks, phase_codes(), request);
    ASSERT_EQ(one.chains.size(), 4u);
    for (std::size_t c = 0; c < 4; ++c) {
        EXPECT_EQ(one.chains[c].values, four.chains[c].values) << "chain " << c;
        EXPECT_NE(one.chains[c].values, other.chains[c].values) << "chain " << c;
    }
    EXPECT_NE(one.chains[0].values, one.chains[1].values);

    // Tempered chains too: the same states whatever the threads.
    request.temperatures = 3;
    request.evaluations = 4 * 3 * 300;
    request.threads = 1;
    const ensemble_result tempered_one = run_ensemble(truth, {}, picks, phase_codes(), request);
    request.threads = 4;
    const ensemble_result tempered_four = run_ensemble(truth, {}, picks, phase_codes(), request);
    for (std::size_t c = 0; c < 4; ++c)
        EXPECT_EQ(tempered_one.chains[c].values, tempered_four.chains[c].values) << "chain " << c;
    request.temperatures = 1;
    request.evaluations = 4 * 1000;

    // Stored with thinning: every fifth kept state of the same chains.
    request.seed = 3;
    request.max_stored_states = 4 * 100;
    const ensemble_result thinned = run_ensemble(truth, {}, picks, phase_codes(), request);
    ASSERT_EQ(thinned.thinning, 5u);
    ASSERT_EQ(thinned.common_kept, 100u);
    const std::size_t d = one.parameters.size();
    for (std::size_t c = 0; c < 4; ++c) {
        for (std::size_t i = 0; i < 100; ++i) {
            for (std::size_t k = 0; k < d; ++k)
                ASSERT_EQ(thinned.chains[c].values[i * d + k], one.chains[c].values[5 * i * d + k]);
        }
        EXPECT_EQ(thinned.chains[c].accepted, one.chains[c].accepted);
    }
}

TEST(Ensemble, AStopKeepsTheStatesSampledSoFar) {
    const std::vector<table_pick> picks = closed_form_picks(true);
    // Long chains, no burn-in, stopped at the first progress call: the stop comes long
    // before the end however loaded the machine, and every state the chains took is kept.
    ensemble_request request = request_of({1, 2}, 4 * 40000, 5);
    request.burn_in_fraction = 0.0;
    const ensemble_result full = run_ensemble(truth, {}, picks, phase_codes(), request);
    std::atomic<bool> stop{false};
    ensemble_controls controls;
    controls.stop = &stop;
    controls.progress_interval_s = 0.001;
    controls.progress = [&](const ensemble_progress&) { stop.store(true); };
    const ensemble_result part = run_ensemble(truth, {}, picks, phase_codes(), request, controls);
    ASSERT_TRUE(part.stopped);
    ASSERT_GT(part.common_kept, 0u);
    ASSERT_LT(part.common_kept, full.common_kept);
    const std::size_t d = part.parameters.size();
    for (std::size_t c = 0; c < 4; ++c) {
        const std::vector<double>& kept = part.chains[c].values;
        ASSERT_EQ(kept.size(), part.chains[c].kept * d);
        EXPECT_TRUE(std::equal(kept.begin(), kept.end(), full.chains[c].values.begin()))
            << "chain " << c << ": not the first states of the whole run";
    }
    EXPECT_TRUE(std::isfinite(part.summaries[0].mean));
    EXPECT_TRUE(ensemble_json(part)["stopped"].get<bool>());
}

TEST(Ensemble, RefusesWhatItCannotSample) {
    const std::vector<table_pick> picks = closed_form_picks(true);
    struct refusal {
        const char* what;
        ensemble_request request;
        const char* message;
    };
    std::vector<refusal> cases;
    cases.push_back({"no chain", request_of({1}, 1000, 1), "ensemble: at least one chain is needed"});
    cases.back().request.chains = 0;
    cases.push_back({"too few", request_of({1}, 12, 1),
                     "ensemble: 12 models over 4 chains leave fewer than 4 kept per chain"});
    cases.push_back({"layer", request_of({4}, 1000, 1), "fit: layer 4 is not in the model (1 to 3)"});
    cases.push_back({"bound off start", request_of({1}, 1000, 1),
                     "fit: layer 1 dz starts at 1000 m, outside its bounds 2000 m to 3000 m"});
    add_fit_constraint("bound=1.dz:2000:3000", cases.back().request.parameters);
    cases.push_back({"bound of a fixed value", request_of({1}, 1000, 1),
                     "fit: a bound names layer 2 dz, which the fit does not move"});
    add_fit_constraint("bound=2.dz:2000:3000", cases.back().request.parameters);
    cases.push_back({"all held", request_of({1}, 1000, 1), "ensemble: every value is held; nothing moves"});
    add_fit_constraint("fixed=1.dz", cases.back().request.parameters);
    add_fit_constraint("fixed=1.vt", cases.back().request.parameters);
    cases.push_back({"a fit's loss", request_of({1}, 1000, 1),
                     "ensemble: loss=, restarts= and map= apply to a fit, not to an ensemble"});
    add_fit_constraint("loss=huber", cases.back().request.parameters);
    for (const refusal& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            run_ensemble(truth, {}, picks, phase_codes(), c.request);
            ADD_FAILURE() << "accepted";
        } catch (const raykite_error& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
    }
}

// The fit's bounds and constraints are the prior's: a bound= narrows a value's range, a held
// value stays at its start, and the orders of velocity with depth the start has hold in
// every sample unless inversions are allowed.
TEST(Ensemble, TheFitsBoundsAndConstraintsAreThePrior) {
    // Layer 2's top (4.5 km/s) just above layer 1's base (4.4): the order holds at the start.
    // The picks, to 2.5 km, are all of rays turning inside layer 1 (to 3.3 km): only the
    // prior and the order bound layer 2.
    const layer_model start = reference_models::model_of({{2.0f, 4.4f, 1.0f}, {4.5f, 5.0f, 3.0f}});
    std::vector<table_pick> picks;
    misfit_options first;
    first.first_arrivals = true;
    for (int k = 1; k <= 10; ++k) picks.push_back({0.25 * k, 0.0, 0.01, 0});
    const misfit_result exact = misfit_of_model(start, {}, picks, first);
    for (std::size_t k = 0; k < picks.size(); ++k) picks[k].t_s = exact.residuals[k].computed_s;
    ensemble_request request;
    request.parameters.layers = {1, 2};
    request.evaluations = 4 * 2000;
    request.chains = 4;
    add_fit_constraint("bound=1.vt:1900:2100", request.parameters);
    add_fit_constraint("fixed=2.dz", request.parameters);
    const ensemble_result result = run_ensemble(start, {}, picks, first, request);
    ASSERT_EQ(result.parameters.size(), 5u);  // 1.vt 1.vb 1.dz 2.vt 2.vb; 2.dz held
    const std::size_t vt1 = index_of(result, 1, fit_parameter_kind::vt);
    const std::size_t vb1 = index_of(result, 1, fit_parameter_kind::vb);
    const std::size_t vt2 = index_of(result, 2, fit_parameter_kind::vt);
    EXPECT_DOUBLE_EQ(result.parameters[vt1].lower, 1.9);
    EXPECT_DOUBLE_EQ(result.parameters[vt1].upper, 2.1);
    const std::size_t d = result.parameters.size();
    bool order_tested = false;
    for (std::size_t c = 0; c < result.chains.size(); ++c) {
        const chain_samples& chain = result.chains[c];
        for (std::size_t i = 0; i < chain.kept; ++i) {
            const double* row = chain.values.data() + i * d;
            ASSERT_GE(row[vt1], 1.9);
            ASSERT_LE(row[vt1], 2.1);
            ASSERT_GE(row[vt2], row[vb1]) << "a sample breaks the order of the start";
            order_tested |= row[vt2] - row[vb1] < 0.05;
            ASSERT_EQ(sampled_model(result, c, i).dz[2], 3.0f);
        }
    }
    EXPECT_TRUE(order_tested) << "no sample came near the order's edge";
    // With inversions allowed, samples cross it.
    add_fit_constraint("inversions", request.parameters);
    const ensemble_result free = run_ensemble(start, {}, picks, first, request);
    std::size_t crossed = 0;
    for (const chain_samples& chain : free.chains) {
        for (std::size_t i = 0; i < chain.kept; ++i)
            crossed += chain.values[i * d + vt2] < chain.values[i * d + vb1] ? 1 : 0;
    }
    EXPECT_GT(crossed, 100u);
}

// Chains of independent normal draws: R-hat near 1 and ESS near the number of draws; a chain
// shifted from the others, or drifting, raises R-hat; a chain that repeats each draw ten
// times has a tenth of the ESS.
TEST(Diagnostics, SplitRhatAndEssOfKnownChains) {
    const std::size_t n = 4000;
    std::vector<std::vector<double>> chains(4, std::vector<double>(n));
    for (std::size_t c = 0; c < 4; ++c) {
        random_stream random(99, c);
        for (double& v : chains[c]) v = random.normal();
    }
    auto spans = [](const std::vector<std::vector<double>>& cs) {
        return std::vector<std::span<const double>>(cs.begin(), cs.end());
    };
    EXPECT_NEAR(split_rhat(spans(chains)), 1.0, 0.01);
    EXPECT_NEAR(effective_sample_size(spans(chains)), 4.0 * n, 0.15 * 4.0 * n);

    std::vector<std::vector<double>> shifted = chains;
    for (double& v : shifted[2]) v += 1.0;
    EXPECT_GT(split_rhat(spans(shifted)), 1.1);

    std::vector<std::vector<double>> drifting = chains;
    for (auto& chain : drifting)
        for (std::size_t i = 0; i < n; ++i) chain[i] += 3.0 * double(i) / double(n);
    EXPECT_GT(split_rhat(spans(drifting)), 1.1);

    std::vector<std::vector<double>> repeated(4, std::vector<double>(n));
    for (std::size_t c = 0; c < 4; ++c)
        for (std::size_t i = 0; i < n; ++i) repeated[c][i] = chains[c][i / 10];
    EXPECT_NEAR(effective_sample_size(spans(repeated)), 0.4 * n, 0.25 * 0.4 * n);

    EXPECT_TRUE(std::isnan(split_rhat(spans(std::vector<std::vector<double>>(4, std::vector<double>(100, 1.0))))));
    EXPECT_DOUBLE_EQ(quantile({3.0, 1.0, 2.0, 4.0}, 0.5), 2.5);
    EXPECT_DOUBLE_EQ(quantile({3.0, 1.0, 2.0, 4.0}, 0.0), 1.0);
    EXPECT_DOUBLE_EQ(quantile({3.0, 1.0, 2.0, 4.0}, 1.0), 4.0);
}

TEST(Summaries, DensityRowsFollowTheSampledModels) {
    // Every sample of layer 1 at 2 km/s over 1 km: rows above 1 km all in the 2 km/s cell,
    // and the velocity of a gradient layer read linearly.
    const layer_model gradient = reference_models::model_of({{2.0f, 4.0f, 2.0f}, {5.0f, 5.0f, 2.0f}});
    EXPECT_DOUBLE_EQ(velocity_at(gradient, 1.0), 3.0);
    EXPECT_DOUBLE_EQ(velocity_at(gradient, 2.0), 4.0);
    EXPECT_DOUBLE_EQ(velocity_at(gradient, 3.0), 5.0);
    EXPECT_TRUE(std::isnan(velocity_at(gradient, 4.5)));

    const std::vector<table_pick> picks = closed_form_picks(true);
    ensemble_request request = request_of({3}, 4 * 500, 2);
    const ensemble_result result = run_ensemble(truth, {}, picks, phase_codes(), request);
    const velocity_depth_density density = velocity_depth_density_of(result, 1000, 100, 80);
    ASSERT_EQ(density.share.size(), 100u * 80u);
    const double cell = (density.max_speed_kmps - density.min_speed_kmps) / 80;
    const int column_2 = int((2.0 - density.min_speed_kmps) / cell);
    const int row_half_km = int(0.5 / density.max_depth_km * 100);
    EXPECT_DOUBLE_EQ(density.at(row_half_km, column_2), 1.0);
    for (int row = 0; row < 100; ++row) {
        double sum = 0.0;
        for (int c = 0; c < 80; ++c) sum += density.at(row, c);
        EXPECT_NEAR(sum, 1.0, 1e-9) << "row " << row;
    }
    const marginal_density m = marginal_of(result, 0, 20);
    double integral = 0.0;
    for (double v : m.density) integral += v * (m.upper - m.lower) / 20.0;
    EXPECT_NEAR(integral, 1.0, 1e-9);
}

}  // namespace
}  // namespace raykite

namespace raykite {
namespace {

// The real crustal shot, only the mantle's velocity and thickness moving, every pick matched
// to the branch nearest in time: two mantle velocities fit, 7.77 km/s (chi2 about 2786) and
// 8.47 km/s (about 2780), with chi2 above 2900 between them at 8.0. Plain chains stay where
// they first settle; tempered chains cross and agree on the better one.
TEST(Tempering, CrossesBetweenTwoSolutionsOfTheCrustalShot) {
    const std::string path = RAYKITE_SHARED_DATA "/crustal_shot_picks.txt";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "the shared data are absent: " << path;
    const std::vector<table_pick> picks = read_pick_table(path, default_pick_uncertainty_s).picks;
    ensemble_request request;
    request.parameters.layers = {6};
    request.chains = 4;
    request.seed = 1;
    request.evaluations = 4 * 3000;
    const layer_model start = reference_models::crustal_shot_start();
    const ensemble_result plain = run_ensemble(start, {0.86, 0.0}, picks, {}, request);
    request.temperatures = 6;
    request.evaluations = 4 * 6 * 3000;
    const ensemble_result tempered = run_ensemble(start, {0.86, 0.0}, picks, {}, request);
    ASSERT_EQ(plain.parameters[0].parameter.kind, fit_parameter_kind::v);
    std::printf("plain: v rhat %.3f; tempered: v median %.4f rhat %.3f swaps %.3f best chi2 %.2f\n",
                plain.summaries[0].rhat, tempered.summaries[0].median, tempered.summaries[0].rhat,
                tempered.swap_rate, tempered.best_chi2);
    EXPECT_GT(plain.summaries[0].rhat, 1.05);
    EXPECT_LT(tempered.summaries[0].rhat, 1.05);
    EXPECT_LT(tempered.summaries[1].rhat, 1.05);
    EXPECT_GT(tempered.summaries[0].median, 8.4);
    EXPECT_LT(tempered.summaries[0].median, 8.55);
    EXPECT_LT(tempered.best_chi2, 2781.0);
    EXPECT_GT(tempered.swap_rate, 0.1);
    EXPECT_EQ(tempered.chains[0].evaluated, 6u * 3000u);
}

}  // namespace
}  // namespace raykite
