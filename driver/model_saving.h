// The model leaving the program: the binary model files and the text tables, on a change
// of the current layer, on commands 70 and 71, and at exit. Every binary file is replaced
// as a whole; a file that cannot be written stops the run with a raykite_error naming it.
#pragma once

#include "driver/canvas.h"
#include "driver/run_state.h"

namespace raykite {

// Command 0 with a new layer: the two lines, the listing, "raykite.out", "model.txt".
void save_before_layer_change(const layer_model& model, const run_paths& paths);

// Command 70: the text table "working_model.txt".
void save_working_table(const layer_model& model, const run_paths& paths);

// Command 71: the binary model file "raykite.out".
void save_model_file(const layer_model& model, const run_paths& paths);

// Command 99: "model.txt", the listing, "raykite.out" and ".raykite.out", the closing lines
// and the graphics device closed.
void finish_run(const layer_model& model, const run_paths& paths, canvas& plot);

}  // namespace raykite
