/*
 * Implements two test helpers whose destructors undo what their constructors did, one for a
 * temporary directory and one for an environment variable.
 */
#include "scratch_dir.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace raykite::testing {

scratch_dir::scratch_dir() {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array.
    char pattern[] = "/tmp/raykite-project-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

scratch_dir::~scratch_dir() {
    // With an error code, a failed removal does not throw out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

scoped_environment::scoped_environment(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) {
        was_set_ = true;
        // Copied, because changing the environment may invalidate the pointer from getenv.
        old_value_ = old;
    }
    if (value == nullptr) {
        ::unsetenv(name);
    } else {
        ::setenv(name, value, 1);
    }
}

scoped_environment::~scoped_environment() {
    if (was_set_) {
        ::setenv(name_.c_str(), old_value_.c_str(), 1);
    } else {
        ::unsetenv(name_.c_str());
    }
}

}  // namespace raykite::testing
