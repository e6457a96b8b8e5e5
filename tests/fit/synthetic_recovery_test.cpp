// Recoveries of known models from synthetic first arrivals. The picks come from the true
// model by a route of their own, not the analysis: each layer cut into many thin constant
// slabs, the first arrival at x the earliest of the slabs' head waves t = p x + sum 2 h
// sqrt(1/v^2 - p^2) (p = 1/v of a slab faster than all above, from its critical distance on)
// and the direct wave along the top; reflections by bisection on the ray parameter through
// the same slabs. Seeded Gaussian noise of a known uncertainty is added, several seeds per
// case; the fits start 5-10 % off in velocity and 20 % off in thickness.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "bench/reference_models.h"
#include "fit/fit_layers.h"
#include "fit/fit_parameters.h"
#include "fit/fit_report_text.h"
#include "tests/fit/support/slab_stack.h"

namespace raykite {
namespace {

// Picks of the reflection from the base of `layer`, evenly from one offset to another, with
// a phase code of their own that the fit maps to that reflection.
struct reflection_picks {
    int layer;
    double from_km;
    double to_km;
    int picks;
};

struct recovery_case {
    std::string name;
    layer_model truth;
    std::vector<int> layers;  // empty: all
    double max_offset_km;
    int picks;  // first arrivals (code 1) to max_offset_km
    double sigma_s;
    // Six consecutive noise seeds, every one of them run.
    std::vector<unsigned> seeds;
    std::vector<reflection_picks> reflections = {};
    // First arrivals at max_offset_km (k / picks)^spacing_power: above 1, denser near the
    // shot, where a thin top layer shows.
    double spacing_power = 1.0;
};

misfit_options first_arrivals() {
    misfit_options options;
    options.first_arrivals = true;
    return options;
}

// First arrivals for code 1 and the reflection of each `reflections` entry for codes 2, 3, ...
misfit_options matching_of(const recovery_case& c) {
    if (c.reflections.empty()) return first_arrivals();
    misfit_options options;
    options.first_arrival_codes = {1};
    for (std::size_t k = 0; k < c.reflections.size(); ++k) {
        add_phase_mapping(std::to_string(k + 2) + "=refl-" + std::to_string(c.reflections[k].layer),
                          options.phase_map);
    }
    return options;
}

// The picks' offsets and codes, with the times of `route` (no noise yet).
std::vector<table_pick> exact_picks(const recovery_case& c, const testing::slab_stack& route) {
    std::vector<table_pick> picks;
    for (int k = 1; k <= c.picks; ++k) {
        const double x = c.max_offset_km * std::pow(double(k) / c.picks, c.spacing_power);
        picks.push_back({x, route.first_arrival(x), c.sigma_s, 1});
    }
    for (std::size_t r = 0; r < c.reflections.size(); ++r) {
        const reflection_picks& e = c.reflections[r];
        for (int k = 0; k < e.picks; ++k) {
            const double x = e.from_km + (e.to_km - e.from_km) * k / (e.picks - 1);
            picks.push_back({x, route.reflection(x, e.layer), c.sigma_s, static_cast<int>(r + 2)});
        }
    }
    return picks;
}

// 5-10 % off in velocity with alternating signs, 20 % off in thickness.
layer_model start_of(const layer_model& truth, const std::vector<int>& layers) {
    layer_model start = truth;
    int turn = 0;
    for (int i = 1; i <= truth.nl; ++i) {
        if (!layers.empty() && std::find(layers.begin(), layers.end(), i) == layers.end()) continue;
        const double f =
            (turn % 2 == 0 ? 1.0 : -1.0) * (0.05 + 0.05 * ((turn * 7) % 5) / 4.0);
        ++turn;
        const bool constant = truth.vt[i] == truth.vb[i];
        start.vt[i] = static_cast<float>(truth.vt[i] * (1.0 + f));
        start.vb[i] = constant ? start.vt[i] : static_cast<float>(truth.vb[i] * (1.0 + f));
        start.dz[i] = static_cast<float>(truth.dz[i] * (turn % 2 == 0 ? 0.8 : 1.2));
    }
    return start;
}

TEST(SyntheticRecovery, EveryResolvedValueLiesWithinTwoAndAHalfStandardErrors) {
    const std::vector<recovery_case> cases = {
        {"one layer",
         reference_models::model_of({{1.8f, 2.4f, 0.6f}, {2.8f, 3.6f, 1.2f}, {4.0f, 4.8f, 2.0f},
                                     {5.2f, 6.0f, 4.0f}, {6.5f, 6.5f, 10.0f}}),
         {2}, 30.0, 120, 0.01, {1, 2, 3, 4, 5, 6}},
        {"three layers jointly",
         reference_models::model_of({{1.8f, 2.4f, 0.6f}, {2.8f, 3.6f, 1.2f}, {4.0f, 4.8f, 2.0f},
                                     {5.2f, 6.0f, 4.0f}, {6.5f, 6.5f, 10.0f}}),
         {2, 3, 4}, 30.0, 120, 0.01, {2, 3, 4, 5, 6, 7}},
        // First arrivals and the reflections from the base of layers 2, 4 and 5 (the crust's
        // base), 323 picks as on the crustal shot.
        {"all six layers of the crustal start model jointly", reference_models::crustal_shot_start(),
         {}, 230.0, 97, 0.025, {3, 4, 5, 6, 7, 8},
         {{2, 5.0, 30.0, 38}, {4, 100.0, 180.0, 58}, {5, 80.0, 230.0, 130}},
         2.0},
        {"a thin slow top over a fast refractor, in metres",
         reference_models::model_of({{0.25f, 0.30f, 0.003f}, {1.5f, 1.6f, 0.009f},
                                     {4.0f, 4.0f, 0.05f}}),
         {}, 0.06, 120, 0.0004, {4, 5, 6, 7, 8, 9}},
        {"a low-velocity layer",
         reference_models::model_of({{3.0f, 3.6f, 1.0f}, {2.6f, 2.6f, 0.8f}, {5.0f, 5.0f, 2.0f},
                                     {6.5f, 6.5f, 10.0f}}),
         {}, 40.0, 160, 0.01, {5, 6, 7, 8, 9, 10}},
    };
    std::printf("%-50s %4s %6s %9s %9s %8s %8s %6s %s\n", "case", "seed", "params", "chi2/n",
                "from true", "worst", "from true", "rounds", "stop");
    for (const recovery_case& c : cases) {
        SCOPED_TRACE(c.name);
        const testing::slab_stack route(c.truth, 4000);
        const misfit_options options = matching_of(c);
        const std::vector<table_pick> exact = exact_picks(c, route);
        // The two routes agree far inside the noise.
        const misfit_result analysed = misfit_of_model(c.truth, {}, exact, options);
        double worst_route = 0.0;
        for (std::size_t k = 0; k < exact.size(); ++k) {
            EXPECT_TRUE(analysed.residuals[k].branch) << "code " << exact[k].code << " at " << exact[k].x_km;
            worst_route = std::max(worst_route, std::fabs(analysed.residuals[k].residual_s));
        }
        EXPECT_LT(worst_route, 0.1 * c.sigma_s);
        fit_request request;
        request.layers = c.layers;
        request.all_layers = c.layers.empty();
        const layer_model start = start_of(c.truth, c.layers);
        for (const unsigned seed : c.seeds) {
            SCOPED_TRACE("seed " + std::to_string(seed));
            std::vector<table_pick> picks = exact;
            std::mt19937 random(seed);
            std::normal_distribution<double> noise(0.0, c.sigma_s);
            for (table_pick& pick : picks) pick.t_s += noise(random);
            const fit_report r = fit_layers(start, {}, picks, options, request);
            // The minimum around the truth, as the same fit finds it from there.
            const fit_report from_truth = fit_layers(c.truth, {}, picks, options, request);
            const double chi2_per_pick = r.after.overall.chi2_per_pick;
            const auto worst_error = [&](const fit_report& report) {
                double worst = 0.0;
                for (const fit_parameter_change& p : report.parameters) {
                    if (p.held) continue;
                    const double truth = parameter_value(c.truth, free_parameter{p.layer, p.kind});
                    worst = std::max(worst, std::fabs(p.end - truth) / p.standard_error);
                }
                return worst;
            };
            // Standard errors are judged where no fitter could do better: not where the
            // minimum around the truth itself lies beyond 2.5 of them (with 7-16 values the
            // largest passes 2.5 in about one draw of noise in ten), nor where the fit found a
            // model the picks prefer to that minimum (the six layers' picks of some draws have
            // one with layer 1 about 5.3 km/s over 0.4 km).
            const double worst_from_truth = worst_error(from_truth);
            const bool preferred_elsewhere = r.chi2_after < from_truth.chi2_after - 0.5;
            const bool judged_in_errors = worst_from_truth <= 2.5 && !preferred_elsewhere;
            int fitted = 0;
            for (const fit_parameter_change& p : r.parameters) {
                if (p.held) continue;
                ++fitted;
                const double truth = parameter_value(c.truth, free_parameter{p.layer, p.kind});
                const double sigmas = std::fabs(p.end - truth) / p.standard_error;
                if (judged_in_errors) {
                    EXPECT_LE(sigmas, 2.5) << "layer " << p.layer << " " << parameter_name(p.kind)
                                           << ": start " << p.start << " end " << p.end
                                           << " true " << truth << " se " << p.standard_error;
                }
            }
            std::printf("%-50s %4u %6d %9.3f %9.3f %8.2f %8.2f %6d %s%s\n", c.name.c_str(), seed,
                        fitted, chi2_per_pick, from_truth.after.overall.chi2_per_pick,
                        worst_error(r), worst_from_truth, r.rounds, r.stop_reason.c_str(),
                        judged_in_errors ? "" : " (errors not judged)");
            EXPECT_GT(fitted, 0);
            EXPECT_EQ(r.after.matched, picks.size());
            EXPECT_GT(chi2_per_pick, 0.6);
            EXPECT_LT(chi2_per_pick, 1.5);
            // Not a worse basin than the truth's: a chi2 above it by more than 2 is a
            // significantly worse model, however good its chi2/n looks.
            EXPECT_LE(r.chi2_after, from_truth.chi2_after + 2.0);
            // Converged, not stopped short ("no better model") nor on a changing matching.
            EXPECT_TRUE(r.stop == fit_stop::converged || r.stop == fit_stop::bound) << r.stop_reason;
            if (HasFailure()) std::printf("%s", fit_report_table(r).c_str());
        }
    }
}

}  // namespace
}  // namespace raykite
