// The handlers of the commands that change the model of the current layer and its
// neighbours, or the step sizes those changes use. The change itself is the command table
// row's edit (commands/layer_edits); here the values are read and the outcome is shown.
#pragma once

#include "commands/command_table.h"
#include "driver/continuation.h"
#include "driver/run_state.h"

namespace raykite {

// The row's edit on the model held: the new model listed, or the refusal in one line.
continuation edit_layers(layer_model& model, const session_state& session,
                         const command_spec& command);

// Reads the command's value from its exchange file (vtop, vbot, vtop-below, vbot-above,
// thickness), then carries out the row's edit with it.
continuation edit_layers_with_value(layer_model& model, session_state& session,
                                    const command_spec& command);

// Commands 7, 15 and 68 set a step size or the factor and resume polling without drawing.
continuation set_speed_step(session_state& session);
continuation set_thickness_step(session_state& session);
continuation set_factor(session_state& session);

}  // namespace raykite
