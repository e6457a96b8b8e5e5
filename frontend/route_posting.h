// Posting a model route to raykite: command by command, each waited for, under the route
// lease, so that raykite carries out the route in its order, no other front end's edit
// lands between its steps, and a refusal ends it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "state/live_state.h"
#include "frontend/model_route.h"
#include "frontend/route_lease.h"

namespace raykite {

struct route_posting {
    std::vector<std::string> posted;      // "vtop 2100.0", one per command raykite carried out
    std::optional<live_command> refusal;  // raykite's reply to the command it refused
    // When a refusal cut the route short: which model is on disk and raykite holds, and the
    // way back (route_disk_report).
    std::string cut_report;
};

// "vtop 2100.0", or the name alone for a command without a value.
std::string command_line(const route_command& command);

// Posts the commands from `before`, the model raykite holds, as the steps of the route
// `lease` holds (route_lease::begin keeps `before` beside the model file), each with
// post_and_wait within `timeout_seconds`; the first one raykite refuses ends the posting.
// `before_each`, when given, is called with each command's line before it is posted.
// Throws raykite_error as post_and_wait does, the message saying how far the route came,
// which model is on disk and how to go back.
route_posting post_route(route_lease& lease, const layer_model& before,
                         const std::vector<route_command>& commands, double timeout_seconds,
                         void (*before_each)(const std::string& line) = nullptr);

struct posted_restore {
    model_route route;  // as planned from the model raykite held
    route_posting posting;
    live_state now;     // the state after the last command
    std::vector<std::string> differences;  // where raykite's model is not `target`
};

// Takes the raykite running in the lease's project to `target` exactly, through the steps
// where no field gives a value (plan_exact_model_route), with `end_layer` current after
// (0: the layer current now), posted as the lease's route. Throws raykite_error as
// post_route does, and when the models differ in their number of layers.
posted_restore post_restore(route_lease& lease, const layer_model& target, int end_layer,
                            double timeout_seconds,
                            void (*before_each)(const std::string& line) = nullptr);

}  // namespace raykite
