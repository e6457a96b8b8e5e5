// The ensemble's report as JSON, the one form raykite-curves prints and the Python module and
// the batch runs read.
#pragma once

#include <nlohmann/json.hpp>

#include "ensemble/ensemble_sampler.h"

namespace raykite {

// {"evaluations", "chains", "burn_in_per_chain", "kept_per_chain" (stored states of the
//  shortest chain, which the figures use), "thinning", "temperatures", "max_temperature",
//  "swap_rate", "stopped", "acceptance",
//  "best_chi2", "picks", "parameters": [{"layer", "name" (vt, vb or dz), "tied", "start",
//  "lower", "upper", "mean", "sd", "median", "p05", "p95", "rhat", "ess"}], "correlation":
//  {"labels", "matrix"}, "per_chain": [{"mean" (per parameter, in the order of the labels),
//  "best_chi2", "acceptance"}]}. A constant layer's one velocity is listed as vt and as vb, both
//  "tied"; a value that cannot be computed is null.
nlohmann::json ensemble_json(const ensemble_result& result);

// "3:dz", "3:vt=vb".
std::string parameter_label(const ensemble_parameter& parameter);

}  // namespace raykite
