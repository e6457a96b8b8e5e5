#include "core/terminal.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace raykite {
namespace {

// Written piece by piece into stdout's own buffer: a line costs no allocation, so the
// picture's notice line can be printed at every redraw.
void write_line(std::string_view text, std::string_view number) {
    std::fputc(' ', stdout);
    std::fwrite(text.data(), 1, text.size(), stdout);
    if (!number.empty()) {
        std::fputc(' ', stdout);
        std::fwrite(number.data(), 1, number.size(), stdout);
    }
    std::fputc('\n', stdout);
    // The front end and the tests read the terminal while the program runs.
    std::fflush(stdout);
}

}  // namespace

std::string free_real(float value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, result.ptr);
    if (text.find_first_of(".e") == std::string::npos) text += '.';
    return text;
}

void say(std::string_view text) { write_line(text, {}); }

void say(std::string_view text, int value) { write_line(text, std::to_string(value)); }

void say(std::string_view text, float value) { write_line(text, free_real(value)); }

}  // namespace raykite
