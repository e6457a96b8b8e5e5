// The commands that change the model of the current layer and its neighbours, or the step
// sizes those changes use.
#pragma once

#include "driver/continuation.h"
#include "driver/run_state.h"

namespace raykite {

// True when `number` is an edit command (7, 10 to 13, 15, 16, 20 to 23, 41, 42, 51, 52,
// 61, 62, 68, 140 to 142); it has then been carried out and `next` says how to go on.
bool edit_model(layer_model& model, session_state& session, int number, continuation& next);

}  // namespace raykite
