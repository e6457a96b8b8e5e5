// Values written into the fixed-column fields that raykite reads, so that what it reads is
// what was meant: the text is formatted, read back with the same field reader raykite uses,
// and refused when it cannot hold the value.
#pragma once

#include <string>
#include <string_view>

namespace raykite::ctl {

// A real field: `width` characters, `decimals` implied decimals when no point is written.
struct real_field {
    int width = 7;
    int decimals = 1;
};

constexpr real_field speed_field{7, 1};   // "Vtop", "Vbot", ..., "VbotNtop_factor"
constexpr real_field short_field{5, 1};   // "Vincrement", "thickness_m", "clip", ...
constexpr real_field config_real{10, 3};  // the reals of "raykite.config"

// The text of `value` for `field`, always with a decimal point so that the implied decimals
// never apply: preferably with as many decimals as the field implies (3500.0, 6000.000),
// else the shortest text that reads back as the single-precision `value`, else the closest
// one within half a unit of the field's last implied decimal. Throws raykite_error
// naming `what` when no text of the field's width holds the value.
std::string real_field_text(double value, real_field field, std::string_view what);

// The text of `value` for an integer field of `width` characters; throws raykite_error
// naming `what` when it does not fit.
std::string integer_field_text(long value, int width, std::string_view what);

// A number typed on the command line: the whole argument must be a finite decimal number.
// Throws raykite_error naming `what` otherwise.
double parse_real(std::string_view text, std::string_view what);
long parse_integer(std::string_view text, std::string_view what);

}  // namespace raykite::ctl
