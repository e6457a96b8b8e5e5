/*
 * Turns the fit's choice of free values into the box, cut by linear constraints, in which the
 * chains move. ensemble_parameters builds this space; holds then tells whether a proposal lies in
 * it, and expanded fills the short vector of moved values up to the fit's full list through
 * index_in_all.
 */
#include "ensemble/ensemble_request.h"

#include <algorithm>
#include <cmath>

#include "core/raykite_error.h"

namespace raykite {

std::vector<double> ensemble_space::expanded(std::span<const double> values) const {
    std::vector<double> p(all.size());
    // Held values keep their start: with three parameters and the middle one held, index_in_all is
    // {0, 2} and the values {5, 7} expand to {5, start, 7}.
    for (std::size_t k = 0; k < all.size(); ++k) p[k] = all[k].start;
    for (std::size_t k = 0; k < sampled.size(); ++k) p[index_in_all[k]] = values[k];
    return p;
}

bool ensemble_space::holds(std::span<const double> values) const {
    for (std::size_t k = 0; k < sampled.size(); ++k) {
        // Both bounds are inclusive, and the negated test also refuses a NaN.
        if (!(values[k] >= sampled[k].lower && values[k] <= sampled[k].upper)) return false;
    }
    if (constraints.empty()) return true;
    const std::vector<double> p = expanded(values);
    for (const linear_constraint& c : constraints) {
        if (slack(c, p) < 0.0) return false;
    }
    return true;
}

// Compares with a default request, so a setting given explicitly at its default value passes.
void check_ensemble_constraints(const fit_request& request) {
    const fit_request plain;
    if (request.loss != plain.loss || request.restarts != plain.restarts || request.map_pair) {
        throw raykite_error("ensemble: loss=, restarts= and map= apply to a fit, not to an ensemble");
    }
}

ensemble_space ensemble_parameters(const layer_model& model, shot_geometry geometry,
                                   const ensemble_request& request) {
    check_ensemble_constraints(request.parameters);
    const fit_parameters chosen = choose_parameters(model, geometry, request.parameters);
    ensemble_space space;
    space.all = chosen.parameters;
    space.constraints = chosen.constraints;
    for (std::size_t k = 0; k < chosen.parameters.size(); ++k) {
        const free_parameter& p = chosen.parameters[k];
        if (!(p.lower < p.upper)) continue;  // held
        // A limit on vt or vb also counts for a tied velocity; a limited value keeps the fit's
        // bounds unnarrowed.
        const bool limited = std::any_of(
            request.parameters.limits.begin(), request.parameters.limits.end(),
            [&](const parameter_limit& limit) {
                return limit.key.layer == p.layer &&
                       (limit.key.kind == p.kind ||
                        (p.kind == fit_parameter_kind::v && limit.key.kind != fit_parameter_kind::dz));
            });
        ensemble_parameter e{p, p.lower, p.upper};
        if (!limited) {
            if (p.kind == fit_parameter_kind::dz) {
                // A start of 2.0 with fraction 0.5 gives 1.0 to 3.0, cut further where the fit's
                // own bounds are tighter.
                e.lower = std::max(p.lower, p.start * (1.0 - request.thickness_fraction));
                e.upper = std::min(p.upper, p.start * (1.0 + request.thickness_fraction));
            } else {
                e.lower = std::max(p.lower, p.start - request.speed_halfwidth_kmps);
                e.upper = std::min(p.upper, p.start + request.speed_halfwidth_kmps);
            }
        }
        // The width scales the start draws and the steps, so it must be finite and above zero; an
        // unlimited thickness that starts at 0 fails here.
        if (!(e.lower < e.upper) || !std::isfinite(e.upper - e.lower)) {
            throw raykite_error("ensemble: " + parameter_label(p.key()) +
                                " has no room to move within its bounds");
        }
        space.sampled.push_back(e);
        space.index_in_all.push_back(k);
    }
    if (space.sampled.empty()) throw raykite_error("ensemble: every value is held; nothing moves");
    return space;
}

}  // namespace raykite
