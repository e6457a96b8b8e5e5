// Convergence diagnostics of several chains of one parameter, each chain a sequence of equal
// length: the split R-hat (each chain cut in halves, so that a chain still drifting shows as
// two chains that disagree) and the effective sample size (autocorrelations of all chains
// together, summed in pairs while the pairs stay positive and falling: Geyer's initial
// monotone sequence).
#pragma once

#include <span>
#include <vector>

namespace raykite {

// sqrt(var+ / W) over the 2K half chains; NaN when there are fewer than 4 samples per chain
// or the samples do not vary within the halves.
double split_rhat(std::span<const std::span<const double>> chains);

// Effective number of independent samples in all chains; NaN as split_rhat.
double effective_sample_size(std::span<const std::span<const double>> chains);

// The q quantile (0..1) of `values`, linear between order statistics; NaN for none.
double quantile(std::vector<double> values, double q);

}  // namespace raykite
