// complete_branches with a scratch kept from call to call (as an ensemble's chain calls it)
// gives every model the branches a fresh call gives it, bit for bit, whatever came before:
// a deeper model, a shallower one, the same model again, one whose rays outgrow the table.
#include <gtest/gtest.h>

#include <cstring>

#include "analysis/analysis_model.h"
#include "analysis/branches.h"
#include "analysis/shared_legs.h"
#include "bench/reference_models.h"
#include "tests/analysis/support/analysis_models.h"

namespace raykite {
namespace {

// Stricter than ==: 0.0 and -0.0 differ here, and a change in the last bit fails, while NaNs of
// the same bits count as equal.
bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void expect_same_branches(const std::vector<branch>& fresh, const std::vector<branch>& reused,
                          const std::string& what) {
    // The sizes are settled first because the loops below index both lists with one counter. An
    // ASSERT leaves only this function, so the caller has to ask whether it failed.
    ASSERT_EQ(fresh.size(), reused.size()) << what;
    for (std::size_t b = 0; b < fresh.size(); ++b) {
        ASSERT_EQ(branch_name(fresh[b].id), branch_name(reused[b].id)) << what;
        ASSERT_EQ(fresh[b].points.size(), reused[b].points.size()) << what << " " << branch_name(fresh[b].id);
        for (std::size_t k = 0; k < fresh[b].points.size(); ++k) {
            const branch_point& f = fresh[b].points[k];
            const branch_point& r = reused[b].points[k];
            ASSERT_TRUE(same_bits(f.p_s_per_km, r.p_s_per_km) && same_bits(f.x_km, r.x_km) &&
                        same_bits(f.t_s, r.t_s))
                << what << " " << branch_name(fresh[b].id) << " point " << k;
        }
        // Of the runs only the number is compared, not what they hold.
        ASSERT_EQ(fresh[b].runs.size(), reused[b].runs.size()) << what;
    }
}

TEST(BranchScratch, AKeptScratchGivesEveryModelItsFreshBranchesBitForBit) {
    // The order of the rows is part of the test, since each model meets the scratch as the one
    // before left it. The crustal model comes back twice, first with a shorter range and at the
    // end with its first range again, after models of quite different layering.
    const struct {
        const char* name;
        layer_model model;
        shot_geometry geometry;
        offset_range range;
    } models[] = {
        {"crustal to 240 km", testing::crustal_starting_model(), {0.86f, 0.0f}, {0.0, 240.0}},
        {"two constant layers", reference_models::model_of({{2.0f, 2.0f, 1.0f}, {5.0f, 5.0f, 10.0f}}), {}, {0.0, 12.0}},
        {"crustal again, nearer", testing::crustal_starting_model(), {0.86f, 0.0f}, {0.0, 80.0}},
        {"the crust of the lowland", reference_models::sil_crust(), {}, {0.0, 150.0}},
        {"24 reflectors to 400 km", reference_models::reflector_stack(), {}, {0.0, 400.0}},
        {"one gradient layer", reference_models::one_gradient_layer(), {}, {0.0, 100.0}},
        {"crustal once more", testing::crustal_starting_model(), {0.86f, 0.0f}, {0.0, 240.0}},
    };
    // Must stay outside the loop: a scratch made anew for each model would only compare one fresh
    // call with another.
    shared_legs scratch;
    for (const auto& m : models) {
        const analysis_model prepared = prepare_analysis_model(m.model, m.geometry);
        // The call without a scratch is the reference. Both calls get the same prepared model and
        // range, so a difference can only come from what the scratch kept.
        expect_same_branches(complete_branches(prepared, m.range),
                             complete_branches(prepared, m.range, scratch), m.name);
        // Stops at the first model that differs, as later ones would run on the same doubtful
        // scratch.
        if (HasFatalFailure()) return;
    }
}

}  // namespace
}  // namespace raykite
