/*
 * Carries a planned list of commands to raykite one at a time under a route lease, and brings
 * raykite's model to a given target that way. post_restore reads the live state, plans the route
 * from it and hands the commands to post_route, then reads the state again to compare the result
 * with the target. post_route must start with the lease's begin and then announce each step in the
 * lease before posting it. A refusal by raykite comes back in the result, while a failed post is
 * thrown.
 */
#include "frontend/route_posting.h"

#include "commands/command_table.h"
#include "core/raykite_error.h"
#include "frontend/raykite_process.h"

namespace raykite {

std::string command_line(const route_command& command) {
    const std::string name(command_of(command.command).name);
    return command.value.empty() ? name : name + " " + command.value;
}

route_posting post_route(route_lease& lease, const layer_model& before,
                         const std::vector<route_command>& commands, double timeout_seconds,
                         void (*before_each)(const std::string& line)) {
    const int steps = static_cast<int>(commands.size());
    // Comes before the loop so that the model to go back to is kept before the first command can
    // change anything.
    lease.begin(steps, before);
    route_posting result;
    std::vector<layer_model> after;  // the model raykite held after each step
    for (const route_command& c : commands) {
        const command_spec* command = &command_of(c.command);
        std::optional<command_value> value;
        // The command table decides whether a value goes along: a command whose row names no value
        // file is posted without one.
        if (!command->value_file.empty()) value = {{std::string(command->value_file), c.value}};
        if (before_each != nullptr) before_each(command_line(c));
        // Steps count from 1: with two commands posted, this is step 3.
        const int step = static_cast<int>(result.posted.size()) + 1;
        std::optional<live_state> replied;
        // The lease's step is noted while the arguments are evaluated, so before the command is
        // posted; a lease lost there is reported with the route's progress too.
        try {
            replied = post_and_wait(lease.exchange_dir(), command->number, value, timeout_seconds,
                                    lease.step(step));
        } catch (const raykite_error& error) {
            // Said with the route's progress, so the user knows how far the model came.
            const std::string done = result.posted.empty()
                                         ? std::string("none")
                                         : std::to_string(result.posted.size()) + ", the last " +
                                               result.posted.back();
            // The result is lost with the throw, so the message has to carry the progress; the
            // error's kind is kept for callers that tell kinds apart.
            throw raykite_error(error.kind(),
                                "the " + lease.kind() + " of " + std::to_string(steps) +
                                    " commands was cut short at step " + std::to_string(step) +
                                    ", " + command_line(c) + " (carried out before it: " + done +
                                    "): " + error.what() + "; " +
                                    route_disk_report(lease, after, steps));
        }
        result.posted.push_back(command_line(c));
        // A reply replaced before it was read (a front end of the plain protocol posted
        // meanwhile): the state that replaced it stands for the step.
        if (!replied) replied = read_live_state(lease.exchange_dir());
        if (replied) after.push_back(replied->model);
        if (replied && replied->last_command && replied->last_command->refused) {
            result.refusal = replied->last_command;
            result.cut_report = "the " + lease.kind() + " stops at its step " +
                                std::to_string(step) + " of " + std::to_string(steps) +
                                ", which raykite refused; " +
                                route_disk_report(lease, after, steps);
            break;
        }
    }
    return result;
}

posted_restore post_restore(route_lease& lease, const layer_model& target, int end_layer,
                            double timeout_seconds, void (*before_each)(const std::string& line)) {
    const live_state held = running_raykite(lease.project_dir(), lease.exchange_dir());
    posted_restore result;
    // Model, current layer and increments come from the same state, so the plan fits what raykite
    // held at one moment. An end_layer of 0 or less keeps the current layer.
    result.route = plan_exact_model_route(
        held.model, held.current_layer,
        {held.steps.vincrement_kmps, held.steps.thickness_increment_km}, target,
        end_layer > 0 ? end_layer : held.current_layer);
    result.posting =
        post_route(lease, held.model, result.route.commands, timeout_seconds, before_each);
    // Also reached after a refusal, when the differences show what the shortened route left
    // undone.
    result.now = running_raykite(lease.project_dir(), lease.exchange_dir());
    result.differences = model_differences(result.now.model, target);
    return result;
}

}  // namespace raykite
