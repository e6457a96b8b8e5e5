// Obtains the model at start-up: reads the binary model file ("raykite.out" in the project
// directory by default) or builds one in a dialogue on the terminal, as "raykite.config"
// says. Returns only with a complete model of at most 24 layers; otherwise throws
// raykite_error.
#pragma once

#include "model/layer_model.h"

namespace raykite {

void strata_setup(layer_array& vt, layer_array& vb, layer_array& dz, layer_array& vst,
                  layer_array& vsb, layer_array& rhot, layer_array& rhob, int& nl);

}  // namespace raykite
