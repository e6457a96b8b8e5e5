// Decisions of this program where the edits are left open:
// - An edit that would give a layer a negative top velocity is refused with one line and
//   leaves the model unchanged (then the usual refresh, without a listing): a negative top
//   velocity ends the model in the binary model file, so the saved model would silently
//   lose that layer and every layer below it at the next start.
// - So is an edit that would leave a layer a top or bottom velocity of zero or below (the
//   rays divide by it), a negative thickness, or a value that is not a number.
// - A command whose value never arrived (its reader gave up, or the file never held a
//   readable value) changes nothing and says so in one line; it then refreshes, or for a
//   step command resumes polling.
// - The thickness step of command 15 is read with take_depth_step from the exchange file
//   "thickness_increment_m". A front end that never made that file gets the one line of a
//   value never received, instead of a reader retrying forever on a file that will not come.
#include "driver/model_edits.h"

#include <unistd.h>

#include <string>

#include "commands/command_table.h"
#include "core/terminal.h"
#include "core/text_field.h"
#include "core/units.h"
#include "exchange/exchange_files.h"
#include "model/impossible_layer.h"
#include "model/list_strata.h"

namespace raykite {
namespace {

void say_nothing_received(const char* file) {
    say_refusal(std::string("no value has been received from ") + file + "; nothing changed");
}

// Whether the file of a blank-padded path field exists.
bool exists(const std::string& path) {
    return ::access(std::string(trimmed(path)).c_str(), F_OK) == 0;
}

// The first layer whose top velocity is negative, or 0 when there is none.
int layer_with_negative_top(const layer_model& model) {
    for (int i = 1; i <= model.nl; ++i) {
        if (model.vt[i] < 0.0f) return i;
    }
    return 0;
}

// Keeps `edited` as the model and lists it, unless it would lose layers when saved.
continuation commit(layer_model& model, const layer_model& edited) {
    const int broken = layer_with_negative_top(edited);
    if (broken != 0) {
        say_refusal("refused: a negative top velocity would end the model at layer " +
                    std::to_string(broken) + "; model unchanged");
        return continuation::refresh;
    }
    if (const auto impossible = impossible_layer(edited)) {
        say_refusal("refused: " + *impossible + "; model unchanged");
        return continuation::refresh;
    }
    model = edited;
    const layer_model& m = model;
    list_strata(m.nl, m.vt, m.vb, m.dz, m.vst, m.vsb, m.rhot, m.rhob);
    return continuation::refresh;
}

// The edits that read no value: steps of the velocities and the thickness, and the factor.
// Returns false for a number that is not one of them.
bool step_layer(const session_state& session, command_id command, layer_model& m) {
    const int L = session.current_layer;
    const float dv = session.vincrement;
    switch (command) {
        case command_id::vtop_down:
            m.vt[L] = m.vt[L] - dv;
            return true;
        case command_id::vtop_up:
            m.vt[L] = m.vt[L] + dv;
            return true;
        case command_id::vbot_down:
            m.vb[L] = m.vb[L] - dv;
            return true;
        case command_id::vbot_up:
            m.vb[L] = m.vb[L] + dv;
            return true;
        case command_id::both_down:
            m.vt[L] = m.vt[L] - dv;
            m.vb[L] = m.vb[L] - dv;
            return true;
        case command_id::both_up:
            m.vt[L] = m.vt[L] + dv;
            m.vb[L] = m.vb[L] + dv;
            return true;
        case command_id::interface_above_down:
            m.vt[L] = m.vt[L] - dv;
            m.vb[L - 1] = m.vb[L - 1] - dv;
            return true;
        case command_id::interface_above_up:
            m.vt[L] = m.vt[L] + dv;
            m.vb[L - 1] = m.vb[L - 1] + dv;
            return true;
        case command_id::interface_below_down:
            m.vt[L] = m.vt[L] - dv;
            m.vb[L + 1] = m.vb[L + 1] - dv;
            return true;
        case command_id::interface_below_up:
            m.vt[L] = m.vt[L] + dv;
            m.vb[L + 1] = m.vb[L + 1] + dv;
            return true;
        case command_id::scale:
            m.vt[L] = m.vt[L] * session.vtopnbot_factor;
            m.vb[L] = m.vb[L] * session.vtopnbot_factor;
            return true;
        case command_id::thicker:
            m.dz[L] = m.dz[L] + session.thickness_increment;
            return true;
        case command_id::thinner:
            m.dz[L] = m.dz[L] - session.thickness_increment;
            return true;
        default:
            return false;
    }
}

// Commands 7, 15 and 68 set a step size and resume polling without drawing.
bool set_step(session_state& session, command_id command) {
    const run_paths& paths = session.paths;
    command_values& values = session.values;
    switch (command) {
        case command_id::thickness_step:
            if (!exists(paths.thickness_increment)) {
                say_nothing_received("thickness_increment_m");
                return true;
            }
            take_depth_step(values.thickness_increment, paths.thickness_increment);
            if (values.thickness_increment == no_whole_value) {
                say_nothing_received("thickness_increment_m");
            } else {
                session.thickness_increment = static_cast<float>(values.thickness_increment) * m2km;
            }
            return true;
        case command_id::vstep:
            take_speed_step(values.vincrement, paths.vincrement);
            if (received(values.vincrement)) {
                session.vincrement = values.vincrement * m2km;
            } else {
                say_nothing_received("Vincrement");
            }
            return true;
        case command_id::factor:
            take_speed_scale(values.vbotntop_factor, paths.vbotntop_factor);
            if (received(values.vbotntop_factor)) {
                session.vtopnbot_factor = values.vbotntop_factor;
            } else {
                say_nothing_received("VbotNtop_factor");
            }
            return true;
        default:
            return false;
    }
}

// The edits that read one value; false for a number that is not one of them.
bool set_from_value(layer_model& model, session_state& session, command_id command,
                    continuation& next) {
    const run_paths& paths = session.paths;
    command_values& values = session.values;
    const int L = session.current_layer;
    const int nl = model.nl;
    layer_model edited = model;
    const auto apply = [&](float value, const char* file, float& target) {
        if (!received(value)) {
            say_nothing_received(file);
            next = continuation::refresh;
            return;
        }
        target = value * m2km;
        next = commit(model, edited);
    };
    switch (command) {
        case command_id::vbot_above:
            take_base_speed_above(values.vbot_upper_layer, paths.vbot_upper_layer);
            if (L > 1) {
                apply(values.vbot_upper_layer, "Vbot_upper_layer", edited.vb[L - 1]);
            } else {
                next = commit(model, edited);  // read, model unchanged, listed
            }
            return true;
        case command_id::vtop_below:
            take_crest_speed_below(values.vtop_lower_layer, paths.vtop_lower_layer);
            if (L < nl) {
                apply(values.vtop_lower_layer, "Vtop_lower_layer", edited.vt[L + 1]);
            } else {
                next = commit(model, edited);
            }
            return true;
        case command_id::vbot:
            take_base_speed(values.vbot, paths.vbot);
            if (received(values.vbot)) say("L 964 new Vbot is", values.vbot);
            apply(values.vbot, "Vbot", edited.vb[L]);
            return true;
        case command_id::vtop:
            take_crest_speed(values.vtop, paths.vtop);
            if (received(values.vtop)) say("L 982  new Vtop is", values.vtop);
            apply(values.vtop, "Vtop", edited.vt[L]);
            return true;
        case command_id::thickness:
            take_depth_span(values.thickness, paths.thickness);
            apply(values.thickness, "thickness_m", edited.dz[L]);
            return true;
        default:
            return false;
    }
}

}  // namespace

bool edit_model(layer_model& model, session_state& session, int number, continuation& next) {
    const command_spec* entry = command_numbered(number);
    if (entry == nullptr) return false;
    const command_id command = entry->id;
    if (set_step(session, command)) {
        next = continuation::poll;
        return true;
    }
    if (set_from_value(model, session, command, next)) return true;

    const int L = session.current_layer;
    const int nl = model.nl;
    const bool across_top =
        command == command_id::interface_above_down || command == command_id::interface_above_up;
    const bool across_base =
        command == command_id::interface_below_down || command == command_id::interface_below_up;
    // The interface moves only where there is a layer on its other side.
    if ((across_top && L == 1) || (across_base && L == nl)) {
        next = continuation::refresh;
        return true;
    }
    layer_model edited = model;
    if (!step_layer(session, command, edited)) return false;
    next = commit(model, edited);
    return true;
}

}  // namespace raykite
