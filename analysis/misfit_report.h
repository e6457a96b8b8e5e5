// The misfit of picks as the tools show it: a table of the branches and the overall figures,
// or the same with every residual as JSON.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "analysis/misfit.h"

namespace raykite {

// "picks N, matched M, uncovered U", then one row per branch and a row "all".
std::string misfit_table(const misfit_result& result);

nlohmann::ordered_json misfit_json(const misfit_result& result);

}  // namespace raykite
