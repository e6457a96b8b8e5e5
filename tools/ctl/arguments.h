// The command line of raykite-ctl.
#pragma once

#include <string>
#include <vector>

#include "tools/ctl/fit.h"
#include "frontend/init_project.h"

namespace raykite::ctl {

// help: --help or --version, answered while reading the arguments.
enum class ctl_action { help, post, init, status, unlock, show, wait, fit, restore, phase_map };

struct ctl_arguments {
    ctl_action action = ctl_action::help;
    double timeout_seconds = 5.0;
    int number = 0;            // post: the command number
    std::string value_file;    // post: the exchange file of the value, or empty
    std::string value_text;    // post: the value in its field
    bool wait = true;          // post: wait for raykite's reply (--no-wait: do not)
    bool json = false;         // show: as JSON
    std::string picks_file;    // show: picks with uncertainties and phase codes
    init_request init;         // init
    fit_arguments fit;         // fit
    std::string model_file;    // restore
    double older_than = 10.0;  // unlock
    std::vector<std::string> phase_map_words;  // phase-map: show, set ..., clear
};

// Throws raykite_error with a one-line explanation for anything it cannot understand.
ctl_arguments parse_arguments(const std::vector<std::string>& args);

// The usage text with every command, its number and its value.
std::string help_text();

}  // namespace raykite::ctl
