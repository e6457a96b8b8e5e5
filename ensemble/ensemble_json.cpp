#include "ensemble/ensemble_json.h"

#include <cmath>

namespace raykite {
namespace {

nlohmann::json number(double value) {
    return std::isfinite(value) ? nlohmann::json(value) : nlohmann::json(nullptr);
}

}  // namespace

std::string parameter_label(const ensemble_parameter& parameter) {
    return std::to_string(parameter.parameter.layer) + ":" + parameter_name(parameter.parameter.kind);
}

nlohmann::json ensemble_json(const ensemble_result& result) {
    nlohmann::json out;
    std::size_t evaluated = 0;
    for (const chain_samples& chain : result.chains) evaluated += chain.evaluated;
    out["evaluations"] = evaluated;
    out["chains"] = result.chains.size();
    out["burn_in_per_chain"] = result.burn_in_per_chain;
    out["kept_per_chain"] = result.common_kept;
    out["thinning"] = result.thinning;
    out["stopped"] = result.stopped;
    out["acceptance"] = number(result.acceptance);
    out["best_chi2"] = number(result.best_chi2);
    out["picks"] = result.picks;
    nlohmann::json parameters = nlohmann::json::array();
    nlohmann::json labels = nlohmann::json::array();
    for (std::size_t k = 0; k < result.parameters.size(); ++k) {
        const ensemble_parameter& p = result.parameters[k];
        const parameter_summary& s = result.summaries[k];
        labels.push_back(parameter_label(p));
        const bool tied = p.parameter.kind == fit_parameter_kind::v;
        std::vector<std::string> names;
        if (tied) {
            names = {"vt", "vb"};
        } else {
            names = {parameter_name(p.parameter.kind)};
        }
        for (const std::string& name : names) {
            parameters.push_back({{"layer", p.parameter.layer},
                                  {"name", name},
                                  {"tied", tied},
                                  {"start", p.parameter.start},
                                  {"lower", p.lower},
                                  {"upper", p.upper},
                                  {"mean", number(s.mean)},
                                  {"sd", number(s.sd)},
                                  {"median", number(s.median)},
                                  {"p05", number(s.p05)},
                                  {"p95", number(s.p95)},
                                  {"rhat", number(s.rhat)},
                                  {"ess", number(s.ess)}});
        }
    }
    out["parameters"] = parameters;
    nlohmann::json matrix = nlohmann::json::array();
    const std::size_t d = result.parameters.size();
    for (std::size_t a = 0; a < d; ++a) {
        nlohmann::json row = nlohmann::json::array();
        for (std::size_t b = 0; b < d; ++b) row.push_back(number(result.correlation[a * d + b]));
        matrix.push_back(row);
    }
    out["correlation"] = {{"labels", labels}, {"matrix", matrix}};
    return out;
}

}  // namespace raykite
