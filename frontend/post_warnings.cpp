/*
 * Checks a command against the live state before it is posted and puts into words where raykite
 * would alter or ignore it. The layer command is judged by the number typed, the others by the
 * neighbour layers they touch and the current layer alone. It only reads the state and returns
 * text; whether to post is left to the caller.
 */
#include "frontend/post_warnings.h"

#include "core/text_field.h"
#include "exchange/field_text.h"

namespace raykite {
namespace {

std::string layers_text(int nl) { return std::to_string(nl) + (nl == 1 ? " layer" : " layers"); }

// raykite brings a new current layer within 1..nl.
std::vector<std::string> layer_warnings(const live_state& state, const std::string& value_text) {
    const long wanted = parse_integer(stripped(value_text), "layer");
    const int nl = state.model.nl;
    // In a model of 3 layers, 5 warns of layer 3 and 0 of layer 1.
    if (wanted > nl) {
        return {"layer " + std::to_string(wanted) + " is beyond the model's " + layers_text(nl) +
                ": raykite makes layer " + std::to_string(nl) + " the current layer"};
    }
    if (wanted < 1) {
        return {"there is no layer " + std::to_string(wanted) +
                ": raykite makes layer 1 the current layer"};
    }
    return {};
}

}  // namespace

std::vector<std::string> post_warnings(const live_state& state, const command_spec& command,
                                       const std::string& value_text) {
    if (command.id == command_id::layer) return layer_warnings(state, value_text);
    const int layer = state.current_layer;
    const std::string current = "the current layer " + std::to_string(layer);
    // In a model of one layer, layer 1 is also the last, so a command with both bits gets only
    // this warning.
    if ((command.changes & layer_above) != 0 && layer == 1) {
        return {current + " has no layer above: raykite leaves the model unchanged"};
    }
    if ((command.changes & layer_below) != 0 && layer == state.model.nl) {
        return {current + " is the last: raykite leaves the model unchanged"};
    }
    return {};
}

}  // namespace raykite
