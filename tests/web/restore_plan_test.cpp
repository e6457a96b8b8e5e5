// The restore plan, carried out with raykite's own reading of each field and its arithmetic
// of the edits (value times 0.001, a step added or taken away), gives back the earlier
// values exactly, also those no field holds; what it cannot give it says.
#include "web/restore_plan.h"

#include <gtest/gtest.h>

#include <cmath>

#include "exchange/fixed_field.h"

namespace raykite::web {
namespace {

constexpr float m2km = 0.001f;

float read_km(const std::string& text, int width) {
    float value = 0.0f;
    EXPECT_TRUE(read_real_field(text, width, 1, value)) << text;
    return value * m2km;
}

// The commands as raykite's edits carry them out on layer 1.
layer_model carried_out(const restore_plan& plan, layer_model m, float dv, float dz_step) {
    for (const planned_command& c : plan.commands) {
        if (c.name == "vtop") m.vt[1] = read_km(c.value, 7);
        if (c.name == "vbot") m.vb[1] = read_km(c.value, 7);
        if (c.name == "thickness") m.dz[1] = read_km(c.value, 5);
        if (c.name == "vstep") dv = read_km(c.value, 5);
        if (c.name == "thickness-step") dz_step = static_cast<float>(std::stol(c.value)) * m2km;
        if (c.name == "vtop-up") m.vt[1] = m.vt[1] + dv;
        if (c.name == "vtop-down") m.vt[1] = m.vt[1] - dv;
        if (c.name == "vbot-up") m.vb[1] = m.vb[1] + dv;
        if (c.name == "vbot-down") m.vb[1] = m.vb[1] - dv;
        if (c.name == "thicker") m.dz[1] = m.dz[1] + dz_step;
        if (c.name == "thinner") m.dz[1] = m.dz[1] - dz_step;
    }
    return m;
}

TEST(RestorePlan, EarlierValuesComeBackExactlyThroughFieldsOrSteps) {
    live_state now;
    now.model.nl = 1;
    now.model.vt[1] = 2.0f;
    now.model.vb[1] = 2.5f;
    now.model.dz[1] = 1.0f;
    now.current_layer = 1;
    now.steps.vincrement_kmps = 100 * m2km;
    now.steps.thickness_increment_km = 100 * m2km;
    // 3.0 km and 3 km/s: no field text times 0.001 gives them; 3.1499999 and 3.499965 come
    // from steps and the factor; 10.234 km needs six characters.
    for (const float dz : {0.5f, 3.0f, 12.0f, 10.234f, 2.999f}) {
        for (const float v : {2.3f, 3.0f, 3.1499999f, 2.6333333f, 3.499965f}) {
            SCOPED_TRACE(std::to_string(dz) + " km, " + std::to_string(v) + " km/s");
            layer_model target = now.model;
            target.vt[1] = v;
            target.vb[1] = v + 0.5f;
            target.dz[1] = dz;
            const restore_plan plan = plan_restore(now, target, 1);
            EXPECT_TRUE(plan.inexact.empty()) << plan.inexact.front();
            const layer_model back = carried_out(plan, now.model, now.steps.vincrement_kmps,
                                                 now.steps.thickness_increment_km);
            EXPECT_EQ(back.vt[1], target.vt[1]);
            EXPECT_EQ(back.vb[1], target.vb[1]);
            EXPECT_EQ(back.dz[1], target.dz[1]);
            EXPECT_TRUE(model_differences(back, target).empty());
        }
    }
}

TEST(RestorePlan, SaysWhatItCannotGiveBack) {
    live_state now;
    now.model.nl = 2;
    now.current_layer = 1;
    layer_model fewer = now.model;
    fewer.nl = 1;
    const restore_plan plan = plan_restore(now, fewer, 1);
    EXPECT_TRUE(plan.commands.empty());
    ASSERT_EQ(plan.inexact.size(), 1u);
    EXPECT_NE(plan.inexact[0].find("no command adds or removes layers"), std::string::npos);

    layer_model a = now.model;
    layer_model b = now.model;
    b.vt[2] = 1.5f;
    const std::vector<std::string> lines = model_differences(a, b);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "layer 2 vt_kmps 0, not 1.5");
}

}  // namespace
}  // namespace raykite::web
