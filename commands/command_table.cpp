#include "commands/command_table.h"

#include <array>
#include <cmath>
#include <cstdio>

#include "project/raykite_error.h"

namespace raykite::ctl {
namespace {

using enum value_kind;

constexpr std::array commands{
    ctl_command{"layer", 0, "layer", layer, "make layer N the current layer (saves the model)", ""},
    ctl_command{"vstep", 7, "Vincrement", short_real, "velocity step of the up/down commands, m/s",
                "m/s"},
    ctl_command{"clip", 9, "clip", short_real, "clip level of the trace image", ""},
    ctl_command{"vtop", 10, "Vtop", top_speed, "top velocity of the current layer, m/s", "m/s"},
    ctl_command{"vtop-below", 11, "Vtop_lower_layer", top_speed,
                "top velocity of the layer below, m/s", "m/s"},
    ctl_command{"vtop-down", 12, "", none, "top velocity down by the step", ""},
    ctl_command{"vtop-up", 13, "", none, "top velocity up by the step", ""},
    ctl_command{"thickness-step", 15, "thickness_increment_m", whole_metres,
                "thickness step of thicker/thinner, whole m", "m"},
    ctl_command{"scale", 16, "", none, "top and bottom velocity times the factor", ""},
    ctl_command{"vbot", 20, "Vbot", long_real, "bottom velocity of the current layer, m/s", "m/s"},
    ctl_command{"vbot-down", 21, "", none, "bottom velocity down by the step", ""},
    ctl_command{"vbot-up", 22, "", none, "bottom velocity up by the step", ""},
    ctl_command{"vbot-above", 23, "Vbot_upper_layer", long_real,
                "bottom velocity of the layer above, m/s", "m/s"},
    ctl_command{"both-down", 41, "", none, "top and bottom velocity down by the step", ""},
    ctl_command{"both-up", 42, "", none, "top and bottom velocity up by the step", ""},
    ctl_command{"interface-above-down", 51, "", none,
                "vtop and the bottom velocity of the layer above down", ""},
    ctl_command{"interface-above-up", 52, "", none,
                "vtop and the bottom velocity of the layer above up", ""},
    ctl_command{"interface-below-down", 61, "", none,
                "vtop and the bottom velocity of the layer below down", ""},
    ctl_command{"interface-below-up", 62, "", none,
                "vtop and the bottom velocity of the layer below up", ""},
    ctl_command{"factor", 68, "VbotNtop_factor", long_real, "factor of the scale command", ""},
    ctl_command{"save-table", 70, "", none, "write the model table working_model.txt", ""},
    ctl_command{"save-model", 71, "", none, "write the binary model raykite.out", ""},
    ctl_command{"redraw", 80, "", none, "draw the picture again", ""},
    ctl_command{"pan down", 81, "", none, "window to later times by a tenth", ""},
    ctl_command{"pan left", 82, "", none, "window to smaller offsets by a tenth", ""},
    ctl_command{"pan up", 83, "", none, "window to earlier times by a tenth", ""},
    ctl_command{"pan right", 84, "", none, "window to larger offsets by a tenth", ""},
    ctl_command{"zoom in", 85, "", none, "narrower window", ""},
    ctl_command{"zoom out", 86, "", none, "wider window", ""},
    ctl_command{"quit", 99, "", none, "save the model and end raykite", ""},
    ctl_command{"thinner", 140, "", none, "current layer thinner by the thickness step", ""},
    ctl_command{"thicker", 141, "", none, "current layer thicker by the thickness step", ""},
    ctl_command{"thickness", 142, "thickness_m", short_real, "thickness of the current layer, m",
                "m"},
};

}  // namespace

// The ranges are what the field holds in fixed-point form ("999999." in seven characters,
// "-99999." with the sign); 12000 m still fits the five characters of a thickness as 1.2E4.
std::optional<value_rule> rule_of(value_kind kind) {
    switch (kind) {
        case none:
            return std::nullopt;
        case layer:
            return value_rule{-9.0, 99.0, true};
        case top_speed:
            return value_rule{0.0, 999999.0, false};
        case long_real:
            return value_rule{-99999.0, 999999.0, false};
        case short_real:
            return value_rule{-999.0, 99999.0, false};
        case whole_metres:
            return value_rule{-999.0, 99999.0, true};
    }
    return std::nullopt;
}

std::span<const ctl_command> command_table() { return commands; }

const ctl_command* find_command(std::string_view name) {
    for (const ctl_command& command : commands) {
        if (command.name == name) return &command;
    }
    return nullptr;
}

std::string_view command_name(int number) {
    for (const ctl_command& command : commands) {
        if (command.number == number) return command.name;
    }
    return {};
}

namespace {

// Refuses a value outside the rule of its command, naming the range.
void check_rule(const ctl_command& command, double value, std::string_view argument) {
    const std::optional<value_rule> rule = rule_of(command.kind);
    if (!rule || (value >= rule->min && value <= rule->max)) return;
    char range[96];
    std::snprintf(range, sizeof range, "%g to %g", rule->min, rule->max);
    std::string unit(command.unit);
    throw raykite_error(std::string(command.name) + ": " + std::string(argument) +
                        (unit.empty() ? "" : " " + unit) + " is outside " + range +
                        (unit.empty() ? "" : " " + unit) + ", the range of its field");
}

double checked_real(const ctl_command& command, std::string_view argument) {
    const double v = parse_real(argument, command.name);
    check_rule(command, v, argument);
    return v;
}

}  // namespace

std::string value_text(const ctl_command& command, std::string_view argument) {
    const std::string what(command.name);
    switch (command.kind) {
        case none:
            break;
        case layer: {
            const long n = parse_integer(argument, what);
            check_rule(command, static_cast<double>(n), argument);
            return integer_field_text(n, 2, what);
        }
        case top_speed: {
            const double v = parse_real(argument, what);
            if (v < 0.0) {
                throw raykite_error(what + ": a top velocity must not be negative (" +
                                    std::string(argument) + ")");
            }
            check_rule(command, v, argument);
            return real_field_text(v, speed_field, what);
        }
        case long_real:
            return real_field_text(checked_real(command, argument), speed_field, what);
        case short_real:
            return real_field_text(checked_real(command, argument), short_field, what);
        case whole_metres: {
            const double v = parse_real(argument, what);
            if (v != std::floor(v)) {
                throw raykite_error(what + ": the step is a whole number of metres, not " +
                                    std::string(argument));
            }
            check_rule(command, v, argument);
            return real_field_text(v, short_field, what);
        }
    }
    throw raykite_error(what + " takes no value");
}

std::string option_text(long number) { return integer_field_text(number, 3, "command number"); }

}  // namespace raykite::ctl
