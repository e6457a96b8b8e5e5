// The command table as the page sees it, and a command the page posts, checked and posted
// through the front end's one posting path.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace raykite::web {

// Every command: name, number, summary, unit, and the rule of its value (or null).
nlohmann::json commands_json();

// Posts the command of a request body {"name": "vtop", "value": "3500"} ("value" only for a
// command that takes one, as the typed text). Throws raykite_error, with nothing posted,
// for an unknown command, a missing or extra value or a value its field refuses, and when
// posting fails.
void post_from_json(const nlohmann::json& body, const std::string& exchange_dir,
                    double timeout_seconds);

}  // namespace raykite::web
