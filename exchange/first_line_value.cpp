/*
 * Passes the first line of an open stream to the fixed-column readers and turns a failure into a
 * printed notice, not an exception. The stream stays open for the caller to close.
 */
#include "exchange/first_line_value.h"

#include <string>

#include "core/terminal.h"
#include "core/text_field.h"
#include "exchange/fixed_field.h"
#include "exchange/locked_transfer.h"

namespace raykite {

void take_real_line(std::FILE* stream, int width, std::string_view routine, std::string_view path,
                    float& result) {
    const std::optional<std::string> line = read_first_line(stream);
    // A blank first line is no failure: the field reader gives 0 for it, which replaces the
    // caller's value.
    if (!line || !read_real_field(*line, width, 1, result)) {
        say_unreadable(routine, path);
    }
}

void take_integer_line(std::FILE* stream, int width, std::string_view routine,
                       std::string_view path, int& result) {
    const std::optional<std::string> line = read_first_line(stream);
    if (!line || !read_integer_field(*line, width, result)) {
        say_unreadable(routine, path);
    }
}

void say_unreadable(std::string_view routine, std::string_view path) {
    std::string text(routine);
    text += ", no readable value in ";
    text += trimmed(path.substr(0, exchange_path_width));
    say(text);
}

}  // namespace raykite
