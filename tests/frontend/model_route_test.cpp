// Routes from one model to another through raykite's commands, checked by carrying the
// commands out as raykite does: the value read from its field with the one field reader,
// times 0.001 in single precision; thicker adds the whole-metre step.
#include "frontend/model_route.h"
#include "frontend/route_posting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "bench/reference_models.h"
#include "core/raykite_error.h"
#include "exchange/fixed_field.h"

namespace raykite {
namespace {

// What the commands act on: the model, the layer selected, counted from 1, and the two step sizes.
// A test must start it with the same layer and steps it hands to the planner, or the route is
// replayed from a different state.
struct session {
    layer_model model;
    int layer = 1;
    float step_km = 0.1f;
    float vstep_kmps = 0.1f;
};

// Checks that the text is readable and also fits the field's width. A failure is recorded but does
// not stop the replay, so later mismatches may only be its consequence.
float field_value(const std::string& text, int width) {
    float value = 0.0f;
    EXPECT_TRUE(read_real_field(text, width, 1, value)) << text;
    EXPECT_LE(text.size(), static_cast<std::size_t>(width)) << text;
    return value;
}

// The product has to stay in single precision. The tests compare the result bit for bit with the
// planner's, and a product taken in double could round to a neighbouring float.
float field_km(const std::string& text, int width) { return field_value(text, width) * 0.001f; }

// Applies one command to the session. Value commands act on the layer selected last, so the
// commands must be replayed in the route's order. Velocities are read from seven characters,
// thicknesses and step sizes from five.
void carry_out(session& s, const route_command& c) {
    const std::string name(command_of(c.command).name);
    if (name == "layer") {
        s.layer = std::stoi(c.value);
    } else if (name == "vtop") {
        s.model.vt[s.layer] = field_km(c.value, 7);
    } else if (name == "vbot") {
        s.model.vb[s.layer] = field_km(c.value, 7);
    } else if (name == "thickness") {
        s.model.dz[s.layer] = field_km(c.value, 5);
    } else if (name == "thickness-step") {
        const float metres = field_value(c.value, 5);
        // The conversion to int below drops any fraction, so a step of 12.5 m would act as 12 m.
        // The route must therefore ask for whole metres only.
        EXPECT_EQ(metres, std::floor(metres)) << c.value;
        s.step_km = static_cast<float>(static_cast<int>(metres)) * 0.001f;
    } else if (name == "thicker") {
        // Each step is a separate float addition with its own rounding. Adding the step four times
        // need not equal adding four times the step, so repeated commands must not be merged into
        // one sum.
        s.model.dz[s.layer] = s.model.dz[s.layer] + s.step_km;
    } else if (name == "thinner") {
        s.model.dz[s.layer] = s.model.dz[s.layer] - s.step_km;
    } else if (name == "vstep") {
        s.vstep_kmps = field_km(c.value, 5);
    } else if (name == "vtop-up" || name == "vtop-down") {
        const float dv = name == "vtop-up" ? s.vstep_kmps : -s.vstep_kmps;
        s.model.vt[s.layer] = s.model.vt[s.layer] + dv;
    } else if (name == "vbot-up" || name == "vbot-down") {
        const float dv = name == "vbot-up" ? s.vstep_kmps : -s.vstep_kmps;
        s.model.vb[s.layer] = s.model.vb[s.layer] + dv;
    } else {
        // A command this replay does not know fails the test instead of being skipped, which would
        // leave the session's model silently wrong.
        ADD_FAILURE() << "unexpected command " << name;
    }
}

// Joins the commands for failure messages and for the exact comparison in the test of several
// layers. Each command is followed by "; ", the last one too.
std::string listing(const std::vector<route_command>& commands) {
    std::string text;
    for (const route_command& c : commands)
        text += command_line(c) + "; ";
    return text;
}

struct route_case {
    std::string name;
    int layer;        // of the target value
    char param;       // 't', 'b' or 'z'
    float wanted;     // km/s or km
    float tolerance;  // of the value reached
    std::vector<std::string> command_names;
};

TEST(ModelRoute, ReachesEachValueAsNearAsItsFieldAllows) {
    const layer_model from = reference_models::model_of(
        {{4.36f, 4.39f, 0.09f}, {5.57f, 6.00f, 3.33f}, {6.15f, 6.16f, 9.72f}});
    // The tolerances follow from the field widths. For 9.6046 km, or 9604.6 m, four digits and a
    // point fill the five characters, so the nearest text is 9605 m, 0.4 m off and inside the
    // 0.0005 km allowed. Thicknesses of 10 km and more are reached by a first thickness and
    // repeated steps; the last thickness-step puts the session's step back.
    const std::vector<route_case> cases = {
        {"a tenth of a m/s, to the float's last place", 2, 't', 5.7661f, 5e-7f, {"layer", "vtop"}},
        {"between the field's decimals", 2, 'b', 5.771234f, 5e-6f, {"layer", "vbot"}},
        {"the current layer needs no layer command", 1, 't', 4.2211f, 5e-7f, {"vtop"}},
        {"a thin layer to a tenth of a metre", 1, 'z', 0.5511f, 0.0f, {"thickness"}},
        {"thousands of metres to the metre", 3, 'z', 9.6046f, 0.0005f, {"layer", "thickness"}},
        {"beyond the field: the step commands",
         3,
         'z',
         13.1503f,
         0.0001f,
         {"layer", "thickness", "thickness-step", "thicker", "thicker", "thickness-step"}},
        {"far beyond: several steps",
         3,
         'z',
         31.25f,
         0.0001f,
         {"layer", "thickness", "thickness-step", "thicker", "thicker", "thicker", "thicker",
          "thickness-step"}},
        {"the value it holds already", 2, 'z', 3.33f, 0.0f, {}},
    };
    for (const route_case& c : cases) {
        SCOPED_TRACE(c.name);
        layer_model to = from;
        // The reference points into the target model, so assigning through it changes just one
        // value. The expected command names then describe the route to that value alone.
        float& target = c.param == 't'   ? to.vt[c.layer]
                        : c.param == 'b' ? to.vb[c.layer]
                                         : to.dz[c.layer];
        target = c.wanted;
        const model_route route = plan_model_route(from, 1, 0.1f, to);
        std::vector<std::string> names;
        for (const route_command& command : route.commands)
            names.emplace_back(command_of(command.command).name);
        EXPECT_EQ(names, c.command_names) << listing(route.commands);

        session s{from, 1, 0.1f};
        for (const route_command& command : route.commands) carry_out(s, command);
        // Compares all layers, not just the changed one, so a command posted to the wrong layer
        // shows up here. Equality is exact because the planner has to predict the very floats the
        // commands produce.
        for (int i = 1; i <= from.nl; ++i) {
            EXPECT_EQ(s.model.vt[i], route.reached.vt[i]) << "layer " << i;
            EXPECT_EQ(s.model.vb[i], route.reached.vb[i]) << "layer " << i;
            EXPECT_EQ(s.model.dz[i], route.reached.dz[i]) << "layer " << i;
        }
        EXPECT_EQ(s.layer, route.current_layer);
        EXPECT_EQ(s.step_km, 0.1f) << "the session's step is set back";
        const float reached = c.param == 't'   ? s.model.vt[c.layer]
                              : c.param == 'b' ? s.model.vb[c.layer]
                                               : s.model.dz[c.layer];
        EXPECT_LE(std::fabs(reached - c.wanted), c.tolerance) << listing(route.commands);
        // A miss is reported exactly when the float reached differs from the one wanted, even if
        // the difference is within tolerance. The 9.6046 km case, reached as 9.605, passes the
        // tolerance and must still list a miss.
        EXPECT_EQ(route.misses.empty(), reached == c.wanted);
    }
}

TEST(ModelRoute, ChangesSeveralLayersInOrder) {
    const layer_model from = reference_models::model_of({{2.0f, 3.0f, 1.0f}, {4.0f, 5.0f, 3.0f}});
    const layer_model to = reference_models::model_of({{2.1f, 3.0f, 1.2f}, {4.2f, 4.9f, 3.0f}});
    // The session starts on layer 2, yet layer 1 is changed first, so both layer commands are
    // needed. Values that are equal in both models, such as vb of layer 1 and dz of layer 2, get
    // no command.
    const model_route route = plan_model_route(from, 2, 0.05f, to);
    EXPECT_EQ(listing(route.commands),
              "layer 1; vtop 2100.0; thickness 1200.; layer 2; vtop 4200.0; vbot 4900.0; ");
    EXPECT_EQ(route.current_layer, 2);
}

// The exact route gives back earlier values bit for bit, also those no field holds: 3.0 km
// and 3 km/s, which no field text times 0.001 gives; 3.1499999 and 3.499965 km/s, which come
// from steps and the factor; 10.234 km, which needs six characters.
TEST(ModelRoute, ExactRouteGivesBackEarlierValuesThroughFieldsOrSteps) {
    const layer_model from = reference_models::model_of({{2.0f, 2.5f, 1.0f}, {4.0f, 5.0f, 3.0f}});
    // 3.32999992 km, the float nearest 3.33 as a model file holds it, only from far off.
    for (const float dz : {0.5f, 3.0f, 12.0f, 10.234f, 2.999f, 3.32999992f}) {
        for (const float v : {2.3f, 3.0f, 3.1499999f, 2.6333333f, 3.499965f}) {
            SCOPED_TRACE(std::to_string(dz) + " km, " + std::to_string(v) + " km/s");
            layer_model to = from;
            to.vt[1] = v;
            // The sum is rounded to a float of its own, which gives the bottom velocity a second
            // value to be met exactly.
            to.vb[1] = v + 0.5f;
            to.dz[1] = dz;
            // The first 2 is the layer current at the start, the last 2 the layer to end on. Only
            // layer 1 changes, so the route has to leave layer 2 and come back to it. The braces
            // hold the thickness and velocity steps in force, both of which must be restored.
            const model_route route = plan_exact_model_route(from, 2, {0.1f, 0.1f}, to, 2);
            EXPECT_TRUE(route.misses.empty()) << listing(route.commands);
            session s{from, 2, 0.1f, 0.1f};
            for (const route_command& command : route.commands) carry_out(s, command);
            EXPECT_EQ(s.model.vt[1], to.vt[1]) << listing(route.commands);
            EXPECT_EQ(s.model.vb[1], to.vb[1]) << listing(route.commands);
            EXPECT_EQ(s.model.dz[1], to.dz[1]) << listing(route.commands);
            // Covers layer 2 as well, which the three checks above do not look at.
            EXPECT_TRUE(model_differences(s.model, to).empty());
            EXPECT_EQ(s.layer, 2) << "the route ends on the layer asked for";
            EXPECT_EQ(s.step_km, 0.1f) << "the session's thickness step is set back";
            EXPECT_EQ(s.vstep_kmps, 0.1f) << "the session's velocity step is set back";
        }
    }
}

TEST(ModelRoute, DifferencesNameTheLayerAndValue) {
    const layer_model a = reference_models::model_of({{2.0f, 3.0f, 1.0f}, {0.0f, 5.0f, 3.0f}});
    layer_model b = a;
    b.vt[2] = 1.5f;
    const std::vector<std::string> lines = model_differences(a, b);
    ASSERT_EQ(lines.size(), 1u);
    // The first model's value comes first and the second's after "not", so swapping the arguments
    // changes the text.
    EXPECT_EQ(lines[0], "layer 2 vt_kmps 0, not 1.5");
    EXPECT_EQ(model_differences(a, reference_models::model_of({{2.0f, 3.0f, 1.0f}})),
              std::vector<std::string>{"2 layers, not 1"});
}

TEST(ModelRoute, RefusesWhatNoCommandCanPost) {
    const layer_model from = reference_models::model_of({{2.0f, 3.0f, 1.0f}, {4.0f, 5.0f, 3.0f}});
    // None of the commands replayed above adds or removes a layer, so a target with another number
    // of layers cannot be reached.
    layer_model fewer = reference_models::model_of({{2.0f, 3.0f, 1.0f}});
    EXPECT_THROW(plan_model_route(from, 1, 0.1f, fewer), raykite_error);
    // This target and the next are copies of the start with a single value changed, so the refusal
    // can only come from that value.
    layer_model negative = from;
    negative.vb[2] = -1.0f;
    EXPECT_THROW(plan_model_route(from, 1, 0.1f, negative), raykite_error);
    layer_model infinite = from;
    infinite.dz[1] = INFINITY;
    EXPECT_THROW(plan_model_route(from, 1, 0.1f, infinite), raykite_error);
}

}  // namespace
}  // namespace raykite
