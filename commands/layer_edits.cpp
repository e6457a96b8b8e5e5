/*
 * Works out the next model for a command without altering the one held: an edit copies the model
 * it is given, changes velocities or a thickness in the copy and returns it, or returns nothing.
 * apply_edit runs one edit, tests the finished copy and turns a bad one into a refusal text, so
 * the edits themselves need no checks of the velocities they produce. Layers count from 1 to nl,
 * and apply_edit does not test in.layer, so the caller must keep it in that range.
 */
#include "commands/layer_edits.h"

#include "model/impossible_layer.h"

namespace raykite {
namespace {

// The first layer whose top velocity is negative, or 0 when there is none.
int layer_with_negative_top(const layer_model& model) {
    // Element 0 is no layer, so the search starts at 1, which also leaves 0 free to mean "none".
    // The comparison is strict: a top velocity of exactly 0 is not reported here.
    for (int i = 1; i <= model.nl; ++i) {
        if (model.vt[i] < 0.0f) return i;
    }
    return 0;
}

}  // namespace

// `edit` is called without a null test, so a table row with no edit must not come here. The
// outcome has three forms: a model, a refusal, or both empty when the edit returned nothing. The
// whole model is tested, not just the current layer, because an edit may also change a neighbour.
edit_outcome apply_edit(model_edit edit, const layer_model& model, const edit_input& in) {
    std::optional<layer_model> edited = edit(model, in);
    if (!edited) return {};
    if (const int broken = layer_with_negative_top(*edited); broken != 0) {
        return {std::nullopt, "refused: a negative top velocity would end the model at layer " +
                                  std::to_string(broken) + "; model unchanged"};
    }
    if (const auto impossible = impossible_layer(*edited)) {
        return {std::nullopt, "refused: " + *impossible + "; model unchanged"};
    }
    return {std::move(edited), ""};
}

namespace edits {

// Each step is written out as the program has always computed it, operation by operation
// in single precision.
std::optional<layer_model> vtop_down(const layer_model& model, const edit_input& in) {
    layer_model m = model;
    // With 3.5 km/s and a step of 0.1 the top becomes 3.4. With 0.05 and the same step it becomes
    // about -0.05, and apply_edit then refuses the copy.
    m.vt[in.layer] = m.vt[in.layer] - in.vincrement_kmps;
    return m;
}

std::optional<layer_model> vtop_up(const layer_model& model, const edit_input& in) {
    layer_model m = model;
    m.vt[in.layer] = m.vt[in.layer] + in.vincrement_kmps;
    return m;
}

std::optional<layer_model> vbot_down(const layer_model& model, const edit_input& in) {
    layer_model m = model;
    m.vb[in.layer] = m.vb[in.layer] - in.vincrement_kmps;
    return m;
}

std::optional<layer_model> vbot_up(const layer_model& model, const edit_input& in) {
    layer_model m = model;
    m.vb[in.layer] = m.vb[in.layer] + in.vincrement_kmps;
    return m;
}

// Top and bottom move by the same step, so the velocity difference across the layer stays the same
// apart from rounding.
std::optional<layer_model> both_down(const layer_model& model, const edit_input& in) {
    layer_model m = model;
    m.vt[in.layer] = m.vt[in.layer] - in.vincrement_kmps;
    m.vb[in.layer] = m.vb[in.layer] - in.vincrement_kmps;
    return m;
}

std::optional<layer_model> both_up(const layer_model& model, const edit_input& in) {
    layer_model m = model;
    m.vt[in.layer] = m.vt[in.layer] + in.vincrement_kmps;
    m.vb[in.layer] = m.vb[in.layer] + in.vincrement_kmps;
    return m;
}

// The interface moves only where there is a layer on its other side.
std::optional<layer_model> interface_above_down(const layer_model& model, const edit_input& in) {
    // Layer 1 has no layer above it, and in.layer - 1 would address element 0, which belongs to no
    // layer.
    if (in.layer == 1) return std::nullopt;
    layer_model m = model;
    // The two sides of the interface are the top of this layer and the bottom of the one above.
    // Moving both by one step keeps the jump between them: in layer 3 with a step of 0.1, vt[3]
    // goes from 4.0 to 3.9 and vb[2] from 3.8 to 3.7, still 0.2 apart.
    m.vt[in.layer] = m.vt[in.layer] - in.vincrement_kmps;
    m.vb[in.layer - 1] = m.vb[in.layer - 1] - in.vincrement_kmps;
    return m;
}

std::optional<layer_model> interface_above_up(const layer_model& model, const edit_input& in) {
    if (in.layer == 1) return std::nullopt;
    layer_model m = model;
    m.vt[in.layer] = m.vt[in.layer] + in.vincrement_kmps;
    m.vb[in.layer - 1] = m.vb[in.layer - 1] + in.vincrement_kmps;
    return m;
}

std::optional<layer_model> interface_below_down(const layer_model& model, const edit_input& in) {
    if (in.layer == model.nl) return std::nullopt;
    layer_model m = model;
    m.vt[in.layer] = m.vt[in.layer] - in.vincrement_kmps;
    m.vb[in.layer + 1] = m.vb[in.layer + 1] - in.vincrement_kmps;
    return m;
}

std::optional<layer_model> interface_below_up(const layer_model& model, const edit_input& in) {
    if (in.layer == model.nl) return std::nullopt;
    layer_model m = model;
    m.vt[in.layer] = m.vt[in.layer] + in.vincrement_kmps;
    m.vb[in.layer + 1] = m.vb[in.layer + 1] + in.vincrement_kmps;
    return m;
}

std::optional<layer_model> scale(const layer_model& model, const edit_input& in) {
    layer_model m = model;
    // Multiplying both velocities keeps their ratio, not their difference: 3.0 and 4.0 with a
    // factor of 1.05 become 3.15 and 4.2.
    m.vt[in.layer] = m.vt[in.layer] * in.factor;
    m.vb[in.layer] = m.vb[in.layer] * in.factor;
    return m;
}

std::optional<layer_model> thicker(const layer_model& model, const edit_input& in) {
    layer_model m = model;
    m.dz[in.layer] = m.dz[in.layer] + in.thickness_increment_km;
    return m;
}

std::optional<layer_model> thinner(const layer_model& model, const edit_input& in) {
    layer_model m = model;
    // The subtraction has no floor of its own, so the result goes to apply_edit's tests as it is.
    m.dz[in.layer] = m.dz[in.layer] - in.thickness_increment_km;
    return m;
}

std::optional<layer_model> set_vtop(const layer_model& model, const edit_input& in) {
    // Without this test the dereference below would be undefined when no value came with the
    // command.
    if (!in.value) return std::nullopt;
    layer_model m = model;
    m.vt[in.layer] = *in.value;
    return m;
}

std::optional<layer_model> set_vbot(const layer_model& model, const edit_input& in) {
    if (!in.value) return std::nullopt;
    layer_model m = model;
    m.vb[in.layer] = *in.value;
    return m;
}

std::optional<layer_model> set_vtop_below(const layer_model& model, const edit_input& in) {
    // This test comes before the one for the value, so the last layer gives back an unchanged copy
    // even without a value. That copy counts as a model in apply_edit, unlike the empty result of
    // a missing value.
    if (in.layer >= model.nl) return model;
    if (!in.value) return std::nullopt;
    layer_model m = model;
    m.vt[in.layer + 1] = *in.value;
    return m;
}

std::optional<layer_model> set_vbot_above(const layer_model& model, const edit_input& in) {
    if (in.layer <= 1) return model;
    if (!in.value) return std::nullopt;
    layer_model m = model;
    m.vb[in.layer - 1] = *in.value;
    return m;
}

std::optional<layer_model> set_thickness(const layer_model& model, const edit_input& in) {
    if (!in.value) return std::nullopt;
    layer_model m = model;
    m.dz[in.layer] = *in.value;
    return m;
}

}  // namespace edits
}  // namespace raykite
