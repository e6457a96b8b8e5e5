/*
 * Holds the program's commands as one constant table and answers lookups in it by name, number or
 * id. A row ties a command's identity to the kind of value it takes, the layers it needs, its
 * default text and the action that carries it out, so a caller goes from a name or number to a row
 * and from there to the action. The row's value kind leads on to rule_of, which gives the range a
 * typed value must keep. The table never changes at run time, so the lookups share no mutable
 * state.
 */
#include "commands/command_table.h"

#include <array>

namespace raykite {
namespace {

using enum command_id;
using action = command_action;
// Aliases spare the rows a prefix. The enumerators of value_kind can't be brought in wholesale
// like those of command_id, because both enums have one called layer; the rows therefore spell out
// value_kind::layer.
constexpr value_kind none = value_kind::none;
constexpr value_kind long_real = value_kind::long_real;
constexpr value_kind speed = value_kind::speed;
constexpr value_kind short_real = value_kind::short_real;
constexpr value_kind whole_metres = value_kind::whole_metres;

// Bit masks of the layers that must exist. The commands that move both sides of an interface need
// the current layer and its neighbour, whereas vtop-below and vbot-above ask for the neighbour
// alone.
constexpr unsigned interface_above = current_layer | layer_above;
constexpr unsigned interface_below = current_layer | layer_below;

// The array's size is deduced, so a new row needs no count changed. Values are positional: a row
// whose action is not an edit stops after the action and leaves the last member at its default.
// Numbers have gaps (13 is followed by 15, 23 by 41) and can't serve as an index. Names must be
// unique, as must numbers and ids, since the lookups stop at the first match. The field width in a
// row and the range in rule_of belong together and have to change together.
constexpr std::array commands{
    command_spec{layer, 0, "layer", "layer", value_kind::layer, 2, 0, "", no_layer,
                 "make layer N the current layer (saves the model)", "1", action::change_layer},
    command_spec{vstep, 7, "vstep", "Vincrement", short_real, 5, 1, "m/s", no_layer,
                 "velocity step of the up/down commands, m/s", "100.0", action::set_speed_step},
    command_spec{clip, 9, "clip", "clip", short_real, 5, 1, "", no_layer,
                 "clip level of the trace image", "1.0", action::set_clip},
    command_spec{vtop, 10, "vtop", "Vtop", speed, 7, 1, "m/s", current_layer,
                 "top velocity of the current layer, m/s", "0.0", action::edit_with_value, edits::set_vtop},
    command_spec{vtop_below, 11, "vtop-below", "Vtop_lower_layer", speed, 7, 1, "m/s", layer_below,
                 "top velocity of the layer below, m/s", "0.0", action::edit_with_value, edits::set_vtop_below},
    command_spec{vtop_down, 12, "vtop-down", "", none, 0, 0, "", current_layer,
                 "top velocity down by the step", "", action::edit, edits::vtop_down},
    command_spec{vtop_up, 13, "vtop-up", "", none, 0, 0, "", current_layer,
                 "top velocity up by the step", "", action::edit, edits::vtop_up},
    command_spec{thickness_step, 15, "thickness-step", "thickness_increment_m", whole_metres, 5, 1,
                 "m", no_layer, "thickness step of thicker/thinner, whole m", "100.0", action::set_thickness_step},
    command_spec{scale, 16, "scale", "", none, 0, 0, "", current_layer,
                 "top and bottom velocity times the factor", "", action::edit, edits::scale},
    command_spec{vbot, 20, "vbot", "Vbot", speed, 7, 1, "m/s", current_layer,
                 "bottom velocity of the current layer, m/s", "0.0", action::edit_with_value, edits::set_vbot},
    command_spec{vbot_down, 21, "vbot-down", "", none, 0, 0, "", current_layer,
                 "bottom velocity down by the step", "", action::edit, edits::vbot_down},
    command_spec{vbot_up, 22, "vbot-up", "", none, 0, 0, "", current_layer,
                 "bottom velocity up by the step", "", action::edit, edits::vbot_up},
    command_spec{vbot_above, 23, "vbot-above", "Vbot_upper_layer", speed, 7, 1, "m/s", layer_above,
                 "bottom velocity of the layer above, m/s", "0.0", action::edit_with_value, edits::set_vbot_above},
    command_spec{both_down, 41, "both-down", "", none, 0, 0, "", current_layer,
                 "top and bottom velocity down by the step", "", action::edit, edits::both_down},
    command_spec{both_up, 42, "both-up", "", none, 0, 0, "", current_layer,
                 "top and bottom velocity up by the step", "", action::edit, edits::both_up},
    command_spec{interface_above_down, 51, "interface-above-down", "", none, 0, 0, "",
                 interface_above, "vtop and the bottom velocity of the layer above down", "", action::edit, edits::interface_above_down},
    command_spec{interface_above_up, 52, "interface-above-up", "", none, 0, 0, "", interface_above,
                 "vtop and the bottom velocity of the layer above up", "", action::edit, edits::interface_above_up},
    command_spec{interface_below_down, 61, "interface-below-down", "", none, 0, 0, "",
                 interface_below, "vtop and the bottom velocity of the layer below down", "", action::edit, edits::interface_below_down},
    command_spec{interface_below_up, 62, "interface-below-up", "", none, 0, 0, "", interface_below,
                 "vtop and the bottom velocity of the layer below up", "", action::edit, edits::interface_below_up},
    command_spec{factor, 68, "factor", "VbotNtop_factor", long_real, 7, 1, "", no_layer,
                 "factor of the scale command", "1.0", action::set_factor},
    command_spec{save_table, 70, "save-table", "", none, 0, 0, "", no_layer,
                 "write the model table working_model.txt", "", action::save_table},
    command_spec{save_model, 71, "save-model", "", none, 0, 0, "", no_layer,
                 "write the binary model raykite.out", "", action::save_model},
    command_spec{redraw, 80, "redraw", "", none, 0, 0, "", no_layer, "draw the picture again", "", action::view},
    command_spec{pan_down, 81, "pan down", "", none, 0, 0, "", no_layer,
                 "window to later times by a tenth", "", action::view},
    command_spec{pan_left, 82, "pan left", "", none, 0, 0, "", no_layer,
                 "window to smaller offsets by a tenth", "", action::view},
    command_spec{pan_up, 83, "pan up", "", none, 0, 0, "", no_layer,
                 "window to earlier times by a tenth", "", action::view},
    command_spec{pan_right, 84, "pan right", "", none, 0, 0, "", no_layer,
                 "window to larger offsets by a tenth", "", action::view},
    command_spec{zoom_in, 85, "zoom in", "", none, 0, 0, "", no_layer, "narrower window", "", action::view},
    command_spec{zoom_out, 86, "zoom out", "", none, 0, 0, "", no_layer, "wider window", "", action::view},
    command_spec{quit, 99, "quit", "", none, 0, 0, "", no_layer, "save the model and end raykite",
                 "", action::quit},
    command_spec{thinner, 140, "thinner", "", none, 0, 0, "", current_layer,
                 "current layer thinner by the thickness step", "", action::edit, edits::thinner},
    command_spec{thicker, 141, "thicker", "", none, 0, 0, "", current_layer,
                 "current layer thicker by the thickness step", "", action::edit, edits::thicker},
    command_spec{thickness, 142, "thickness", "thickness_m", value_kind::depth_span, 5, 1, "m",
                 current_layer, "thickness of the current layer, m", "0.0", action::edit_with_value, edits::set_thickness},
};

}  // namespace

// The span views an array of static lifetime, so it stays valid for the whole run, as do the row
// pointers returned below.
std::span<const command_spec> command_table() { return commands; }

// The ranges are what the fields hold in fixed-point form ("999999." in seven characters,
// "-99999." with the sign); 12000 m still fits the five characters of a thickness as 1.2E4.
// A velocity stays below 100 km/s, the largest the model table's eight columns show
// (99.99990): "99999.9" m/s is the largest the seven characters hold with their tenth.
std::optional<value_rule> rule_of(value_kind kind) {
    // There is no default label, so a compiler that warns about unhandled enumerators can point
    // here when a value kind is added.
    switch (kind) {
        case value_kind::none:
            // An empty result means that the command takes no value, which differs from a rule
            // that accepts a wide range.
            return std::nullopt;
        case value_kind::layer:
            // Two characters hold -9 to 99, matching the width of 2 in the layer row. The first
            // flag asks for a whole number, as it does for whole_metres.
            return value_rule{-9.0, 99.0, true, false};
        case value_kind::speed:
            return value_rule{0.0, 99999.9, false, true};
        case value_kind::long_real:
            return value_rule{-99999.0, 999999.0, false, false};
        case value_kind::depth_span:
            return value_rule{0.0, 99999.0, false, false};
        case value_kind::short_real:
            return value_rule{-999.0, 99999.0, false, false};
        case value_kind::whole_metres:
            return value_rule{-999.0, 99999.0, true, false};
    }
    // Reached only by a value outside the enumerators; it is treated like a command without a
    // value.
    return std::nullopt;
}

// The comparison is exact, including case, spaces and hyphens: "zoom in" finds a row, "zoom-in"
// gives null.
const command_spec* find_command(std::string_view name) {
    for (const command_spec& command : commands) {
        if (command.name == name) return &command;
    }
    return nullptr;
}

// Null means an unknown number. Zero is a valid one, the layer command, so callers must test the
// pointer and not the number.
const command_spec* command_numbered(int number) {
    for (const command_spec& command : commands) {
        if (command.number == number) return &command;
    }
    return nullptr;
}

// Returns a reference because an id is expected to have a row, unlike a typed name or a number,
// which may be unknown and so yield a pointer.
const command_spec& command_of(command_id id) {
    for (const command_spec& command : commands) {
        if (command.id == id) return command;
    }
    return commands.back();  // not reached: the table test finds every id in the table
}

// An unknown number gives an empty view instead of an error: 21 yields "vbot-down", 14 yields
// nothing.
std::string_view command_name(int number) {
    const command_spec* command = command_numbered(number);
    return command == nullptr ? std::string_view{} : command->name;
}

}  // namespace raykite
