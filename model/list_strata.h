// The model as a fixed-width table with running depth and two-way time: list_strata on the
// terminal, save_strata_table into a file (replaced as a whole); show_banner signs on.
#pragma once

#include <string>

#include "model/layer_model.h"

namespace raykite {

void list_strata(int nl, const layer_array& vt, const layer_array& vb, const layer_array& dz,
                 const layer_array& vst, const layer_array& vsb, const layer_array& rhot,
                 const layer_array& rhob);

// Throws raykite_error naming the file when it cannot be written.
void save_strata_table(int nl, const layer_array& vt, const layer_array& vb,
                       const layer_array& dz, const layer_array& vst, const layer_array& vsb,
                       const layer_array& rhot, const layer_array& rhob,
                       const std::string& outbound);

void show_banner();

}  // namespace raykite
