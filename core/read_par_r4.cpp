/*
 * Asks on the console for a real number until the answer is empty, which keeps the caller's value,
 * or parses in full as a finite one.
 */
#include <charconv>
#include <cmath>

#include "core/console_answer.h"
#include "core/read_par.h"
#include "core/terminal.h"

namespace raykite {
namespace {

// The whole answer must be one finite number: "3", "-1", "3.5", "1e2", "+2.5".
bool parse_real(const std::string& answer, float& value) {
    const char* first = answer.data();
    const char* last = first + answer.size();
    if (first != last && *first == '+' && ++first != last && *first == '-') return false;
    float parsed = 0.0f;
    const auto [end, error] = std::from_chars(first, last, parsed);
    // from_chars also reads "inf" and "nan", which isfinite turns away; value is still untouched
    // then, so the next prompt proposes the same number.
    if (error != std::errc{} || end != last || !std::isfinite(parsed)) return false;
    value = parsed;
    return true;
}

}  // namespace

void read_par_r4(std::string_view prompt, float& value) {
    for (;;) {
        const std::string answer = console_answer(prompt, free_real(value));
        if (answer.empty() || parse_real(answer, value)) return;
        say("NOT A NUMBER, TRY AGAIN: " + answer);
    }
}

}  // namespace raykite
