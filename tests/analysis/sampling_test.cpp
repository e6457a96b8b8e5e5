// The sampling rule of the branches: inside the offsets asked for, consecutive points are at
// most 0.25 km apart and the straight line between them is within 1 ms of the exact curve
// (checked at a quarter and three quarters of each interval's ray parameters, where the
// sampler itself never looked).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>

#include "analysis/branches.h"
#include "analysis/misfit.h"
#include "analysis/ray_family.h"
#include "bench/reference_models.h"
#include "tests/analysis/support/analysis_models.h"

namespace raykite {
namespace {

using testing::find_branch;

// The turning wave of the steep layer 2 turns back on itself at about 29.9 km (a caustic
// inside one branch) and forward again at 30.3 km.
layer_model caustic_model() {
    return reference_models::model_of(
        {{4.0f, 5.0f, 10.0f}, {5.0f, 8.0f, 4.0f}, {8.0f, 8.2f, 30.0f}});
}

struct sampling_case {
    const char* label;
    layer_model model;
    shot_geometry geometry;
    offset_range range;
};

void expect_sampling_rule(const sampling_case& c) {
    const analysis_model model = prepare_analysis_model(c.model, c.geometry);
    const std::vector<branch> branches = complete_branches(model, c.range);
    ASSERT_FALSE(branches.empty()) << c.label;
    for (const branch& b : branches) {
        const std::string name = branch_name(b.id);
        const ray_family family = ray_family_of(model, b.id).value();
        for (std::size_t k = 0; k + 1 < b.points.size(); ++k) {
            const branch_point& a = b.points[k];
            const branch_point& e = b.points[k + 1];
            if (std::max(a.x_km, e.x_km) < c.range.min_km ||
                std::min(a.x_km, e.x_km) > c.range.max_km) {
                continue;
            }
            ASSERT_LE(std::fabs(e.x_km - a.x_km), 0.25)
                << c.label << " " << name << " at " << a.x_km;
            if (family.single_p || e.x_km == a.x_km) continue;
            for (double f : {0.25, 0.75}) {
                const ray_point r = trace(family, a.p_s_per_km + f * (e.p_s_per_km - a.p_s_per_km));
                if (r.x_km < std::min(a.x_km, e.x_km) || r.x_km > std::max(a.x_km, e.x_km))
                    continue;
                const double line = a.t_s + (e.t_s - a.t_s) * (r.x_km - a.x_km) / (e.x_km - a.x_km);
                ASSERT_LE(std::fabs(r.t_s - line), 0.001)
                    << c.label << " " << name << " at " << r.x_km;
            }
        }
    }
}

TEST(Sampling, NoGapsAndLinearWithinAMillisecond) {
    const sampling_case cases[] = {
        {"SIL", reference_models::sil_crust(), {}, {0.0, 400.0}},
        {"crustal", testing::crustal_starting_model(), {}, {0.0, 240.0}},
        {"crustal, shot at 0.86 km", testing::crustal_starting_model(), {0.86, 0.0}, {0.0, 240.0}},
        {"24 layers", reference_models::reflector_stack(), {}, {0.0, 150.0}},
        {"24 layers, 20 to 60 km", reference_models::reflector_stack(), {3.0, 1.0}, {20.0, 60.0}},
        {"caustic", caustic_model(), {}, {0.0, 120.0}},
    };
    for (const sampling_case& c : cases) expect_sampling_rule(c);
}

TEST(Sampling, ABranchWithACausticHasSeveralArrivalsAtOneOffset) {
    const analysis_model model = prepare_analysis_model(caustic_model(), {});
    const std::vector<branch> branches = complete_branches(model, {0.0, 120.0});
    const branch* turn = find_branch(branches, "turn-2");
    ASSERT_NE(turn, nullptr);
    EXPECT_EQ(turn->runs.size(), 2u);
    const double x = 30.1;
    std::vector<double> exact = exact_arrivals_at(model, *turn, x);
    std::vector<arrival> interpolated = arrivals_at(*turn, x);
    ASSERT_EQ(exact.size(), 2u);
    ASSERT_EQ(interpolated.size(), 2u);
    std::sort(exact.begin(), exact.end());
    std::sort(interpolated.begin(), interpolated.end(),
              [](const arrival& a, const arrival& b) { return a.t_s < b.t_s; });
    EXPECT_GT(exact[1] - exact[0], 1e-4);
    for (std::size_t k = 0; k < 2; ++k) EXPECT_NEAR(interpolated[k].t_s, exact[k], 1e-3);
    // A pick near the later sheet is matched to it.
    const std::vector<table_pick> picks = {{x, exact[1] + 0.003, 0.01, 2}};
    std::map<int, std::vector<branch_id>> map;
    add_phase_mapping("2=turn-2", map);
    const misfit_result r = misfit_of_picks(model, picks, {map, false});
    ASSERT_TRUE(r.residuals[0].branch);
    EXPECT_NEAR(r.residuals[0].residual_s, 0.003, 1e-9);
}

TEST(Sampling, BranchesTheCrustalModelHas) {
    const analysis_model model = prepare_analysis_model(testing::crustal_starting_model(), {});
    const std::vector<branch> branches = complete_branches(model, {0.0, 240.0});
    std::set<std::string> names;
    for (const branch& b : branches) names.insert(branch_name(b.id));
    // Layer 3 (6.15 to 6.16 km/s) turns its rays; layer 4 slows with depth and has none;
    // the Moho's head wave runs along the constant layer 6; every interface reflects but
    // the one between layers 3 and 4, where the velocity is continuous.
    const std::set<std::string> expected = {"turn-1", "refl-1", "turn-2", "refl-2", "turn-3",
                                            "refl-4", "turn-5", "refl-5", "head-6"};
    EXPECT_EQ(names, expected);
    // The Pn head wave is the first arrival far out.
    const auto first = first_arrival_at(branches, 200.0);
    ASSERT_TRUE(first);
    EXPECT_EQ(branch_name(branches[first->branch_index].id), "head-6");
}

TEST(Sampling, ABranchKeepsItsNameAndColourFromOneModelToTheNext) {
    layer_model model = testing::crustal_starting_model();
    const auto before = complete_branches(prepare_analysis_model(model, {}), {0.0, 240.0});
    model.vt[5] = 6.55f;  // a faster top of the lower crust: the same waves
    const auto after = complete_branches(prepare_analysis_model(model, {}), {0.0, 240.0});
    ASSERT_EQ(before.size(), after.size());
    for (std::size_t k = 0; k < before.size(); ++k) EXPECT_EQ(before[k].id, after[k].id);
    EXPECT_LT(arrivals_at(*find_branch(after, "turn-5"), 120.0).at(0).t_s,
              arrivals_at(*find_branch(before, "turn-5"), 120.0).at(0).t_s);
    // With a lower crust that slows with depth, its turning wave goes and a head wave along
    // its top comes; the other branches keep their names.
    model.vt[5] = 6.7f;
    const auto inverted = complete_branches(prepare_analysis_model(model, {}), {0.0, 240.0});
    EXPECT_EQ(find_branch(inverted, "turn-5"), nullptr);
    ASSERT_NE(find_branch(inverted, "head-5"), nullptr);
    ASSERT_NE(find_branch(inverted, "head-6"), nullptr);
    EXPECT_EQ(colour_index(find_branch(after, "turn-5")->id), 5);
    EXPECT_EQ(colour_index(find_branch(after, "refl-5")->id), 29);
    EXPECT_EQ(colour_index(find_branch(after, "head-6")->id), 54);
    for (const char* name : {"direct", "turn-3", "refl-24", "head-2"}) {
        EXPECT_EQ(branch_name(branch_of_name(name).value()), name);
    }
    for (const char* name : {"turn-0", "turn-25", "refl-03", "head-", "Pn", "turn-3x"}) {
        EXPECT_FALSE(branch_of_name(name)) << name;
    }
}

}  // namespace
}  // namespace raykite
