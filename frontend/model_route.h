// The commands that bring raykite from the model it holds to another one with the same
// layers: for each layer that differs, "layer N" when it is not current, then "vtop",
// "vbot" and "thickness" with the texts whose values raykite stores nearest to the wanted
// ones. A thickness the 5-character field cannot come near (10,000 m and more, where only
// exponent forms fit) is reached with the thickness step: a short "thickness", then
// "thickness-step" S and "thicker" k times, and the session's own step set back after.
//
// raykite stores a velocity or thickness posted in m/s or m as the single-precision value
// it reads from the field times 0.001; thicker adds the step, whole metres times 0.001, in
// single precision. The route predicts the model so reached bit for bit.
#pragma once

#include <string>
#include <vector>

#include "commands/command_table.h"
#include "model/layer_model.h"

namespace raykite {

struct route_command {
    command_id command = command_id::redraw;
    std::string value;  // the text for its value file; empty for a command without one
};

struct route_miss {
    int layer = 0;
    std::string param;    // "vt", "vb", "dz"
    float wanted = 0.0f;  // km/s or km
    float reached = 0.0f;
};

struct model_route {
    std::vector<route_command> commands;
    layer_model reached;  // vt, vb and dz as raykite will hold them
    int current_layer = 1;
    std::vector<route_miss> misses;  // the values the fields cannot hold exactly
};

// Throws raykite_error when the models differ in their number of layers, or a wanted
// value is negative, not finite, or beyond every field text.
model_route plan_model_route(const layer_model& from, int current_layer,
                             float thickness_increment_km, const layer_model& to);

// raykite's steps in the session: of the velocity up/down commands and of thicker/thinner.
struct session_steps {
    float vincrement_kmps = 0.0f;
    float thickness_increment_km = 0.0f;
};

// As plan_model_route, but a value that no field text gives exactly is reached exactly by a
// step where one does (vstep with vtop-up and the like, thickness-step with thicker or
// thinner), from the value held or from a field text near it; the session's steps are set
// back after, and the route ends with `end_layer` current. What it still cannot reach
// exactly are its misses. This gives back any model raykite held earlier, bit for bit.
model_route plan_exact_model_route(const layer_model& from, int current_layer, session_steps steps,
                                   const layer_model& to, int end_layer);

// What differs between the two models, one line per layer and value ("layer 2 vt_kmps 0,
// not 1.5"); empty when none does.
std::vector<std::string> model_differences(const layer_model& held, const layer_model& wanted);

}  // namespace raykite
