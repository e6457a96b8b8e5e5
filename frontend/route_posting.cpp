/*
 * Carries out a route as a chain of single posts, going on to the next command only once
 * post_and_wait has returned for the one before. A refusal stops the chain and is handed back in
 * the result; an error stops it by a throw. Commands carried out before either are not undone.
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

route_posting post_route(const std::string& exchange_dir,
                         const std::vector<route_command>& commands, double timeout_seconds,
                         void (*before_each)(const std::string& line)) {
    route_posting result;
    for (const route_command& c : commands) {
        const command_spec* command = &command_of(c.command);
        std::optional<command_value> value;
        if (!command->value_file.empty()) value = {{std::string(command->value_file), c.value}};
        if (before_each != nullptr) before_each(command_line(c));
        std::optional<live_command> reply;
        try {
            // The timeout starts afresh for each command: 10 commands at 5 s may take some 50 s.
            reply = post_and_wait(exchange_dir, command->number, value, timeout_seconds);
        } catch (const raykite_error& error) {
            // Said with the route's progress, so the user knows how far the model came.
            const std::string done = result.posted.empty()
                                         ? std::string("none")
                                         : std::to_string(result.posted.size()) + ", the last " +
                                               result.posted.back();
            // The partial result is lost with the throw, so the message carries the progress; the
            // kind is kept for callers that tell errors apart.
            throw raykite_error(error.kind(),
                                "the route of " + std::to_string(commands.size()) +
                                    " commands was cut short at " + command_line(c) +
                                    " (carried out before it: " + done + "): " + error.what());
        }
        result.posted.push_back(command_line(c));
        // An empty reply is no refusal, so the route goes on.
        if (reply && reply->refused) {
            result.refusal = reply;
            break;
        }
    }
    return result;
}

}  // namespace raykite
