// What the commands that change the model do to it, as functions from the model held (and
// the current layer, the steps and the value that came with the command) to the next model:
// no files, no terminal. raykite carries out every edit through them.
#pragma once

#include <optional>
#include <string>

#include "model/layer_model.h"

namespace raykite {

// What an edit works with besides the model.
struct edit_input {
    int layer = 1;                       // the current layer
    float vincrement_kmps = 0.0f;        // the step of the up/down commands
    float factor = 1.0f;                 // of scale
    float thickness_increment_km = 0.0f; // of thicker and thinner
    // The command's value in km or km/s, for one that takes one; nothing when none came.
    std::optional<float> value;
};

// One command's edit: the model it makes of `model`, or nothing when it changes nothing
// (an interface with no layer on its other side).
using model_edit = std::optional<layer_model> (*)(const layer_model& model, const edit_input& in);

// The result of an edit: the model to hold from now on, or a refusal, or neither when the
// edit changes nothing.
struct edit_outcome {
    std::optional<layer_model> model;
    std::string refusal;  // "refused: ...; model unchanged"
};

// Carries out `edit` and refuses a model that would lose layers when saved (a negative top
// velocity ends the binary model file) or that holds a value no layer can have.
edit_outcome apply_edit(model_edit edit, const layer_model& model, const edit_input& in);

// The edits of the command table's rows.
namespace edits {
std::optional<layer_model> vtop_down(const layer_model& model, const edit_input& in);
std::optional<layer_model> vtop_up(const layer_model& model, const edit_input& in);
std::optional<layer_model> vbot_down(const layer_model& model, const edit_input& in);
std::optional<layer_model> vbot_up(const layer_model& model, const edit_input& in);
std::optional<layer_model> both_down(const layer_model& model, const edit_input& in);
std::optional<layer_model> both_up(const layer_model& model, const edit_input& in);
std::optional<layer_model> interface_above_down(const layer_model& model, const edit_input& in);
std::optional<layer_model> interface_above_up(const layer_model& model, const edit_input& in);
std::optional<layer_model> interface_below_down(const layer_model& model, const edit_input& in);
std::optional<layer_model> interface_below_up(const layer_model& model, const edit_input& in);
std::optional<layer_model> scale(const layer_model& model, const edit_input& in);
std::optional<layer_model> thicker(const layer_model& model, const edit_input& in);
std::optional<layer_model> thinner(const layer_model& model, const edit_input& in);
// The edits that take the command's value: nothing without one. The layer above the first
// and the layer below the last are not there: the model stays as it is, value or none, and
// is still checked and listed.
std::optional<layer_model> set_vtop(const layer_model& model, const edit_input& in);
std::optional<layer_model> set_vbot(const layer_model& model, const edit_input& in);
std::optional<layer_model> set_vtop_below(const layer_model& model, const edit_input& in);
std::optional<layer_model> set_vbot_above(const layer_model& model, const edit_input& in);
std::optional<layer_model> set_thickness(const layer_model& model, const edit_input& in);
}  // namespace edits

}  // namespace raykite
