/*
 * Describes the command table as JSON for a client and turns a JSON request into a posted command.
 * A request is checked in full against the same table before the running process is looked up, so
 * a malformed one throws raykite_error and posts nothing.
 */
#include "web/command_api.h"

#include <optional>

#include "commands/command_table.h"
#include "core/raykite_error.h"
#include "frontend/command_value.h"
#include "frontend/post_command.h"
#include "frontend/post_warnings.h"
#include "frontend/raykite_process.h"

namespace raykite::web {

using nlohmann::json;

json commands_json() {
    json list = json::array();
    for (const command_spec& command : command_table()) {
        // Stays null for a command whose kind has no rule, so every entry has the same five keys.
        json rule = nullptr;
        if (const auto r = rule_of(command.kind)) {
            rule = {
                {"min", r->min}, {"max", r->max}, {"whole", r->whole}, {"above_min", r->above_min}};
        }
        list.push_back({{"name", command.name},
                        {"number", command.number},
                        {"summary", command.help},
                        {"unit", command.unit},
                        {"rule", rule}});
    }
    return list;
}

posted_command post_from_json(const json& body, const std::string& project_dir,
                              const std::string& exchange_dir, double timeout_seconds) {
    if (!body.is_object() || !body.contains("name") || !body["name"].is_string()) {
        throw raykite_error("a command is posted as {\"name\": ..., \"value\": ...}");
    }
    // A misspelt key such as "valu" is refused by name instead of being ignored.
    for (const auto& [key, unused] : body.items()) {
        if (key != "name" && key != "value") throw raykite_error("unknown field \"" + key + "\"");
    }
    const std::string name = body["name"].get<std::string>();
    const command_spec* command = find_command(name);
    if (command == nullptr) throw raykite_error("unknown command \"" + name + "\"");
    const bool has_value = body.contains("value");
    std::optional<command_value> value;
    // An empty value_file marks a command without a value. For the others the value must be a JSON
    // string: "3" passes this check, the number 3 does not.
    if (command->value_file.empty()) {
        if (has_value) throw raykite_error(name + " takes no value");
    } else {
        if (!has_value || !body["value"].is_string()) {
            throw raykite_error(name + " needs its value as text");
        }
        value = command_value{std::string(command->value_file),
                              value_text(*command, body["value"].get<std::string>())};
    }
    const live_state state = running_raykite(project_dir, exchange_dir);
    // The warnings are drawn from the state read before posting. The time is 0.0 until the receipt
    // supplies it.
    posted_command posted{command->number, 0.0,
                          post_warnings(state, *command, value ? value->text : "")};
    const post_receipt receipt = post_command(exchange_dir, command->number, value, timeout_seconds);
    posted.posted_unix_s = receipt.posted_unix_s;
    // A route lease of a front end that has gone, cleared on the way: shown with the warnings.
    posted.warnings.insert(posted.warnings.end(), receipt.notes.begin(), receipt.notes.end());
    return posted;
}

}  // namespace raykite::web
