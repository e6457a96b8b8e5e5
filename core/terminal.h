// Terminal lines in free layout: one blank, the text, and a number after one more blank.
// Numbers are written in their shortest form that reads back to the same value (a real
// 3500 as "3500.", 0.1 as "0.1"), so a listing never hides a digit the program holds.
#pragma once

#include <string>
#include <string_view>

namespace raykite {

void say(std::string_view text);
void say(std::string_view text, int value);
void say(std::string_view text, float value);

// The shortest decimal text that reads back as `value`; a whole number keeps a point.
std::string free_real(float value);

}  // namespace raykite
