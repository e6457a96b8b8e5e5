// The commands a front end can post to raykite, written once: for each its number (what
// raykite dispatches on), its name, the exchange file that carries its value with that
// field's width and implied decimals, the value's unit, the layers it changes and a help
// line, and the handler that carries it out with, for an edit, the change it makes to the
// model. raykite's dispatch, raykite-ctl and the README's command table all follow it.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "commands/layer_edits.h"

namespace raykite {

enum class command_id {
    layer,
    vstep,
    clip,
    vtop,
    vtop_below,
    vtop_down,
    vtop_up,
    thickness_step,
    scale,
    vbot,
    vbot_down,
    vbot_up,
    vbot_above,
    both_down,
    both_up,
    interface_above_down,
    interface_above_up,
    interface_below_down,
    interface_below_up,
    factor,
    save_table,
    save_model,
    redraw,
    pan_down,
    pan_left,
    pan_up,
    pan_right,
    zoom_in,
    zoom_out,
    quit,
    thinner,
    thicker,
    thickness,
};

// What the value in the command's exchange file is, and so how it is checked.
enum class value_kind {
    none,          // the number alone
    long_real,     // m/s or no unit, real of 7 with one decimal
    speed,         // m/s, as long_real but positive: the rays divide by a velocity, and a
                   // negative top velocity would end the model when it is saved
    depth_span,    // m, as short_real but never negative
    short_real,    // m/s, m or amplitude, real of 5 with one decimal
    whole_metres,  // m, a whole number written in a real of 5 with one decimal
    layer,         // integer of 2
};

// The handler that carries a command out in raykite (driver/command_handlers.cpp holds one
// for each).
enum class command_action {
    change_layer,     // take the layer number, save the model when it changes
    set_speed_step,   // the step of the up/down commands
    set_thickness_step,
    set_factor,       // of scale
    set_clip,         // of the trace image
    edit,             // change the model by the row's edit
    edit_with_value,  // read the command's value, then change the model by the row's edit
    save_table,
    save_model,
    view,             // redraw, pan or zoom
    quit,
};

// The layers of the model a command changes, relative to the current layer.
enum layers_changed : unsigned {
    no_layer = 0,
    current_layer = 1,
    layer_above = 2,
    layer_below = 4,
};

struct command_spec {
    command_id id = command_id::redraw;
    int number = 0;               // raykite's command number
    std::string_view name;        // "vtop", "pan left"
    std::string_view value_file;  // exchange file of the value; empty for none
    value_kind kind = value_kind::none;
    int field_width = 0;    // characters of the value's field; 0 for none
    int decimals = 0;       // implied decimals of a real field
    std::string_view unit;  // of the value: "m/s", "m" or none
    unsigned changes = no_layer;
    std::string_view help;
    // What the value file holds before the first command: a value the command would take
    // without changing anything. Empty for none.
    std::string_view neutral_value;
    command_action action = command_action::view;
    model_edit edit = nullptr;  // for the edit actions
};

std::span<const command_spec> command_table();

// The values a field takes, in the unit the user types (m, m/s, or none): a range, whole
// numbers only where the field holds whole ones, and for a velocity nothing at or below 0
// (the rays divide by it). Within the range a value is still refused when its field cannot
// hold its digits closely enough (the front end's value_text says which).
struct value_rule {
    double min = 0.0;
    double max = 0.0;
    bool whole = false;
    bool above_min = false;  // min itself is refused
};

// The rule of a command's value; nothing for a command without one.
std::optional<value_rule> rule_of(value_kind kind);

// The command called `name`, or null.
const command_spec* find_command(std::string_view name);
// The command with `number`, or null.
const command_spec* command_numbered(int number);
// The name of the command with `number`, or empty.
std::string_view command_name(int number);
// The row of `id`; every command_id has one.
const command_spec& command_of(command_id id);

// "option" holds the command number in an integer field of 3 characters.
constexpr int option_field_width = 3;

}  // namespace raykite
