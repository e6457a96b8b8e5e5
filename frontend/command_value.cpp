/*
 * Turns the argument typed for a command into the characters written to its value file. value_text
 * branches on the command's kind, parses the argument, passes the number to check_rule for the
 * limits of that kind, and then hands it to the field writer with the command's field width. A
 * number that check_rule refuses ends in an exception before a text is made. option_text uses the
 * integer writer alone, for command numbers.
 */
#include "frontend/command_value.h"

#include <cmath>
#include <cstdio>

#include "core/raykite_error.h"
#include "exchange/field_text.h"

namespace raykite {
namespace {

// Refuses a value outside the rule of its command, naming the range.
void check_rule(const command_spec& command, double value, std::string_view argument) {
    const std::optional<value_rule> rule = rule_of(command.kind);
    // A kind without a rule is left to the parser and the field writer.
    if (!rule) return;
    const std::string what(command.name);
    std::string unit;
    if (!command.unit.empty()) unit.append(" ").append(command.unit);
    // The negated comparison refuses the minimum itself and NaN too: with a minimum of 0, neither
    // 0 nor NaN gets past here.
    if (rule->above_min && !(value > rule->min)) {
        throw raykite_error(what + ": a velocity must be above " + std::to_string(int(rule->min)) +
                            unit + " (" + std::string(argument) + ")");
    }
    if (rule->whole && value != std::floor(value)) {
        throw raykite_error(what + ": " + std::string(argument) + " is not a whole number" + unit);
    }
    // Both ends of the range are allowed here, though above_min has already ruled out the lower
    // one where it is set.
    if (value >= rule->min && value <= rule->max) return;
    char range[96];
    std::snprintf(range, sizeof range, "%g to %g", rule->min, rule->max);
    throw raykite_error(what + ": " + std::string(argument) + unit + " is outside " + range + unit +
                        ", the range of its field");
}

}  // namespace

std::string value_text(const command_spec& command, std::string_view argument) {
    const std::string what(command.name);
    switch (command.kind) {
        case value_kind::none:
            throw raykite_error(what + " takes no value");
        case value_kind::layer: {
            const long n = parse_integer(argument, what);
            check_rule(command, static_cast<double>(n), argument);
            return integer_field_text(n, command.field_width, what);
        }
        case value_kind::whole_metres: {
            const double v = parse_real(argument, what);
            // Tested before the range, so 2.5 is refused for its fraction (its floor is 2) with a
            // message about metres.
            if (v != std::floor(v)) {
                throw raykite_error(what + ": the step is a whole number of metres, not " +
                                    std::string(argument));
            }
            check_rule(command, v, argument);
            return real_field_text(v, {command.field_width, command.decimals}, what);
        }
        default: {
            const double v = parse_real(argument, what);
            check_rule(command, v, argument);
            return real_field_text(v, {command.field_width, command.decimals}, what);
        }
    }
}

std::string option_text(long number) {
    return integer_field_text(number, option_field_width, "command number");
}

}  // namespace raykite
