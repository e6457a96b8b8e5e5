#include "project/terminal.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace raykite {
namespace {

void write_line(std::string_view text, std::string_view number) {
    std::string line = " ";
    line += text;
    if (!number.empty()) {
        line += ' ';
        line += number;
    }
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);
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
