/*
 * Turns a finished ensemble_result into one JSON object: totals and settings of the run, a summary
 * of the values that moved, their correlation matrix and a short account of each chain. The
 * summary figures are copied as the result holds them; the evaluations and the per-chain means,
 * best chi2 and acceptance are worked out here. The order of result.parameters sets that of the
 * labels, the matrix and the per-chain means.
 */
#include "ensemble/ensemble_json.h"

#include <algorithm>
#include <cmath>

namespace raykite {
namespace {

// JSON has no NaN or infinity, so both become an explicit null, as for the best chi2 of a chain
// that kept nothing.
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
    // Counts the steps the chains really took, so a stopped run reports fewer than were planned.
    for (const chain_samples& chain : result.chains) evaluated += chain.evaluated;
    out["evaluations"] = evaluated;
    out["chains"] = result.chains.size();
    out["burn_in_per_chain"] = result.burn_in_per_chain;
    out["kept_per_chain"] = result.common_kept;
    out["thinning"] = result.thinning;
    out["temperatures"] = result.temperatures;
    out["max_temperature"] = result.max_temperature;
    out["swap_rate"] = number(result.swap_rate);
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
        // A velocity of kind v is one sampled value standing for vt and vb. It gives two entries
        // with equal figures but one label and one matrix row, so after it the positions in
        // "parameters" and "labels" no longer match.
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
        // The matrix is stored flat by rows: with d = 3, entry (1, 2) is element 5.
        for (std::size_t b = 0; b < d; ++b) row.push_back(number(result.correlation[a * d + b]));
        matrix.push_back(row);
    }
    out["correlation"] = {{"labels", labels}, {"matrix", matrix}};
    // Chains that settle apart (R-hat well above 1) show where: each chain's own means.
    nlohmann::json chains = nlohmann::json::array();
    for (std::size_t c = 0; c < result.chains.size(); ++c) {
        const chain_samples& chain = result.chains[c];
        nlohmann::json means = nlohmann::json::array();
        for (std::size_t k = 0; k < d; ++k) {
            double sum = 0.0;
            // The means cover the first common_kept states, the same number in every chain, so
            // that a chain that ran further is compared on equal terms.
            for (std::size_t i = 0; i < result.common_kept; ++i) sum += chain.values[i * d + k];
            means.push_back(number(result.common_kept > 0 ? sum / double(result.common_kept) : NAN));
        }
        double best = INFINITY;
        for (std::size_t i = 0; i < chain.kept; ++i) best = std::min(best, chain.chi2[i]);
        // Acceptance is taken over the steps after the burn-in, before thinning, not over the
        // stored states.
        chains.push_back({{"mean", means},
                          {"best_chi2", number(best)},
                          {"acceptance", number(chain.kept_steps > 0 ? double(chain.accepted) /
                                                                           double(chain.kept_steps)
                                                                     : NAN)}});
    }
    out["per_chain"] = chains;
    return out;
}

}  // namespace raykite
