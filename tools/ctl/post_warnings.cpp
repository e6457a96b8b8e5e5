/*
 * Predicts from the live state when raykite will adjust or ignore a command, and returns sentences
 * saying so. Nothing is refused here; an empty list means there is nothing to warn about.
 */
#include "tools/ctl/post_warnings.h"

#include "commands/field_text.h"
#include "project/text_field.h"

namespace raykite::ctl {
namespace {

std::string layers_text(int nl) { return std::to_string(nl) + (nl == 1 ? " layer" : " layers"); }

// raykite brings a new current layer within 1..nl.
std::vector<std::string> layer_warnings(const live_state& state, const std::string& value_text) {
    const long wanted = parse_integer(stripped(value_text), "layer");
    const int nl = state.model.nl;
    // In a model of 3 layers, 5 is reported as becoming layer 3 and 0 as becoming layer 1, while 1
    // to 3 give no warning.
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

std::vector<std::string> post_warnings(const live_state& state, int number,
                                       const std::string& value_text) {
    // Command 0 is judged by its typed value, the numbers below by the current layer alone.
    if (number == 0) return layer_warnings(state, value_text);
    const int layer = state.current_layer;
    // In a model of one layer both flags are true, so both groups of numbers below give a warning.
    const bool first = layer == 1;
    const bool last = layer == state.model.nl;
    const std::string current = "the current layer " + std::to_string(layer);
    if ((number == 23 || number == 51 || number == 52) && first) {
        return {current + " has no layer above: raykite leaves the model unchanged"};
    }
    if ((number == 11 || number == 61 || number == 62) && last) {
        return {current + " is the last: raykite leaves the model unchanged"};
    }
    return {};
}

}  // namespace raykite::ctl
