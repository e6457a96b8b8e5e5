// Models of the analysis tests beyond the reference models of the benchmarks.
#pragma once

#include <string>
#include <vector>

#include "analysis/branches.h"
#include "model/layer_model.h"

namespace raykite::testing {

// The published 1-D starting model of the crustal shot of the shared data: six layers, a
// near-constant upper crust, a low-velocity layer and a constant upper mantle.
layer_model crustal_starting_model();

// The branch called `name`, or null.
const branch* find_branch(const std::vector<branch>& branches, const std::string& name);

}  // namespace raykite::testing
