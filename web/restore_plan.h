// The commands that take raykite from its live model back (or forward) to an earlier model:
// for every layer that differs, make it current, then set its top and bottom velocity and
// its thickness with values whose fields raykite reads as exactly the stored numbers (a
// thickness its five characters cannot hold goes by the thickness step and "thicker" or
// "thinner", and the user's step is put back afterwards); then the earlier current layer.
#pragma once

#include <string>
#include <vector>

#include "frontend/live_state.h"

namespace raykite::web {

struct planned_command {
    std::string name;   // of the command table
    std::string value;  // the typed value; empty for a command without one
};

struct restore_plan {
    std::vector<planned_command> commands;
    std::vector<std::string> inexact;  // what no command can give back exactly, one line each
};

restore_plan plan_restore(const live_state& now, const layer_model& target, int target_layer);

// What differs between the two models, one line per layer and value; empty when none does.
std::vector<std::string> model_differences(const layer_model& held, const layer_model& wanted);

}  // namespace raykite::web
