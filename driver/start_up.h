// Start-up of a run: paths, configuration, picks, trace panel, model, graphics device.
#pragma once

#include <string>
#include <string_view>

#include "config/raykite_settings.h"
#include "driver/canvas.h"
#include "driver/run_state.h"

namespace raykite {

// The path of `name` in `directory`: directory without trailing blanks, "/", the name in
// its 40-character field, cut or padded to 300 characters.
std::string path_in(std::string_view directory, std::string_view name);

// Finds the project and exchange directories, once, and every path in them.
void build_paths(run_paths& paths);

// The run's settings from "raykite.config" at `config`, or, when it could not be read, the
// defaults, after one line saying so.
raykite_settings take_settings(const std::string& config);

// Everything before the first refresh: paths, configuration, picks and trace panel when
// wanted, the gray-image transform, the model, the current layer and the graphics device.
// A model without layers is refused before the device opens.
void start_up(run_state& state, canvas& plot);

}  // namespace raykite
