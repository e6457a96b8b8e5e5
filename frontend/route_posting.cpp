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
        const std::optional<live_command> reply =
            post_and_wait(exchange_dir, command->number, value, timeout_seconds);
        result.posted.push_back(command_line(c));
        if (reply && reply->refused) {
            result.refusal = reply;
            break;
        }
    }
    return result;
}

}  // namespace raykite
