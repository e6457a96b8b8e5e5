// The one error that stops a program: a file that cannot be opened, read or written, or an
// input that cannot go on. `main` catches it, prints its one line on standard error and ends
// with a failure status.
#pragma once

#include <stdexcept>
#include <string>

namespace raykite {

class raykite_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace raykite
