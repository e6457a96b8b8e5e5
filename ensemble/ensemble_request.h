// What an ensemble is asked for: the layer values that move (as a fit chooses them), their
// bounds (the uniform prior), the number of models, chains and the seed; and what it gives
// back: the samples of every chain and their diagnostics.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fit/fit_parameters.h"
#include "fit/fit_request.h"
#include "model/layer_model.h"

namespace raykite {

struct ensemble_request {
    // Layers and which of vt, vb, dz move, constant layers tied, bounds (limits), held values
    // (fixed) and the orders of velocity with depth kept, all as in a fit (the fit's
    // constraint texts, add_fit_constraint). The fit's damping and loss are not used: the
    // prior is uniform within the bounds and the constraints.
    fit_request parameters;
    // Bounds of a value that no limit of `parameters` names: the fit's bounds narrowed to
    // start +- speed_halfwidth_kmps for velocities and start * (1 -+ thickness_fraction) for
    // thicknesses.
    double speed_halfwidth_kmps = 1.0;
    double thickness_fraction = 0.5;
    // Models evaluated by all chains together; each chain spends the first burn_in_fraction
    // of its share adapting its proposal, and keeps the rest.
    std::size_t evaluations = 20000;
    int chains = 4;
    std::uint64_t seed = 1;
    double burn_in_fraction = 0.5;
    int threads = 0;  // 0: one per core (never more than chains)
    // Parallel tempering: replicas per chain at temperatures geometric from 1 to
    // max_temperature (1: plain chains). The evaluations are shared by all replicas.
    int temperatures = 1;
    double max_temperature = 100.0;
    // States stored by all chains together at most: beyond it every chain keeps one state in
    // `thinning` (the same in every chain), so that memory stays bounded for any length.
    std::size_t max_stored_states = 1'000'000;
    // chi2 charged to a pick that no branch of its candidates reaches in a trial model.
    double uncovered_chi2 = 100.0;
};

struct ensemble_parameter {
    free_parameter parameter;  // layer, kind and start
    double lower = 0.0;
    double upper = 0.0;
};

// What the chains move and the prior's support: the values that move (held ones left out),
// and the fit's linear constraints over all of the fit's parameters (held ones at their
// start).
struct ensemble_space {
    std::vector<ensemble_parameter> sampled;
    std::vector<free_parameter> all;          // the fit's parameters, held ones included
    std::vector<std::size_t> index_in_all;    // of each sampled one
    std::vector<linear_constraint> constraints;

    // The values of all of the fit's parameters for the sampled `values`.
    std::vector<double> expanded(std::span<const double> values) const;
    // Within every bound and constraint.
    bool holds(std::span<const double> values) const;
};

// Refuses, with one line, the fit's settings an ensemble has no use for (a loss other than
// squares, restarts, a chi2 map): they would be ignored, and the report would not say so.
void check_ensemble_constraints(const fit_request& request);

// Throws raykite_error as the fit's choose_parameters does, and naming the value when its
// bounds leave no room or nothing is left to move.
ensemble_space ensemble_parameters(const layer_model& model, shot_geometry geometry,
                                   const ensemble_request& request);

}  // namespace raykite
