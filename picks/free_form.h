// Numbers in free form, as a list-directed read of a picks line takes them.
#pragma once

#include <cstddef>
#include <string_view>

namespace raykite {

// Only the first 40 columns of a picks line are read.
constexpr std::size_t pick_columns = 40;

// A real written in free form: optional sign, digits with an optional decimal point (at
// least one digit), optional exponent (E or D, either case, then an optional sign and
// digits). "2" is 2.0, ".5" and "5." are read as written. Returns false and leaves `value`
// unchanged for anything else, and for a number beyond the range of a float.
bool read_free_real(std::string_view text, float& value);

// The pick of one line of a picks file: X and T, the first two numbers of the line's first
// 40 columns, after any leading blanks. The two are separated by blanks or by one comma
// with or without blanks around it; anything after the second number is ignored. A slash
// ends the line's values, as it ends a list-directed read. Tabs and a carriage return
// count as blanks. Returns false, with `x` and `t` unchanged, when the line holds no pick.
// `columns` other than 40 only asks what a wider reading would have found.
bool read_pick_line(std::string_view line, float& x, float& t, std::size_t columns = pick_columns);

}  // namespace raykite
