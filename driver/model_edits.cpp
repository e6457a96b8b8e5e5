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
#include "commands/layer_edits.h"
#include "core/terminal.h"
#include "core/text_field.h"
#include "core/units.h"
#include "exchange/exchange_files.h"
#include "model/list_strata.h"

namespace raykite {
namespace {

void say_nothing_received(std::string_view file) {
    say_refusal("no value has been received from " + std::string(file) + "; nothing changed");
}

// Whether the file of a blank-padded path field exists.
bool exists(const std::string& path) {
    return ::access(std::string(trimmed(path)).c_str(), F_OK) == 0;
}

edit_input input_of(const session_state& session) {
    return {session.current_layer, session.vincrement, session.vtopnbot_factor,
            session.thickness_increment, std::nullopt};
}

// Keeps the edit's model and lists it, or says why it was refused.
continuation show(layer_model& model, edit_outcome outcome) {
    if (!outcome.refusal.empty()) {
        say_refusal(outcome.refusal);
    } else if (outcome.model) {
        model = std::move(*outcome.model);
        const layer_model& m = model;
        list_strata(m.nl, m.vt, m.vb, m.dz, m.vst, m.vsb, m.rhot, m.rhob);
    }
    return continuation::refresh;
}

// Where the value of each command that takes one comes from: its reader, its file, the
// slot that keeps the last value read, and the line that shows a new one.
struct value_source {
    command_id command;
    void (*take)(float& result, const std::string& inbound);
    std::string run_paths::*path;
    float command_values::*value;
    const char* shown;  // or null
};

constexpr value_source value_sources[] = {
    {command_id::vtop, take_crest_speed, &run_paths::vtop, &command_values::vtop,
     "L 982  new Vtop is"},
    {command_id::vbot, take_base_speed, &run_paths::vbot, &command_values::vbot,
     "L 964 new Vbot is"},
    {command_id::vtop_below, take_crest_speed_below, &run_paths::vtop_lower_layer,
     &command_values::vtop_lower_layer, nullptr},
    {command_id::vbot_above, take_base_speed_above, &run_paths::vbot_upper_layer,
     &command_values::vbot_upper_layer, nullptr},
    {command_id::thickness, take_depth_span, &run_paths::thickness, &command_values::thickness,
     nullptr},
};

}  // namespace

continuation edit_layers(layer_model& model, const session_state& session,
                         const command_spec& command) {
    return show(model, apply_edit(command.edit, model, input_of(session)));
}

continuation edit_layers_with_value(layer_model& model, session_state& session,
                                    const command_spec& command) {
    const value_source* source = nullptr;
    for (const value_source& s : value_sources) {
        if (s.command == command.id) source = &s;
    }
    if (source == nullptr) return continuation::refresh;
    float& value = session.values.*source->value;
    source->take(value, session.paths.*source->path);
    edit_input in = input_of(session);
    if (received(value)) {
        if (source->shown != nullptr) say(source->shown, value);
        in.value = value * m2km;
    }
    const edit_outcome outcome = apply_edit(command.edit, model, in);
    if (!in.value && !outcome.model && outcome.refusal.empty()) {
        say_nothing_received(command.value_file);
        return continuation::refresh;
    }
    return show(model, outcome);
}

continuation set_thickness_step(session_state& session) {
    const run_paths& paths = session.paths;
    command_values& values = session.values;
    if (!exists(paths.thickness_increment)) {
        say_nothing_received("thickness_increment_m");
        return continuation::poll;
    }
    take_depth_step(values.thickness_increment, paths.thickness_increment);
    if (values.thickness_increment == no_whole_value) {
        say_nothing_received("thickness_increment_m");
    } else {
        session.thickness_increment = static_cast<float>(values.thickness_increment) * m2km;
    }
    return continuation::poll;
}

continuation set_speed_step(session_state& session) {
    command_values& values = session.values;
    take_speed_step(values.vincrement, session.paths.vincrement);
    if (received(values.vincrement)) {
        session.vincrement = values.vincrement * m2km;
    } else {
        say_nothing_received("Vincrement");
    }
    return continuation::poll;
}

continuation set_factor(session_state& session) {
    command_values& values = session.values;
    take_speed_scale(values.vbotntop_factor, session.paths.vbotntop_factor);
    if (received(values.vbotntop_factor)) {
        session.vtopnbot_factor = values.vbotntop_factor;
    } else {
        say_nothing_received("VbotNtop_factor");
    }
    return continuation::poll;
}

}  // namespace raykite
