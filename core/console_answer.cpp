/*
 * Shows a prompt with its proposal and returns the typed line without its surrounding white space.
 */
#include "core/console_answer.h"

#include <iostream>

#include "core/raykite_error.h"
#include "core/terminal.h"
#include "core/text_field.h"

namespace raykite {

std::string console_answer(std::string_view prompt, std::string_view proposal) {
    // The prompt keeps its own leading blanks (" IOP TO DEFINE DENSITIES ?"), not its padding.
    std::string line(trimmed(prompt));
    line += " [";
    line += proposal;
    line += ']';
    say(line);
    std::string answer;
    // A last line without a newline still counts as an answer: at the end of input getline fails
    // only if it extracted nothing.
    if (!std::getline(std::cin, answer)) {
        throw raykite_error("end of standard input at the prompt \"" +
                            std::string(stripped(prompt)) + "\"");
    }
    constexpr std::string_view white = " \t\r";
    const auto first = answer.find_first_not_of(white);
    // Empty and all-white lines leave here, before npos could reach substr.
    if (first == std::string::npos) return {};
    const auto last = answer.find_last_not_of(white);
    return answer.substr(first, last - first + 1);
}

}  // namespace raykite
