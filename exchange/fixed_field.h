// The one reader of fixed-column numeric fields, shared by the exchange files and the
// configuration file. A field is the first `width` characters of its text (a shorter text
// counts as padded with blanks); blanks anywhere in it are ignored.
#pragma once

#include <string_view>

namespace raykite {

// A real: optional sign, digits, optional decimal point, optional exponent (E or D, either
// case, then a whole number that may carry a sign). Without a decimal point the last
// `decimals` digits are the fraction (350 with one decimal is 35.0). All blanks give 0.0.
// Returns false and leaves `value` unchanged when the field holds anything else.
bool read_real_field(std::string_view text, int width, int decimals, float& value);

// A whole number: optional sign and digits; all blanks give 0. Returns false and leaves
// `value` unchanged when the field holds anything else (a decimal point, a letter).
bool read_integer_field(std::string_view text, int width, int& value);

}  // namespace raykite
