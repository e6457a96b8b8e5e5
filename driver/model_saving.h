// The model leaving the program: the binary model files and the text tables, on a change
// of the current layer, on commands 70 and 71, and at exit. Every binary file is replaced
// as a whole. A file that cannot be written (a full disk, no permission) is said in one line
// naming it and why; the run goes on with the model in memory and the next save tries again.
// No copy is written elsewhere: the listing on the terminal holds every value, and a place
// of its own choosing could be as full, or readable by others.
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
// and the graphics device closed. When a file could not be written the run does not end:
// returns false after one more line saying so, so that the user can make room and quit again.
bool finish_run(const layer_model& model, const run_paths& paths, canvas& plot);

}  // namespace raykite
