// raykite-curves --fit: fits layers of the model to the picks, prints the report and writes
// the fitted model with -o.
#pragma once

#include <cstdio>

#include "model/layer_model.h"
#include "tools/curves/curves_options.h"

namespace raykite {

void print_fit(std::FILE* out, const layer_model& model, const curves_options& options);

}  // namespace raykite
