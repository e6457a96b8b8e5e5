// How every raykite program ends on an error: what it printed so far flushed, one line
// "PROGRAM: message" on standard error, and status 1. The message is made terminal-safe
// here, and only here: it may quote bytes of an input, which must not act on the terminal.
#pragma once

#include <cstdio>
#include <iostream>

#include <string>

#include "core/raykite_error.h"
#include "core/terminal.h"

namespace raykite {

template <class Body>
int run_program(const char* program, Body&& body) {
    try {
        return body();
    } catch (const raykite_error& error) {
        std::cout.flush();
        std::fflush(stdout);
        const std::string line = std::string(program) + ": " + terminal_safe(error.message()) + "\n";
        std::fwrite(line.data(), 1, line.size(), stderr);
        return 1;
    }
}

}  // namespace raykite
