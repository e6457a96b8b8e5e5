// The ensemble of raykite-curves: sampled on the cores with a progress line on a terminal,
// stopped cleanly by Ctrl-C, reported as a table or JSON, and the velocity-depth density
// drawn when asked.
#pragma once

#include <cstdio>

#include "model/layer_model.h"
#include "tools/curves/curves_options.h"

namespace raykite {

void print_ensemble(std::FILE* out, const layer_model& model, const curves_options& options);

}  // namespace raykite
