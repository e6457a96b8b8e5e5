// One answer typed on the terminal for the console prompts.
#pragma once

#include <string>
#include <string_view>

namespace raykite {

// Shows " PROMPT [proposal]" on one line and reads one line from standard input. The answer
// comes back without surrounding blanks, tabs and carriage return; empty means "keep the
// proposal". The end of standard input stops the program with a raykite_error naming the
// prompt, since the dialogue cannot go on without answers.
std::string console_answer(std::string_view prompt, std::string_view proposal);

}  // namespace raykite
