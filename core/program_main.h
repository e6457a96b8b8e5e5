// How every raykite program ends on an error: what it printed so far flushed, one line
// "PROGRAM: message" on standard error, and status 1.
#pragma once

#include <cstdio>
#include <iostream>

#include "core/raykite_error.h"

namespace raykite {

template <class Body>
int run_program(const char* program, Body&& body) {
    try {
        return body();
    } catch (const raykite_error& error) {
        std::cout.flush();
        std::fflush(stdout);
        std::fprintf(stderr, "%s: %s\n", program, error.what());
        return 1;
    }
}

}  // namespace raykite
