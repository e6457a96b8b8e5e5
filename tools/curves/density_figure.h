// The velocity-depth density of an ensemble as a PNG picture: depth down, velocity across,
// the share of the models in each cell in shades from white (none) to black, the starting
// model and the median of the samples drawn over it.
#pragma once

#include <string>

#include "ensemble/ensemble_summaries.h"
#include "model/layer_model.h"

namespace raykite {

// Throws raykite_error naming `path` when it cannot be written.
void write_density_png(const std::string& path, const velocity_depth_density& density,
                       const layer_model& start, const layer_model& median, const std::string& title);

}  // namespace raykite
