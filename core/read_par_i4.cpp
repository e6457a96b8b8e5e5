/*
 * Asks on the console for a whole number until the answer is empty, which keeps the caller's
 * value, or parses in full.
 */
#include <charconv>
#include <string>

#include "core/console_answer.h"
#include "core/read_par.h"
#include "core/terminal.h"

namespace raykite {
namespace {

// The whole answer must be one whole number that fits 32 bits: "3", "-1", "+7".
bool parse_integer(const std::string& answer, int& value) {
    const char* first = answer.data();
    const char* last = first + answer.size();
    // from_chars takes no plus sign, so one is skipped here; a minus after it is refused, or "+-5"
    // would be read as -5.
    if (first != last && *first == '+' && ++first != last && *first == '-') return false;
    int parsed = 0;
    const auto [end, error] = std::from_chars(first, last, parsed);
    if (error != std::errc{} || end != last) return false;
    value = parsed;
    return true;
}

}  // namespace

void read_par_i4(std::string_view prompt, int& value) {
    for (;;) {
        const std::string answer = console_answer(prompt, std::to_string(value));
        if (answer.empty() || parse_integer(answer, value)) return;
        say("NOT A WHOLE NUMBER, TRY AGAIN: " + answer);
    }
}

}  // namespace raykite
