// Console prompts of the model dialogue. The prompt is shown with the proposed value, for
// example "VPTOP (KM/SEC) ? [1.5]"; an empty answer keeps the proposal, a malformed answer
// is refused and asked again, and the end of standard input stops the program with a
// raykite_error.
#pragma once

#include <string_view>

namespace raykite {

void read_par_i4(std::string_view prompt, int& value);
void read_par_r4(std::string_view prompt, float& value);

}  // namespace raykite
