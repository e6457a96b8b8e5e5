#include "frontend/command_value.h"

#include <cmath>

#include "core/raykite_error.h"
#include "exchange/field_text.h"

namespace raykite {

std::string value_text(const command_spec& command, std::string_view argument) {
    const std::string what(command.name);
    const real_field field{command.field_width, command.decimals};
    switch (command.kind) {
        case value_kind::none:
            break;
        case value_kind::layer:
            return integer_field_text(parse_integer(argument, what), command.field_width, what);
        case value_kind::speed: {
            const double v = parse_real(argument, what);
            if (!(v > 0.0)) {
                throw raykite_error(what + ": a velocity must be above 0 m/s (" +
                                    std::string(argument) + ")");
            }
            return real_field_text(v, field, what);
        }
        case value_kind::depth_span: {
            const double v = parse_real(argument, what);
            if (v < 0.0) {
                throw raykite_error(what + ": a thickness must not be negative (" +
                                    std::string(argument) + ")");
            }
            return real_field_text(v, field, what);
        }
        case value_kind::long_real:
        case value_kind::short_real:
            return real_field_text(parse_real(argument, what), field, what);
        case value_kind::whole_metres: {
            const double v = parse_real(argument, what);
            if (v != std::floor(v)) {
                throw raykite_error(what + ": the step is a whole number of metres, not " +
                                    std::string(argument));
            }
            // raykite holds the step as a 32-bit whole number and reads nothing beyond it.
            if (v < -2147483648.0 || v >= 2147483648.0) {
                throw raykite_error(what + ": " + std::string(argument) +
                                    " m is beyond the whole-metre steps raykite holds");
            }
            return real_field_text(v, field, what);
        }
    }
    throw raykite_error(what + " takes no value");
}

std::string option_text(long number) {
    return integer_field_text(number, option_field_width, "command number");
}

}  // namespace raykite
