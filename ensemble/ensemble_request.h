// What an ensemble is asked for: the layer values that move (as a fit chooses them), their
// bounds (the uniform prior), the number of models, chains and the seed; and what it gives
// back: the samples of every chain and their diagnostics.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fit/fit_parameters.h"
#include "fit/fit_request.h"
#include "model/layer_model.h"

namespace raykite {

// An explicit bound of one parameter, "3:dz=8:12" on a command line.
struct parameter_bound {
    int layer = 0;
    fit_parameter_kind kind = fit_parameter_kind::vt;  // v (a constant layer) as vt or vb
    double lower = 0.0;
    double upper = 0.0;
};

struct ensemble_request {
    // Layers and which of vt, vb, dz move, constant layers tied, as in a fit. The fit's
    // damping is not used: the prior is uniform within the bounds.
    fit_request parameters;
    // Default bounds around the starting model: velocities start +- speed_halfwidth_kmps,
    // thicknesses start * (1 -+ thickness_fraction), never below the fit's minimum speed and
    // thickness. `bounds` replaces them parameter by parameter.
    double speed_halfwidth_kmps = 1.0;
    double thickness_fraction = 0.5;
    std::vector<parameter_bound> bounds;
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

// "3:dz=8:12" (or "3:vt=5.5:6.5"); throws raykite_error naming the text otherwise.
parameter_bound parse_parameter_bound(std::string_view text);

// The parameters of `request` with their bounds; throws raykite_error naming the value when
// a layer is out of range, a bound names a parameter that does not move, is empty, or does
// not hold the starting value.
std::vector<ensemble_parameter> ensemble_parameters(const layer_model& model,
                                                    const ensemble_request& request);

}  // namespace raykite
