// Posting a model route to raykite: command by command, each waited for, so that raykite
// carries out the route in its order and a refusal ends it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "state/live_state.h"
#include "frontend/model_route.h"

namespace raykite {

struct route_posting {
    std::vector<std::string> posted;      // "vtop 2100.0", one per command raykite carried out
    std::optional<live_command> refusal;  // raykite's reply to the command it refused
};

// "vtop 2100.0", or the name alone for a command without a value.
std::string command_line(const route_command& command);

// Posts the commands with post_and_wait, each within `timeout_seconds`; the first one raykite
// refuses ends the posting. `before_each`, when given, is called with each command's line
// before it is posted. Throws raykite_error as post_and_wait does.
route_posting post_route(const std::string& exchange_dir,
                         const std::vector<route_command>& commands, double timeout_seconds,
                         void (*before_each)(const std::string& line) = nullptr);

}  // namespace raykite
