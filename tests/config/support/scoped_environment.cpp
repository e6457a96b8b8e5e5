/*
 * Records whether a variable was set, and to what, before changing it, so that destruction can
 * tell an empty value from an unset one.
 */
#include "scoped_environment.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace raykite::testing {

scoped_environment::scoped_environment(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) {
        was_set_ = true;
        // Copied because the setenv below may invalidate getenv's pointer.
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
