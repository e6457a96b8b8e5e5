// The value on the first line of an open exchange file, shared by the readers. A file with
// no line, or a first line whose field holds no valid number, leaves `result` as it was and
// prints one notice, " ROUTINE, no readable value in PATH": the callers expect a value and
// keep the one they had.
#pragma once

#include <cstdio>
#include <string_view>

namespace raykite {

// A real field of `width` characters with one implied decimal.
void take_real_line(std::FILE* stream, int width, std::string_view routine, std::string_view path,
                    float& result);
// An integer field of `width` characters.
void take_integer_line(std::FILE* stream, int width, std::string_view routine,
                       std::string_view path, int& result);
// The notice for a file that holds no readable value.
void say_unreadable(std::string_view routine, std::string_view path);

}  // namespace raykite
