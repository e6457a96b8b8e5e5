// The command table as the page sees it, and a command the page posts, checked and posted
// through the front end's one posting path.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace raykite::web {

// Every command: name, number, summary, unit, and the rule of its value (or null).
nlohmann::json commands_json();

struct posted_command {
    int number = 0;
    double posted_unix_s = 0.0;         // as post_command returns it, for wait_for_reply
    std::vector<std::string> warnings;  // raykite-ctl's, one line each
};

// Posts the command of a request body {"name": "vtop", "value": "3500"} ("value" only for a
// command that takes one, as the typed text) to the raykite running in the project, as
// raykite-ctl posts it, with what raykite will make of the command other than what was
// typed (raykite-ctl's warnings). Throws raykite_error, with nothing posted,
// for an unknown command, a missing or extra value, a value its field refuses, no raykite
// running in the project, and when posting fails.
posted_command post_from_json(const nlohmann::json& body, const std::string& project_dir,
                              const std::string& exchange_dir, double timeout_seconds);

}  // namespace raykite::web
