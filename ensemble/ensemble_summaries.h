// What an ensemble shows: the marginal density of each parameter and the density of velocity
// against depth over the sampled models.
#pragma once

#include <cstddef>
#include <vector>

#include "ensemble/ensemble_sampler.h"
#include "model/layer_model.h"

namespace raykite {

struct marginal_density {
    double lower = 0.0;  // the parameter's bounds, split into equal bins
    double upper = 0.0;
    std::vector<double> density;  // per bin, per unit of the parameter: integrates to 1
};

// Of the pooled first common_kept states of every chain.
marginal_density marginal_of(const ensemble_result& result, std::size_t k, int bins = 40);

struct velocity_depth_density {
    double max_depth_km = 0.0;  // rows from 0 (the datum) down to this depth
    double min_speed_kmps = 0.0;
    double max_speed_kmps = 0.0;
    int depth_cells = 0;
    int speed_cells = 0;
    // depth_cells rows of speed_cells: the share of the models (those that reach the row's
    // depth) whose velocity there falls in the cell; each row sums to 1 or to 0.
    std::vector<double> share;
    std::size_t models = 0;  // sampled models drawn into it

    double at(int row, int column) const {
        return share[std::size_t(row) * std::size_t(speed_cells) + std::size_t(column)];
    }
};

// Velocity at `depth_km` below the datum in `model`: the layer holding it (the upper one at an
// interface), linear from vt to vb; NaN below the base.
double velocity_at(const layer_model& model, double depth_km);

// Drawn from at most max_models of the pooled states, evenly spaced through the chains; the
// depth and speed ranges hold every drawn model and the bounds.
velocity_depth_density velocity_depth_density_of(const ensemble_result& result,
                                                 std::size_t max_models = 20000,
                                                 int depth_cells = 200, int speed_cells = 200);

// The model of state `i` of chain `c`.
layer_model sampled_model(const ensemble_result& result, std::size_t c, std::size_t i);

}  // namespace raykite
