// The travel-time analysis of raykite-curves: the complete branches, and the misfit of picks
// as a table or as JSON.
#pragma once

#include <cstdio>

#include "model/layer_model.h"
#include "tools/curves/curves_options.h"

namespace raykite {

// Lines "branch p x t" (or CSV with the header branch,p_s_per_km,x_km,t_s) of every branch
// for offsets 0 to options.max_offset_km.
void print_complete_branches(std::FILE* out, const layer_model& model,
                             const curves_options& options);

// The misfit of options.picks_path: overall and per branch, as a table or JSON.
void print_misfit(std::FILE* out, const layer_model& model, const curves_options& options);

// Refuses, with one line, a source or receiver depth that the program's sweep cannot show
// (below layer 1, where it would thin the first layer to a negative thickness).
void check_sweep_depths(const layer_model& model, const curves_options& options);

}  // namespace raykite
