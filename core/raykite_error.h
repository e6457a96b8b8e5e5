// The one error that stops a program: a file that cannot be opened, read or written, or an
// input that cannot go on. `main` catches it, prints its one line on standard error and ends
// with a failure status.
//
// The message may quote bytes of an input as they are, NUL and control bytes included:
// message() holds it whole (what() ends at a NUL), and whoever shows it escapes it once, at
// the terminal or the page (core/program_main.h).
//
// A server answers it instead: the error's kind says what went wrong in terms a caller can
// act on, and the server turns the kind, and only the kind, into its status.
#pragma once

#include <stdexcept>
#include <string>

namespace raykite {

enum class error_kind {
    refused,    // the input or the request cannot be carried out as given
    conflict,   // something under way, or the state held, stands in the way; ask again later
    not_found,  // what was asked for is not there
    not_ready,  // what it needs has not come yet
    internal,   // the program's own files are not as they must be
};

class raykite_error : public std::runtime_error {
public:
    explicit raykite_error(const std::string& message)
        : std::runtime_error(message), message_(message) {}
    explicit raykite_error(const char* message) : std::runtime_error(message), message_(message) {}
    raykite_error(error_kind kind, const std::string& message)
        : std::runtime_error(message), message_(message), kind_(kind) {}

    error_kind kind() const { return kind_; }
    const std::string& message() const { return message_; }

private:
    std::string message_;
    error_kind kind_ = error_kind::refused;
};

}  // namespace raykite
