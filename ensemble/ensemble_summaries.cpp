/*
 * Turns the stored states of the chains into a histogram for one parameter and a grid of velocity
 * against depth. Both pool the first common_kept states of every chain, so that chains of unequal
 * length weigh the same. For the grid, pooled state numbers are mapped to a chain and a row,
 * rebuilt as models on top of the start model and read off with velocity_at. The ranges come from
 * a first pass over those models, because the cells cannot be counted before their size is fixed.
 */
#include "ensemble/ensemble_summaries.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "fit/fit_parameters.h"

namespace raykite {

marginal_density marginal_of(const ensemble_result& result, std::size_t k, int bins) {
    const ensemble_parameter& p = result.parameters[k];
    marginal_density m{p.lower, p.upper, std::vector<double>(std::size_t(std::max(bins, 1)), 0.0)};
    const double width = (p.upper - p.lower) / double(m.density.size());
    std::size_t total = 0;
    for (std::size_t c = 0; c < result.chains.size(); ++c) {
        for (double v : parameter_samples(result, c, k)) {
            const double at = std::floor((v - p.lower) / width);
            // A value on the upper bound would fall one past the end: from 2 to 6 in 40 bins, 6.0
            // gives 40 and is put in bin 39.
            const std::size_t bin =
                std::min(m.density.size() - 1, std::size_t(std::max(at, 0.0)));
            m.density[bin] += 1.0;
            ++total;
        }
    }
    // Dividing by count times width makes the bins' areas sum to 1: 10 of 200 samples in a bin 0.1
    // wide give 10 / 20 = 0.5. Without samples the zeros stay.
    if (total > 0)
        for (double& d : m.density) d /= double(total) * width;
    return m;
}

double velocity_at(const layer_model& model, double depth_km) {
    double top = 0.0;
    for (int i = 1; i <= model.nl; ++i) {
        const double dz = model.dz[i];
        if (depth_km <= top + dz) {
            // A layer of no thickness gives its top velocity instead of dividing by zero, and a
            // depth above the datum is clamped to vt of layer 1.
            const double f = dz > 0.0 ? std::clamp((depth_km - top) / dz, 0.0, 1.0) : 0.0;
            return double(model.vt[i]) + f * (double(model.vb[i]) - double(model.vt[i]));
        }
        top += dz;
    }
    return std::numeric_limits<double>::quiet_NaN();
}

layer_model sampled_model(const ensemble_result& result, std::size_t c, std::size_t i) {
    const std::size_t d = result.parameters.size();
    std::vector<free_parameter> free;
    for (const ensemble_parameter& p : result.parameters) free.push_back(p.parameter);
    // State i fills d consecutive values from i * d (with d = 3, state 2 is values 6 to 8), in the
    // order of result.parameters. Neither c nor i is checked.
    return with_parameters(result.start_model, free,
                           std::span<const double>(result.chains[c].values.data() + i * d, d));
}

velocity_depth_density velocity_depth_density_of(const ensemble_result& result,
                                                 std::size_t max_models, int depth_cells,
                                                 int speed_cells) {
    velocity_depth_density density;
    density.depth_cells = std::max(depth_cells, 1);
    density.speed_cells = std::max(speed_cells, 1);
    const std::size_t n = result.common_kept;
    const std::size_t pooled = n * result.chains.size();
    // Rounded up so that the cap holds: 50000 states and max_models 20000 give a stride of 3 and
    // 16667 models.
    const std::size_t stride = std::max<std::size_t>(1, (pooled + max_models - 1) / std::max<std::size_t>(max_models, 1));
    std::vector<layer_model> models;
    // With n = 1000, j = 2500 is state 500 of chain 2. When n is 0 so is pooled, and nothing is
    // divided by it.
    for (std::size_t j = 0; j < pooled; j += stride)
        models.push_back(sampled_model(result, j / n, j % n));
    if (models.empty()) models.push_back(result.start_model);

    double lo = std::numeric_limits<double>::infinity(), hi = 0.0, deepest = 0.0;
    auto cover = [&](const layer_model& m) {
        double base = 0.0;
        for (int i = 1; i <= m.nl; ++i) {
            lo = std::min({lo, double(m.vt[i]), double(m.vb[i])});
            hi = std::max({hi, double(m.vt[i]), double(m.vb[i])});
            base += m.dz[i];
        }
        deepest = std::max(deepest, base);
    };
    for (const layer_model& m : models) cover(m);
    cover(result.start_model);
    for (const ensemble_parameter& p : result.parameters) {
        // Bounds on a thickness are not speeds and must not widen the speed axis.
        if (p.parameter.kind == fit_parameter_kind::dz) continue;
        lo = std::min(lo, p.lower);
        hi = std::max(hi, p.upper);
    }
    // The floor of 0.1 keeps the cells wider than zero when all speeds are equal.
    const double pad = 0.02 * std::max(hi - lo, 0.1);
    density.min_speed_kmps = std::max(0.0, lo - pad);
    density.max_speed_kmps = hi + pad;
    density.max_depth_km = deepest;
    density.models = models.size();

    // Four depths per row, so that a layer thinner than a row still shows.
    constexpr int depths_per_row = 4;
    const double row_km = deepest / density.depth_cells;
    const double cell_kmps = (density.max_speed_kmps - density.min_speed_kmps) / density.speed_cells;
    density.share.assign(std::size_t(density.depth_cells) * std::size_t(density.speed_cells), 0.0);
    for (int row = 0; row < density.depth_cells; ++row) {
        double weight = 0.0;
        double* cells = density.share.data() + std::size_t(row) * std::size_t(density.speed_cells);
        for (const layer_model& m : models) {
            for (int k = 0; k < depths_per_row; ++k) {
                const double z = (row + (k + 0.5) / depths_per_row) * row_km;
                const double v = velocity_at(m, z);
                // A model that ends above z adds neither count nor weight, so the shares refer to
                // the models that reach this depth.
                if (!std::isfinite(v)) continue;
                const int column = std::clamp(int(std::floor((v - density.min_speed_kmps) / cell_kmps)),
                                              0, density.speed_cells - 1);
                cells[column] += 1.0;
                weight += 1.0;
            }
        }
        if (weight > 0.0)
            for (int c = 0; c < density.speed_cells; ++c) cells[c] /= weight;
    }
    return density;
}

}  // namespace raykite
