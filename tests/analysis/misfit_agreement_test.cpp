// The misfit solves each pick's arrivals from the closed forms; the curves are drawn from the
// sampled branches. On a table of models and picks the two agree: every pick is matched to
// the same branch (or to none) and its computed time lies within the sampled branches'
// interpolation error; and the solved times are those of rays solved by bisection to
// round-off; on random models too.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <random>

#include "analysis/branches.h"
#include "analysis/misfit.h"
#include "bench/reference_models.h"
#include "picks/pick_table.h"
#include "tests/analysis/support/analysis_models.h"

namespace raykite {
namespace {

using reference_models::model_of;

// Where two ways of timing a pick may differ: the cubic between samples of the branches.
constexpr double sampled_time_error_s = 5e-7;

struct sampled_match {
    std::optional<branch_id> branch;
    double t_s = 0.0;
};

// The matching rule on the sampled branches: of the candidates' arrivals at the pick's
// offset the nearest in time (or the earliest), the first in branch order on a tie.
sampled_match match_on_samples(const std::vector<branch>& branches, const table_pick& pick,
                               const misfit_options& options) {
    const double x = std::fabs(pick.x_km);
    const auto mapped = options.phase_map.find(pick.code);
    const bool earliest = options.first_arrivals ||
                          (mapped == options.phase_map.end() && options.first_arrival_codes.contains(pick.code));
    sampled_match best;
    for (const branch& b : branches) {
        if (!options.first_arrivals && mapped != options.phase_map.end() &&
            std::find(mapped->second.begin(), mapped->second.end(), b.id) == mapped->second.end()) {
            continue;
        }
        const std::optional<arrival> a = earliest ? earliest_arrival(b, x) : nearest_arrival(b, x, pick.t_s);
        if (!a) continue;
        const bool better = !best.branch || (earliest ? a->t_s < best.t_s
                                                      : std::fabs(pick.t_s - a->t_s) < std::fabs(pick.t_s - best.t_s));
        if (better) best = {b.id, a->t_s};
    }
    return best;
}

misfit_options crustal_phases() {
    misfit_options options;
    for (const char* mapping : reference_models::crustal_shot_phases)
        add_phase_mapping(mapping, options.phase_map);
    return options;
}

std::vector<table_pick> crustal_picks() {
    return read_pick_table(RAYKITE_SHARED_DATA "/crustal_shot_picks.txt", default_pick_uncertainty_s).picks;
}

// Picks every 0.37 km out to max_km on both sides of the shot, each off the model's first
// arrival by a few tens of milliseconds, so that the nearest branch varies from pick to pick.
std::vector<table_pick> picks_along(const layer_model& model, shot_geometry geometry, double max_km) {
    const analysis_model prepared = prepare_analysis_model(model, geometry);
    const std::vector<branch> branches = complete_branches(prepared, {0.0, max_km});
    std::vector<table_pick> picks;
    int k = 0;
    for (double x = 0.2; x <= max_km; x += 0.37, ++k) {
        const std::optional<first_arrival> first = first_arrival_at(branches, x);
        if (!first) continue;
        const double shift = 0.04 * std::sin(0.7 * k) + 0.3 * ((k % 5) == 0);
        picks.push_back({(k % 2 ? -x : x), first->at.t_s + shift, 0.03, 1 + k % 3});
    }
    return picks;
}

// The crustal start with every value moved by up to `fraction` of itself, as a chain moves it.
layer_model moved(const layer_model& start, double fraction, unsigned seed) {
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> u(-fraction, fraction);
    layer_model m = start;
    for (int i = 1; i <= m.nl; ++i) {
        m.vt[i] = float(m.vt[i] * (1.0 + u(random)));
        m.vb[i] = float(m.vb[i] * (1.0 + u(random)));
        m.dz[i] = float(m.dz[i] * (1.0 + u(random)));
    }
    return m;
}

struct agreement_case {
    std::string label;
    layer_model model;
    shot_geometry geometry;
    std::vector<table_pick> picks;
    misfit_options options;
    const char* shown = nullptr;  // a branch some pick must be matched to
};

std::vector<agreement_case> cases() {
    std::vector<agreement_case> out;
    const layer_model crustal = testing::crustal_starting_model();
    const std::vector<table_pick> field = crustal_picks();
    misfit_options first;
    first.first_arrivals = true;
    out.push_back({"crustal picks, phase map", crustal, {0.86, 0.0}, field, crustal_phases(), "head-6"});
    out.push_back({"crustal picks, nearest branch", crustal, {0.86, 0.0}, field, {}});
    out.push_back({"crustal picks, first arrivals", crustal, {0.86, 0.0}, field, first});
    for (unsigned s = 1; s <= 24; ++s) {
        out.push_back({"crustal picks, phase map, moved 8 % #" + std::to_string(s), moved(crustal, 0.08, s),
                       {0.86, 0.0}, field, crustal_phases()});
    }
    // A gradient layer on a slower one: its base's head wave runs into the shadow below.
    const layer_model shadow = model_of({{4.0f, 5.0f, 5.0f}, {5.0f, 6.2f, 5.0f}, {5.5f, 5.5f, 6.0f},
                                         {6.5f, 7.0f, 10.0f}, {8.0f, 8.0f, 20.0f}});
    misfit_options shadow_map;
    add_phase_mapping("2=head-2,turn-4", shadow_map.phase_map);
    out.push_back({"shadow zone, phase map", shadow, {}, picks_along(shadow, {}, 150.0), shadow_map, "head-2"});
    out.push_back({"shadow zone, first arrivals", shadow, {}, picks_along(shadow, {}, 150.0), first});
    // A caustic: two sheets of turn-2 over 25 to 35 km.
    const layer_model caustic = model_of({{4.0f, 5.0f, 10.0f}, {5.0f, 8.0f, 4.0f}, {8.0f, 8.2f, 30.0f}});
    out.push_back({"caustic, nearest branch", caustic, {}, picks_along(caustic, {}, 120.0), {}, "turn-2"});
    out.push_back({"caustic, first arrivals", caustic, {}, picks_along(caustic, {}, 120.0), first});
    out.push_back({"lowland crust, nearest branch", reference_models::sil_crust(), {},
                   picks_along(reference_models::sil_crust(), {}, 150.0), {}});
    out.push_back({"24 reflectors, buried shot", reference_models::reflector_stack(), {3.0, 1.0},
                   picks_along(reference_models::reflector_stack(), {3.0, 1.0}, 120.0), {}});
    return out;
}

// A case's model, its sampled branches over the picks' offsets and the solved misfit.
struct solved_case {
    explicit solved_case(const agreement_case& c)
        : prepared(prepare_analysis_model(c.model, c.geometry)),
          branches(complete_branches(prepared, {0.0, widest_km(c.picks)})),
          solved(misfit_of_picks(prepared, c.picks, c.options)) {}
    static double widest_km(const std::vector<table_pick>& picks) {
        double max_km = 0.0;
        for (const table_pick& p : picks) max_km = std::max(max_km, std::fabs(p.x_km));
        return max_km;
    }
    analysis_model prepared;
    std::vector<branch> branches;
    misfit_result solved;
};

TEST(MisfitAgreement, SolvedArrivalsMatchTheSampledBranchesPickForPick) {
    ASSERT_TRUE(std::filesystem::exists(RAYKITE_SHARED_DATA "/crustal_shot_picks.txt"));
    for (const agreement_case& c : cases()) {
        const solved_case s_case(c);
        const std::vector<branch>& branches = s_case.branches;
        const misfit_result& solved = s_case.solved;
        ASSERT_EQ(solved.residuals.size(), c.picks.size()) << c.label;
        std::size_t matched = 0;
        double chi2_solved = 0.0, chi2_sampled = 0.0, worst_s = 0.0;
        for (std::size_t j = 0; j < c.picks.size(); ++j) {
            const sampled_match s = match_on_samples(branches, c.picks[j], c.options);
            const pick_residual& r = solved.residuals[j];
            ASSERT_EQ(r.branch.has_value(), s.branch.has_value()) << c.label << ", pick " << j;
            if (!s.branch) continue;
            ++matched;
            EXPECT_EQ(branch_name(*r.branch), branch_name(*s.branch)) << c.label << ", pick " << j;
            EXPECT_NEAR(r.computed_s, s.t_s, sampled_time_error_s) << c.label << ", pick " << j;
            worst_s = std::max(worst_s, std::fabs(r.computed_s - s.t_s));
            const double u = c.picks[j].uncertainty_s;
            chi2_solved += std::pow((c.picks[j].t_s - r.computed_s) / u, 2);
            chi2_sampled += std::pow((c.picks[j].t_s - s.t_s) / u, 2);
        }
        EXPECT_EQ(solved.matched, matched) << c.label;
        if (c.shown) {
            EXPECT_TRUE(std::any_of(solved.branches.begin(), solved.branches.end(),
                                    [&](const branch_misfit& b) { return branch_name(b.branch) == c.shown; }))
                << c.label << ": no pick on " << c.shown;
        }
        EXPECT_GT(matched, c.picks.size() / 2) << c.label;
        EXPECT_NEAR(chi2_solved, chi2_sampled, 1e-4 * (1.0 + chi2_sampled)) << c.label;
        std::printf("%-45s %4zu picks %4zu matched  largest |dt| %.2e s  chi2 %.6f / %.6f\n",
                    c.label.c_str(), c.picks.size(), matched, worst_s, chi2_solved, chi2_sampled);
    }
}

TEST(MisfitAgreement, SolvedTimesAreThoseOfRaysSolvedToRoundOff) {
    for (const agreement_case& c : cases()) {
        const solved_case s_case(c);
        const std::vector<branch>& branches = s_case.branches;
        const misfit_result& solved = s_case.solved;
        for (std::size_t j = 0; j < c.picks.size(); ++j) {
            const pick_residual& r = solved.residuals[j];
            if (!r.branch) continue;
            const auto b = std::find_if(branches.begin(), branches.end(),
                                        [&](const branch& candidate) { return candidate.id == *r.branch; });
            ASSERT_NE(b, branches.end()) << c.label;
            const std::vector<double> exact =
                exact_arrivals_at(s_case.prepared, *b, std::fabs(c.picks[j].x_km));
            double nearest = std::numeric_limits<double>::infinity();
            for (double t : exact) nearest = std::min(nearest, std::fabs(t - r.computed_s));
            EXPECT_LE(nearest, 1e-9) << c.label << ", pick " << j << " on " << branch_name(*r.branch);
        }
    }
}

// Uniform in [0, 1) from the raw 64-bit stream, the same with every standard library.
double uniform(std::mt19937_64& random) { return double(random() >> 11) * 0x1.0p-53; }

// 2 to 8 layers of random velocities, gradients (up, down or none), jumps (up or down: low-
// velocity layers) and thicknesses, a shot at the surface or buried in the first layer.
layer_model random_model(std::mt19937_64& random) {
    layer_model model;
    model.nl = 2 + int(uniform(random) * 7);
    float v = float(1.5 + 3.0 * uniform(random));
    for (int i = 1; i <= model.nl; ++i) {
        model.vt[i] = v;
        const double kind = uniform(random);
        model.vb[i] = kind < 0.3    ? v
                      : kind < 0.45 ? float(v * (0.9 + 0.1 * uniform(random)))
                                    : float(v * (1.0 + 0.4 * uniform(random)));
        model.dz[i] = float(0.2 + 8.0 * uniform(random));
        v = float(std::max(0.8, model.vb[i] * (uniform(random) < 0.2 ? 0.85 : 1.0 + 0.3 * uniform(random))));
    }
    model.vt[model.nl + 1] = -1.0f;
    return model;
}

TEST(MisfitAgreement, RandomModelsMatchEveryPickAsTheSampledBranchesDo) {
    std::mt19937_64 random(99);
    std::size_t picks_seen = 0;
    for (int m = 0; m < 300; ++m) {
        const layer_model model = random_model(random);
        const double depth_km = uniform(random) < 0.5 ? 0.0 : 0.9 * model.dz[1] * uniform(random);
        const analysis_model prepared = prepare_analysis_model(model, {depth_km, 0.0});
        const double max_km = 20.0 + 150.0 * uniform(random);
        const std::vector<branch> branches = complete_branches(prepared, {0.0, max_km});
        // Picks at uneven offsets, off the first arrival by -60 to +140 ms.
        std::vector<table_pick> picks;
        for (double x = 0.1; x <= max_km; x += 0.1 + 0.6 * uniform(random)) {
            const std::optional<first_arrival> first = first_arrival_at(branches, x);
            picks.push_back({x, (first ? first->at.t_s : x / 5.0) + 0.2 * (uniform(random) - 0.3), 0.02, 1});
        }
        misfit_options first;
        first.first_arrivals = true;
        for (const misfit_options& options : {misfit_options{}, first}) {
            const misfit_result solved = misfit_of_picks(prepared, picks, options);
            for (std::size_t j = 0; j < picks.size(); ++j) {
                const sampled_match s = match_on_samples(branches, picks[j], options);
                const pick_residual& r = solved.residuals[j];
                const std::string where = "model " + std::to_string(m) + ", pick at " + std::to_string(picks[j].x_km) + " km";
                ASSERT_EQ(r.branch.has_value(), s.branch.has_value()) << where;
                if (!s.branch) continue;
                ++picks_seen;
                ASSERT_EQ(branch_name(*r.branch), branch_name(*s.branch)) << where;
                // Within the sampled branches' promise; where they differ by more than their
                // usual error, the solved time is the exact one.
                ASSERT_NEAR(r.computed_s, s.t_s, 5e-4) << where;
                if (std::fabs(r.computed_s - s.t_s) > 1e-7 || j % 16 == 0) {
                    const auto b = std::find_if(branches.begin(), branches.end(),
                                                [&](const branch& candidate) { return candidate.id == *r.branch; });
                    double nearest = std::numeric_limits<double>::infinity();
                    for (double t : exact_arrivals_at(prepared, *b, picks[j].x_km))
                        nearest = std::min(nearest, std::fabs(t - r.computed_s));
                    ASSERT_LE(nearest, 1e-9) << where << " on " << branch_name(*r.branch);
                }
            }
        }
    }
    EXPECT_GT(picks_seen, 100000u);
}

}  // namespace
}  // namespace raykite
