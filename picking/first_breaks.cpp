#include "picking/first_breaks.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numeric>

#include <Eigen/Dense>
#include <Eigen/SparseCholesky>
#include <Eigen/SparseCore>

namespace raykite {
namespace {

// A sample, with a gap in the record (not finite) read as no motion.
double finite_sample(std::span<const float> samples, std::size_t k) {
    const double v = samples[k];
    return std::isfinite(v) ? v : 0.0;
}

double finite_sample(std::span<const float> samples, std::ptrdiff_t k) {
    return finite_sample(samples, static_cast<std::size_t>(k));
}

// At least one sample, so no window is empty and no mean divides by zero: 0.001 s is 2 samples at
// 0.0005 s, and still 1 at 0.004 s.
int samples_in(double seconds, double interval_s) {
    return std::max(1, static_cast<int>(std::lround(seconds / interval_s)));
}

// The sample after which [from, to) splits best into two stationary parts: the least
// n1 log(var1) + n2 log(var2), from running sums.
std::size_t aic_split(std::span<const float> samples, std::size_t from, std::size_t to) {
    const std::size_t m = to - from;
    // Entry j covers the first j samples, so the first part reads entry n1 and the second the
    // difference from entry m.
    std::vector<double> sum(m + 1, 0.0), squares(m + 1, 0.0);
    for (std::size_t j = 0; j < m; ++j) {
        const double x = samples[from + j];
        sum[j + 1] = sum[j] + x;
        squares[j + 1] = squares[j] + x * x;
    }
    // A constant stretch has zero variance, or slightly negative after rounding; this floor keeps
    // its logarithm finite.
    const double tiny = DBL_MIN + 1e-300;
    double best = INFINITY;
    std::size_t split = from;
    // Both parts keep at least two samples. With m below 4 the loop never runs and `from` is
    // returned.
    for (std::size_t n1 = 2; n1 + 2 <= m; ++n1) {
        const double n2 = static_cast<double>(m - n1);
        const double mean1 = sum[n1] / n1, mean2 = (sum[m] - sum[n1]) / n2;
        const double var1 = std::max(squares[n1] / n1 - mean1 * mean1, tiny);
        const double var2 = std::max((squares[m] - squares[n1]) / n2 - mean2 * mean2, tiny);
        const double aic = n1 * std::log(var1) + n2 * std::log(var2);
        // Strictly less, so the earliest of equal splits wins and a NaN score is never taken.
        if (aic < best) {
            best = aic;
            split = from + n1;
        }
    }
    return split;
}

// The first deflection at or before `at`, or `at`: see deflection_back_s in picker_settings.
std::ptrdiff_t first_deflection(std::span<const float> samples, double interval_s,
                                std::ptrdiff_t at, std::ptrdiff_t earliest,
                                const picker_settings& s) {
    if (!(s.deflection_back_s > 0.0)) return at;
    const std::ptrdiff_t back = samples_in(s.deflection_back_s, interval_s);
    const std::ptrdiff_t hold = samples_in(s.deflection_hold_s, interval_s);
    const std::ptrdiff_t lo = std::max(at - back, earliest);
    const std::ptrdiff_t noise_to = lo - samples_in(s.noise_gap_s, interval_s);
    const std::ptrdiff_t noise_from = noise_to - samples_in(s.noise_s, interval_s);
    if (noise_from < 0 || noise_to - noise_from < 3) return at;
    // The noise's straight-line trend (slow drift is common on geophones) and RMS about it.
    const double count = static_cast<double>(noise_to - noise_from);
    double mean_k = 0.0, mean_v = 0.0;
    for (std::ptrdiff_t k = noise_from; k < noise_to; ++k) {
        mean_k += static_cast<double>(k);
        mean_v += finite_sample(samples, k);
    }
    mean_k /= count;
    mean_v /= count;
    double skk = 0.0, skv = 0.0;
    for (std::ptrdiff_t k = noise_from; k < noise_to; ++k) {
        skk += (static_cast<double>(k) - mean_k) * (static_cast<double>(k) - mean_k);
        skv += (static_cast<double>(k) - mean_k) * (finite_sample(samples, k) - mean_v);
    }
    const double slope = skk > 0.0 ? skv / skk : 0.0;
    auto trend = [&](std::ptrdiff_t k) { return mean_v + slope * (static_cast<double>(k) - mean_k); };
    double squares = 0.0;
    for (std::ptrdiff_t k = noise_from; k < noise_to; ++k) {
        squares += (finite_sample(samples, k) - trend(k)) * (finite_sample(samples, k) - trend(k));
    }
    const double rms = std::sqrt(squares / count);
    if (!(rms > 0.0)) return at;
    auto deviation = [&](std::ptrdiff_t k) { return (finite_sample(samples, k) - trend(k)) / rms; };
    for (std::ptrdiff_t k = lo; k + hold <= at + 1; ++k) {
        const double d = deviation(k);
        if (std::fabs(d) <= s.deflection_sigmas) continue;
        bool held = true;
        for (std::ptrdiff_t j = k; j < k + hold && held; ++j) {
            const double e = deviation(j);
            held = (e > 0.0) == (d > 0.0) && std::fabs(e) > 0.5 * s.deflection_sigmas;
        }
        if (!held) continue;
        // Back to where the deflection leaves the noise's own RMS.
        std::ptrdiff_t start = k;
        while (start > lo && (deviation(start - 1) > 0.0) == (d > 0.0) &&
               std::fabs(deviation(start - 1)) > 1.0) {
            --start;
        }
        return start;
    }
    return at;
}

// Past the ringing of the sound: after the sound of the blow has arrived (its window
// [air_from, air_to)), the ground's first break is the first swing beyond `ring_factor` times
// the sound's largest in that window, within `ring_search_s` after `at`, taken from the turn
// that starts it; `at` where there is none. The sound's level is measured about the mean of
// the noise before it.
std::ptrdiff_t past_the_ringing(std::span<const float> samples, double interval_s, std::ptrdiff_t at,
                                std::ptrdiff_t air_from, std::ptrdiff_t air_to, const picker_settings& s) {
    const auto n = static_cast<std::ptrdiff_t>(samples.size());
    if (!(s.ring_factor > 0.0) || at < air_from || air_to >= n) return at;
    const std::ptrdiff_t noise_from = std::max<std::ptrdiff_t>(0, air_from - samples_in(s.noise_s, interval_s));
    if (noise_from >= air_from) return at;
    double base = 0.0;
    for (std::ptrdiff_t k = noise_from; k < air_from; ++k) base += finite_sample(samples, k);
    base /= static_cast<double>(air_from - noise_from);
    double sound = 0.0;
    for (std::ptrdiff_t k = air_from; k < air_to; ++k) sound = std::max(sound, std::fabs(finite_sample(samples, k) - base));
    if (!(sound > 0.0)) return at;
    const std::ptrdiff_t last = std::min(n - 1, at + samples_in(s.ring_search_s, interval_s));
    std::ptrdiff_t k = std::max(at, air_to);
    while (k <= last && std::fabs(finite_sample(samples, k) - base) <= s.ring_factor * sound) ++k;
    if (k > last) return at;
    // Back along the swing to where it turned.
    const double sign = finite_sample(samples, k) > base ? 1.0 : -1.0;
    while (k - 1 > at && sign * (finite_sample(samples, k) - finite_sample(samples, k - 1)) > 0.0) --k;
    return k;
}

// Takes a copy because nth_element reorders it; `values` must not be empty.
double median_of(std::vector<double> values) {
    const std::size_t half = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(half), values.end());
    if (values.size() % 2 == 1) return values[half];
    const double upper = values[half];
    // nth_element leaves nothing larger before `half`, so the maximum there is the lower middle
    // value: 4, 1, 3, 2 gives (3 + 2) / 2 = 2.5.
    return 0.5 * (upper + *std::max_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(half)));
}

// The time at `x` of the Theil-Sen line through the neighbours' picks (the median of the
// pairwise slopes, then the median intercept), which follows the moveout across them and
// ignores a stray pick among them.
double line_through(const std::vector<double>& x, const std::vector<double>& t, double at) {
    // For x = 0, 10, 20, 30 and t = 0, 0.01, 0.05, 0.03, the median slope is 0.001 and the median
    // intercept 0, so x = 40 gives 0.04 despite the stray third pick.
    std::vector<double> slopes;
    for (std::size_t i = 0; i < x.size(); ++i) {
        for (std::size_t j = i + 1; j < x.size(); ++j) {
            // Neighbours at equal offsets define no slope. If no pair has one, the slope is taken
            // as 0 and the result is the median time.
            if (x[j] != x[i]) slopes.push_back((t[j] - t[i]) / (x[j] - x[i]));
        }
    }
    const double slope = slopes.empty() ? 0.0 : median_of(slopes);
    std::vector<double> intercepts;
    for (std::size_t i = 0; i < x.size(); ++i) intercepts.push_back(t[i] - slope * x[i]);
    return median_of(intercepts) + slope * at;
}

// `count` samples from the fractional sample index `at` (linear between samples), less their
// mean and scaled to unit length; empty where they leave the trace or are all alike.
std::vector<double> unit_segment(std::span<const float> samples, double at, std::size_t count) {
    const double first = std::floor(at);
    if (!(first >= 0.0) || first + static_cast<double>(count) + 1.0 > static_cast<double>(samples.size())) {
        return {};
    }
    const auto from = static_cast<std::size_t>(first);
    const double share = at - first;
    std::vector<double> segment(count);
    double mean = 0.0;
    for (std::size_t k = 0; k < count; ++k) {
        segment[k] = (1.0 - share) * finite_sample(samples, from + k) + share * finite_sample(samples, from + k + 1);
        mean += segment[k];
    }
    mean /= static_cast<double>(count);
    double length = 0.0;
    for (double& v : segment) {
        v -= mean;
        length += v * v;
    }
    if (!(length > 0.0)) return {};
    for (double& v : segment) v /= std::sqrt(length);
    return segment;
}

// The moves of the picks of one side of the shot (`side`, in order of offset) that line up the
// waveforms of neighbouring traces around them: each trace's lag of best correlation with each
// of its next neighbours, weighted by that correlation, against a pull of every pick towards
// where it is; the side's median move is taken back, so that its level stays the picker's.
std::vector<double> alignment_moves(std::span<const picker_trace> traces,
                                    const std::vector<std::size_t>& side,
                                    const std::vector<std::optional<onset>>& picks,
                                    double interval_s, const picker_settings& s) {
    const auto n = static_cast<Eigen::Index>(side.size());
    if (n < 2) return std::vector<double>(side.size(), 0.0);
    const auto count = static_cast<std::size_t>(samples_in(s.align_before_s + s.align_after_s, interval_s));
    const int steps = static_cast<int>(std::lround(4.0 * s.align_shift_s / interval_s));
    auto segment_at = [&](std::size_t index, double t_s) {
        const picker_trace& trace = traces[index];
        return unit_segment(trace.samples, (t_s - s.align_before_s - trace.start_s) / interval_s, count);
    };
    std::vector<Eigen::Triplet<double>> entries;
    Eigen::VectorXd rhs = Eigen::VectorXd::Zero(n);
    for (Eigen::Index i = 0; i < n; ++i) {
        entries.emplace_back(i, i, s.align_pull * s.align_pull);
        const std::size_t a = side[static_cast<std::size_t>(i)];
        const std::vector<double> reference = segment_at(a, picks[a]->t_s);
        if (reference.empty()) continue;
        for (Eigen::Index j = i + 1; j < std::min(n, i + 1 + s.align_neighbours); ++j) {
            const std::size_t b = side[static_cast<std::size_t>(j)];
            double best = 0.0, lag = 0.0;
            for (int step = -steps; step <= steps; ++step) {
                const double shift = 0.25 * interval_s * step;
                const std::vector<double> other = segment_at(b, picks[b]->t_s + shift);
                if (other.empty()) continue;
                const double correlation = std::inner_product(reference.begin(), reference.end(), other.begin(), 0.0);
                if (correlation > best) {
                    best = correlation;
                    lag = shift;
                }
            }
            if (!(best > 0.0)) continue;
            // (c_j - c_i - lag)^2, weighted by the correlation's square.
            const double w = best * best;
            entries.emplace_back(i, i, w);
            entries.emplace_back(j, j, w);
            entries.emplace_back(i, j, -w);
            entries.emplace_back(j, i, -w);
            rhs(i) -= w * lag;
            rhs(j) += w * lag;
        }
    }
    Eigen::SparseMatrix<double> normal(n, n);
    normal.setFromTriplets(entries.begin(), entries.end());
    const Eigen::SimplicialLDLT<Eigen::SparseMatrix<double>> solver(normal);
    if (solver.info() != Eigen::Success) return std::vector<double>(side.size(), 0.0);
    const Eigen::VectorXd solved = solver.solve(rhs);
    std::vector<double> moves(solved.begin(), solved.end());
    const double median_move = median_of(moves);
    for (double& move : moves) move -= median_move;
    return moves;
}

// The times at `distance_m` of the first-arrival curve of a layered Earth on one side of a
// shot: up to `segments` straight pieces joined where they meet (at picks' distances, short of
// the farthest), each piece at least as fast as the one before and none running back in
// time; fitted by least absolute deviations (reweighted least squares, residuals counted no
// smaller than `floor_s`) to `t_s` and to the shot itself (time 0 at distance 0), so that a
// few stray picks do not bend it; of all such curves, the one of the least misfit. The picks
// as they are where no curve fits.
std::vector<double> layered_curve(const std::vector<double>& distance_m, const std::vector<double>& t_s,
                                  int segments, double floor_s) {
    std::vector<double> joints(distance_m);
    std::sort(joints.begin(), joints.end());
    joints.erase(std::unique(joints.begin(), joints.end()), joints.end());
    if (joints.empty()) return t_s;
    joints.pop_back();
    // The points: the picks, then the shot.
    const auto n = static_cast<Eigen::Index>(distance_m.size() + 1);
    Eigen::VectorXd x(n), t(n);
    for (Eigen::Index i = 0; i + 1 < n; ++i) {
        x(i) = distance_m[static_cast<std::size_t>(i)];
        t(i) = t_s[static_cast<std::size_t>(i)];
    }
    x(n - 1) = 0.0;
    t(n - 1) = 0.0;
    double best_misfit = INFINITY;
    Eigen::VectorXd best_curve = t;
    // At most a handful of pieces: the normal equations are small and fixed in size.
    using small_matrix = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, 0, 8, 8>;
    using small_vector = Eigen::Matrix<double, Eigen::Dynamic, 1, 0, 8, 1>;
    const auto most_hinges = static_cast<std::size_t>(std::clamp(segments - 1, 0, 6));
    Eigen::MatrixXd design(n, static_cast<Eigen::Index>(2 + most_hinges));
    Eigen::VectorXd weights(n), curve(n);
    auto try_joints = [&](const std::vector<std::size_t>& chosen) {
        const auto hinges = static_cast<Eigen::Index>(chosen.size());
        const Eigen::Index p = 2 + hinges;
        design.col(0).setOnes();
        design.col(1) = x;
        for (Eigen::Index h = 0; h < hinges; ++h) {
            design.col(2 + h) = (x.array() - joints[chosen[static_cast<std::size_t>(h)]]).max(0.0).matrix();
        }
        weights.setOnes();
        small_vector c(p);
        for (int round = 0; round < 8; ++round) {
            small_matrix normal = small_matrix::Zero(p, p);
            small_vector right = small_vector::Zero(p);
            for (Eigen::Index i = 0; i < n; ++i) {
                for (Eigen::Index a = 0; a < p; ++a) {
                    const double wa = weights(i) * design(i, a);
                    right(a) += wa * t(i);
                    for (Eigen::Index b = 0; b <= a; ++b) normal(a, b) += wa * design(i, b);
                }
            }
            c = normal.selfadjointView<Eigen::Lower>().ldlt().solve(right);
            curve = design.leftCols(p) * c;
            weights = (t - curve).cwiseAbs().cwiseMax(floor_s).cwiseInverse();
        }
        // Each joint's change of slope is the next piece's gain in speed: none slower.
        if (hinges > 0 && c.tail(hinges).maxCoeff() > 0.0) return;
        if (c.tail(hinges + 1).sum() < 0.0) return;
        const double misfit = (t - curve).cwiseAbs().sum();
        if (misfit < best_misfit) {
            best_misfit = misfit;
            best_curve = curve;
        }
    };
    for (std::size_t hinges = 0; hinges <= std::min(most_hinges, joints.size()); ++hinges) {
        std::vector<std::size_t> chosen(hinges);
        std::iota(chosen.begin(), chosen.end(), std::size_t{0});
        for (;;) {
            try_joints(chosen);
            // The next set of joints, in order.
            std::size_t h = hinges;
            while (h > 0 && chosen[h - 1] == joints.size() - hinges + h - 1) --h;
            if (h == 0) break;
            ++chosen[h - 1];
            for (std::size_t k = h; k < hinges; ++k) chosen[k] = chosen[k - 1] + 1;
        }
    }
    if (!std::isfinite(best_misfit)) return t_s;
    return std::vector<double>(best_curve.begin(), best_curve.end() - 1);
}

}  // namespace

picker_settings shallow_picker_settings() {
    picker_settings s;
    s.sta_s = 0.001;
    s.lta_s = 0.1;
    s.least_ratio = 3.0;
    s.share_of_largest = 0.2;
    s.aic_before_s = 0.003;
    s.aic_after_s = 0.002;
    s.min_uncertainty_s = 0.00025;
    s.max_uncertainty_s = 0.005;
    s.neighbour_window_s = 0.002;
    s.neighbours = 3;
    s.passes = 3;
    s.nearest_apart_s = 0.006;
    s.blind_span_s = 0.2;
    s.deflection_back_s = 0.004;
    s.deflection_sigmas = 5.0;
    s.deflection_hold_s = 0.002;
    s.noise_s = 0.03;
    s.noise_gap_s = 0.002;
    s.air_speed_mps = 340.0;
    s.air_before_s = 0.001;
    s.air_after_s = 0.002;
    s.ring_factor = 1.75;
    s.ring_search_s = 0.01;
    s.align_before_s = 0.003;
    s.align_after_s = 0.006;
    s.align_shift_s = 0.002;
    s.align_pull = 0.3;
    s.align_neighbours = 2;
    s.curve_segments = 3;
    s.curve_keep_s = 0.00025;
    return s;
}

// Keeps the shallow 1:100 ratio of short to long window but leaves the deflection, noise and
// blind-span fields at their defaults.
picker_settings crustal_picker_settings() {
    picker_settings s;
    s.sta_s = 0.02;
    s.lta_s = 2.0;
    s.least_ratio = 3.0;
    s.share_of_largest = 0.2;
    s.aic_before_s = 0.06;
    s.aic_after_s = 0.04;
    s.min_uncertainty_s = 0.005;
    s.max_uncertainty_s = 0.1;
    s.neighbour_window_s = 0.04;
    s.neighbours = 3;
    s.passes = 3;
    return s;
}

picker_settings guided_settings(picker_settings settings, double half_s) {
    settings.lta_s = std::min(settings.lta_s, 2.0 * half_s);
    settings.air_speed_mps = 0.0;  // the phase named may well arrive with the sound
    settings.align_neighbours = 0;  // a weak phase's waveform is no guide
    settings.curve_segments = 0;    // nor is the first arrivals' curve
    return settings;
}

search_window blind_window(double start_s, double duration_s, const picker_settings& settings) {
    const double end_s = start_s + duration_s;
    return {std::max(start_s, -0.5 * settings.sta_s),
            settings.blind_span_s > 0.0 ? std::min(end_s, settings.blind_span_s) : end_s};
}

std::optional<onset> pick_trace(const picker_trace& trace, double interval_s,
                                const picker_settings& settings) {
    const std::span<const float> samples = trace.samples;
    const double start_s = trace.start_s;
    const search_window window = trace.window;
    const auto n = static_cast<std::ptrdiff_t>(samples.size());
    if (n < 4 || !(interval_s > 0.0)) return std::nullopt;
    const double first = std::ceil((window.from_s - start_s) / interval_s - 1e-9);
    const double last = std::floor((window.to_s - start_s) / interval_s + 1e-9);
    if (!(first <= last) || last < 0.0 || first > static_cast<double>(n - 1)) return std::nullopt;
    const std::ptrdiff_t k_from = std::max<std::ptrdiff_t>(0, static_cast<std::ptrdiff_t>(first));
    const std::ptrdiff_t k_to = std::min<std::ptrdiff_t>(n - 1, static_cast<std::ptrdiff_t>(last));

    std::vector<double> energy(static_cast<std::size_t>(n) + 1, 0.0);
    for (std::ptrdiff_t k = 0; k < n; ++k) {
        const double x = samples[static_cast<std::size_t>(k)];
        energy[static_cast<std::size_t>(k) + 1] = energy[static_cast<std::size_t>(k)] + (std::isfinite(x) ? x * x : 0.0);
    }
    if (!(energy.back() > 0.0) || !std::isfinite(energy.back())) return std::nullopt;
    const double floor = 1e-12 * energy.back() / static_cast<double>(n) + DBL_MIN;
    const std::ptrdiff_t ns = samples_in(settings.sta_s, interval_s);
    const std::ptrdiff_t nl = samples_in(settings.lta_s, interval_s);
    auto mean_energy = [&](std::ptrdiff_t from, std::ptrdiff_t to) {
        return (energy[static_cast<std::size_t>(to)] - energy[static_cast<std::size_t>(from)]) /
               static_cast<double>(to - from);
    };
    // The sound of the source through the air: its window gives no onset, and after it the
    // sound's energy counts as noise, so that its ringing does not either. Where the sound
    // arrives with the ground's motion (at the source) nothing is blanked.
    std::ptrdiff_t air_from = n, air_to = n;
    double air_energy = 0.0;
    if (settings.air_speed_mps > 0.0) {
        const double air_s = std::fabs(trace.offset_m) / settings.air_speed_mps;
        if (air_s - settings.air_before_s > 0.0) {
            auto sample_at = [&](double t_s) {
                return std::clamp<std::ptrdiff_t>(std::lround((t_s - start_s) / interval_s), 0, n);
            };
            air_from = sample_at(air_s - settings.air_before_s);
            air_to = sample_at(air_s + settings.air_after_s);
            if (air_to > air_from) air_energy = mean_energy(air_from, air_to);
        }
    }
    // The ratio as heard, and with the sound blanked.
    const auto count = static_cast<std::size_t>(k_to - k_from + 1);
    std::vector<double> heard(count, 0.0), quiet(count, 0.0);
    for (std::ptrdiff_t k = k_from; k <= k_to; ++k) {
        // Too little before it to tell signal from noise: a quarter of the long window at
        // least (a trace that starts at the shot often starts with silence or a muted part).
        const std::ptrdiff_t behind = std::min(nl, k);
        if (behind < std::max(ns, nl / 4)) continue;
        const double noise = mean_energy(k - behind, k);
        const double ahead = mean_energy(k, std::min(n, k + ns));
        const auto at = static_cast<std::size_t>(k - k_from);
        heard[at] = ahead / (noise + floor);
        if (k < air_from) quiet[at] = heard[at];
        if (k >= air_to) quiet[at] = ahead / (std::max(noise, air_energy) + floor);
    }
    // The first sample whose ratio reaches the least and the share of the largest.
    auto first_reaching = [&](const std::vector<double>& ratio) -> std::optional<std::ptrdiff_t> {
        const double threshold = std::max(settings.least_ratio,
                                          settings.share_of_largest * *std::max_element(ratio.begin(), ratio.end()));
        const auto found = std::find_if(ratio.begin(), ratio.end(), [&](double r) { return r >= threshold; });
        if (found == ratio.end()) return std::nullopt;
        return k_from + (found - ratio.begin());
    };
    const std::optional<std::ptrdiff_t> onset_heard = first_reaching(heard);
    if (!onset_heard) return std::nullopt;
    std::ptrdiff_t detected = *onset_heard;
    const std::vector<double>* ratio = &heard;
    // An onset within the sound's window: the ground's onset that stands out after the sound
    // if there is one, else this one (the ground arriving with the sound). Neither the
    // refinement nor the move back then reach into the sound.
    std::ptrdiff_t earliest = 0;
    if (detected >= air_from && detected < air_to) {
        if (const std::optional<std::ptrdiff_t> later = first_reaching(quiet)) {
            detected = *later;
            ratio = &quiet;
            earliest = air_to;
        }
    }
    double strength = 0.0;
    for (std::ptrdiff_t k = detected; k <= std::min(k_to, detected + ns); ++k) {
        strength = std::max(strength, (*ratio)[static_cast<std::size_t>(k - k_from)]);
    }

    const std::ptrdiff_t from =
        std::max<std::ptrdiff_t>(earliest, detected - samples_in(settings.aic_before_s, interval_s));
    const std::ptrdiff_t to = std::min(
        n, detected + ns + (settings.aic_after_s > 0.0 ? samples_in(settings.aic_after_s, interval_s) : 0));
    std::ptrdiff_t at = detected;
    if (to - from >= 6) {
        at = static_cast<std::ptrdiff_t>(aic_split(samples, static_cast<std::size_t>(from), static_cast<std::size_t>(to)));
    }
    at = std::clamp(first_deflection(samples, interval_s, std::clamp(at, k_from, k_to),
                                     std::max(earliest, k_from), settings),
                    k_from, k_to);
    at = std::clamp(past_the_ringing(samples, interval_s, at, air_from, air_to, settings), k_from, k_to);
    onset found;
    found.t_s = start_s + static_cast<double>(at) * interval_s;
    found.ratio = strength;
    const double weakness = std::clamp(settings.least_ratio / strength, 0.0, 1.0);
    found.uncertainty_s = settings.min_uncertainty_s +
                          (settings.max_uncertainty_s - settings.min_uncertainty_s) * weakness;
    return found;
}

std::vector<std::optional<onset>> pick_gather(std::span<const picker_trace> traces,
                                              double interval_s,
                                              const picker_settings& settings) {
    std::vector<std::optional<onset>> picks;
    picks.reserve(traces.size());
    for (const picker_trace& trace : traces) {
        picks.push_back(pick_trace(trace, interval_s, settings));
    }
    std::vector<std::size_t> order(traces.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return traces[a].offset_m < traces[b].offset_m;
    });
    const auto reach = static_cast<std::ptrdiff_t>(std::max(0, settings.neighbours));
    for (int pass = 0; pass < settings.passes && reach > 0; ++pass) {
        std::vector<std::optional<onset>> next = picks;
        const auto count = static_cast<std::ptrdiff_t>(order.size());
        for (std::ptrdiff_t p = 0; p < count; ++p) {
            // Neighbours on the same side of the shot only: the moveout turns at the shot.
            const double side = traces[order[static_cast<std::size_t>(p)]].offset_m;
            if (side == 0.0) continue;
            std::vector<double> near_x, near_t;
            for (std::ptrdiff_t q = std::max<std::ptrdiff_t>(0, p - reach);
                 q <= std::min(count - 1, p + reach); ++q) {
                const std::size_t index = order[static_cast<std::size_t>(q)];
                if (!(traces[index].offset_m * side > 0.0)) continue;
                if (q != p && picks[index]) {
                    near_x.push_back(traces[index].offset_m);
                    near_t.push_back(picks[index]->t_s);
                }
            }
            if (near_t.empty()) continue;
            const double centre = line_through(near_x, near_t, side);
            const std::optional<onset>& own = picks[order[static_cast<std::size_t>(p)]];
            // Nearest the shot the first arrivals bend, and a line through farther traces
            // overshoots there: far from its own pick, it is no guide to this trace.
            const bool nearest = std::all_of(near_x.begin(), near_x.end(),
                                             [&](double x) { return std::fabs(x) > std::fabs(side); });
            if (nearest && own && settings.nearest_apart_s > 0.0 &&
                std::fabs(own->t_s - centre) > settings.nearest_apart_s) {
                continue;
            }
            const picker_trace& trace = traces[order[static_cast<std::size_t>(p)]];
            const search_window narrow{std::max(trace.window.from_s, centre - settings.neighbour_window_s),
                                       std::min(trace.window.to_s, centre + settings.neighbour_window_s)};
            if (narrow.from_s > narrow.to_s) continue;
            const std::optional<onset> again =
                pick_trace({trace.samples, trace.start_s, trace.offset_m, narrow}, interval_s, settings);
            if (again) next[order[static_cast<std::size_t>(p)]] = again;
        }
        picks = std::move(next);
    }
    // The picked traces on one side of the shot, nearest first.
    auto side_of = [&](double sign) {
        std::vector<std::size_t> side;
        for (const std::size_t index : order) {
            if (traces[index].offset_m * sign > 0.0 && picks[index]) side.push_back(index);
        }
        if (sign < 0.0) std::reverse(side.begin(), side.end());
        return side;
    };
    if (settings.align_neighbours > 0) {
        for (const double sign : {-1.0, 1.0}) {
            const std::vector<std::size_t> side = side_of(sign);
            const std::vector<double> moves = alignment_moves(traces, side, picks, interval_s, settings);
            for (std::size_t k = 0; k < side.size(); ++k) {
                const search_window& window = traces[side[k]].window;
                picks[side[k]]->t_s = std::clamp(picks[side[k]]->t_s + moves[k], window.from_s, window.to_s);
            }
        }
    }
    if (settings.curve_segments > 0) {
        for (const double sign : {-1.0, 1.0}) {
            const std::vector<std::size_t> side = side_of(sign);
            std::vector<double> distance_m, t_s;
            for (const std::size_t index : side) {
                distance_m.push_back(std::fabs(traces[index].offset_m));
                t_s.push_back(picks[index]->t_s);
            }
            // A residual under a sample says nothing of the curve.
            const std::vector<double> curve = layered_curve(distance_m, t_s, settings.curve_segments, interval_s);
            for (std::size_t k = 0; k < side.size(); ++k) {
                // Where the curve is steep it knows the time at a trace no better than half its
                // step to the next trace: near the shot over slow ground, where the first
                // arrivals bend more than a few straight pieces can.
                double step = 0.0;
                if (k > 0) step = std::max(step, std::fabs(curve[k] - curve[k - 1]));
                if (k + 1 < side.size()) step = std::max(step, std::fabs(curve[k + 1] - curve[k]));
                const double keep_s = std::max(settings.curve_keep_s, 0.5 * step);
                const search_window& window = traces[side[k]].window;
                onset& pick = *picks[side[k]];
                pick.t_s = std::clamp(curve[k] + std::clamp(t_s[k] - curve[k], -keep_s, keep_s),
                                      window.from_s, window.to_s);
                // A pick the curve moved far is the curve's more than the trace's.
                pick.uncertainty_s = std::max(pick.uncertainty_s, std::fabs(pick.t_s - t_s[k]));
            }
        }
    }
    return picks;
}

}  // namespace raykite
