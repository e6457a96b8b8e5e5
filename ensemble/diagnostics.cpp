/*
 * Judges how well a set of sampling chains agree and how many independent draws they are worth,
 * and interpolates quantiles of a sample. Both chain measures start from the same between- and
 * within-chain variances: split_rhat takes them over half chains, effective_sample_size over whole
 * chains, adding FFT autocovariances averaged lag by lag. Chain length is read from the first
 * chain alone, so the others must match it. No state is kept between calls, and input too short or
 * without spread gives NaN.
 */
#include "ensemble/diagnostics.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <numeric>

#include <unsupported/Eigen/FFT>

namespace raykite {
namespace {

constexpr double not_a_number = std::numeric_limits<double>::quiet_NaN();

double mean_of(std::span<const double> values) {
    return std::accumulate(values.begin(), values.end(), 0.0) / double(values.size());
}

double variance_of(std::span<const double> values) {  // n - 1
    const double mean = mean_of(values);
    double sum = 0.0;
    for (double v : values) sum += (v - mean) * (v - mean);
    return sum / double(values.size() - 1);
}

// Between- and within-chain variance of equal chains of n: var+ and W.
struct variances {
    double plus = 0.0;
    double within = 0.0;
};

variances chain_variances(std::span<const std::span<const double>> chains) {
    const double n = double(chains.front().size());
    std::vector<double> means;
    double within = 0.0;
    for (std::span<const double> chain : chains) {
        means.push_back(mean_of(chain));
        within += variance_of(chain);
    }
    within /= double(chains.size());
    // A single chain has one mean, whose n - 1 variance would be 0/0.
    const double between = chains.size() > 1 ? n * variance_of(means) : 0.0;
    return {(n - 1.0) / n * within + between / n, within};
}

// Autocovariances of `chain` at lags 0..n-1 (divided by n), by FFT of the zero-padded chain.
std::vector<double> autocovariance(std::span<const double> chain) {
    const std::size_t n = chain.size();
    // At least n trailing zeros keep the circular correlation from wrapping late samples onto
    // early lags; n = 1000 pads to 2048.
    std::size_t padded = 1;
    while (padded < 2 * n) padded *= 2;
    const double mean = mean_of(chain);
    std::vector<double> centred(padded, 0.0);
    for (std::size_t i = 0; i < n; ++i) centred[i] = chain[i] - mean;
    Eigen::FFT<double> fft;
    std::vector<std::complex<double>> spectrum;
    fft.fwd(spectrum, centred);
    for (std::complex<double>& c : spectrum) c = std::norm(c);
    std::vector<double> back;
    fft.inv(back, spectrum);
    std::vector<double> result(n);
    for (std::size_t t = 0; t < n; ++t) result[t] = back[t] / double(n);
    return result;
}

}  // namespace

double split_rhat(std::span<const std::span<const double>> chains) {
    // Four samples leave two per half, the fewest variance_of can divide by.
    if (chains.empty() || chains.front().size() < 4) return not_a_number;
    const std::size_t half = chains.front().size() / 2;
    std::vector<std::span<const double>> halves;
    for (std::span<const double> chain : chains) {
        // An odd sample in the middle is left out, so that both halves are equal.
        halves.push_back(chain.first(half));
        halves.push_back(chain.last(half));
    }
    const variances v = chain_variances(halves);
    // Written as a negation so that a NaN variance is caught along with constant chains.
    if (!(v.within > 0.0)) return not_a_number;
    return std::sqrt(v.plus / v.within);
}

double effective_sample_size(std::span<const std::span<const double>> chains) {
    if (chains.empty() || chains.front().size() < 4) return not_a_number;
    const std::size_t n = chains.front().size();
    const variances v = chain_variances(chains);
    if (!(v.within > 0.0)) return not_a_number;
    // Mean over the chains of the autocovariance at each lag.
    std::vector<double> mean_acov(n, 0.0);
    for (std::span<const double> chain : chains) {
        const std::vector<double> acov = autocovariance(chain);
        for (std::size_t t = 0; t < n; ++t) mean_acov[t] += acov[t] / double(chains.size());
    }
    // Within-chain variances with n - 1, as W.
    const double to_unbiased = double(n) / double(n - 1);
    // Lag 0 comes to 1 up to rounding, since the rescaled autocovariance there equals W.
    auto rho = [&](std::size_t t) {
        return 1.0 - (v.within - mean_acov[t] * to_unbiased) / v.plus;
    };
    double sum = 0.0;  // of the pairs rho(2k) + rho(2k + 1), k >= 0
    double previous = std::numeric_limits<double>::infinity();
    for (std::size_t t = 0; t + 1 < n; t += 2) {
        double pair = rho(t) + rho(t + 1);
        if (!(pair > 0.0)) break;
        // Capping each pair at the one before keeps the sequence from rising, which damps noise at
        // long lags.
        pair = std::min(pair, previous);
        sum += pair;
        previous = pair;
    }
    // The -1 is there because the sum already holds lag 0. The floor bounds the result: 4 chains
    // of 1000 give at most 4000 * log10(4000), about 14408.
    const double tau = std::max(-1.0 + 2.0 * sum, 1.0 / std::log10(double(chains.size() * n)));
    return double(chains.size() * n) / tau;
}

double quantile(std::vector<double> values, double q) {
    if (values.empty()) return not_a_number;
    std::sort(values.begin(), values.end());
    // Needs q in 0..1. For four values and q = 0.25, at is 0.75: three quarters of the way from
    // the first to the second.
    const double at = q * double(values.size() - 1);
    const std::size_t below = static_cast<std::size_t>(std::floor(at));
    const std::size_t above = std::min(below + 1, values.size() - 1);
    const double fraction = at - double(below);
    return values[below] + fraction * (values[above] - values[below]);
}

}  // namespace raykite
