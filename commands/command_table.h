// The commands the front end can post, by name, with the command number raykite dispatches
// on and the exchange file that carries the command's value.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "commands/field_text.h"

namespace raykite::ctl {

enum class value_kind {
    none,          // the number alone
    long_real,     // m/s or no unit, real of 7 with one decimal
    top_speed,     // m/s, as long_real but never negative: a negative top velocity ends
                   // the model when it is saved, so the layers below it would be lost
    short_real,    // m/s, m or amplitude, real of 5 with one decimal
    whole_metres,  // m, a whole number written in a real of 5 with one decimal
    layer,         // integer of 2
};

// The values a field takes, in the unit the user types (m, m/s, or none): a range, and
// whole numbers only where the field holds whole ones. Within the range a value is still
// refused when its field cannot hold its digits closely enough (value_text says which).
struct value_rule {
    double min = 0.0;
    double max = 0.0;
    bool whole = false;
};

struct ctl_command {
    std::string_view name;        // "vtop", "pan left"
    int number = 0;               // raykite's command number
    std::string_view value_file;  // exchange file of the value; empty for none
    value_kind kind = value_kind::none;
    std::string_view summary;
    std::string_view unit;  // of the typed value: "m", "m/s" or empty
};

// The rule of a command's value; nothing for a command without one.
std::optional<value_rule> rule_of(value_kind kind);

std::span<const ctl_command> command_table();

// The command called `name`, or null.
const ctl_command* find_command(std::string_view name);
// The name of the command with `number`, or empty.
std::string_view command_name(int number);

// The text written into the command's value file for the typed `argument`, checked to read
// back as meant. Throws raykite_error naming the command when it does not.
std::string value_text(const ctl_command& command, std::string_view argument);

// The text of a command number in "option", an integer of 3.
std::string option_text(long number);

}  // namespace raykite::ctl
