/*
 * Samples the posterior of a layered model's free values with several adaptive Metropolis chains,
 * each optionally a ladder of tempered replicas, and reduces the kept states to figures.
 * run_ensemble checks the request, sizes the storage and starts workers, which take chain indexes
 * from a shared atomic and hand each to run_chain. That function moves its replicas with advance,
 * swaps neighbours and writes the coldest one's states into its own chain_samples. The calling
 * thread follows a running chain only through chain_counters, so the sample arrays keep their size
 * until the workers are joined; summarise_ensemble comes after that.
 */
#include "ensemble/ensemble_sampler.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <thread>

#include <Eigen/Cholesky>
#include <Eigen/Core>

#include "core/raykite_error.h"
#include "ensemble/diagnostics.h"
#include "ensemble/random_stream.h"
#include "fit/fit_parameters.h"

namespace raykite {
namespace {

// As a chi2 this means "no usable model": the finiteness tests in advance and run_chain turn it
// away.
constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr double not_a_number = std::numeric_limits<double>::quiet_NaN();
// Acceptance at which log_lambda settles: an accepted joint step raises it by 0.766 gain and a
// refused one lowers it by 0.234 gain, which balance when 23.4 % are accepted.
constexpr double target_acceptance = 0.234;
constexpr double single_acceptance = 0.44;
// Windows double from here, so the joint step is relearned after steps 100, 200, 400, 800 and so
// on, as long as the burn-in lasts.
constexpr std::size_t first_adaptation = 100;
constexpr std::size_t publish_every = 16;

// What the calling thread may read of a running chain: the states kept so far (written
// before the count is stored), the steps taken and the accepted kept steps.
struct chain_counters {
    // Steps times replicas; a proposal outside the bounds counts although its chi2 is not
    // computed.
    std::atomic<std::size_t> evaluated{0};
    // Stored states. Its release store, paired with the acquire load in the progress report, makes
    // the sample values written before it visible to the reader.
    std::atomic<std::size_t> kept{0};
    // Steps after the burn-in, stored or not: with a thinning of 3 this grows three times as fast
    // as kept.
    std::atomic<std::size_t> kept_steps{0};
    std::atomic<std::size_t> accepted{0};
};

// Shared read-only by all workers. Apart from a few numbers it holds references, spans and a
// pointer, so what they refer to must outlive the threads; run_ensemble keeps its own locals alive
// past the join.
struct chain_job {
    const layer_model& model;
    shot_geometry geometry;
    std::span<const table_pick> picks;
    const misfit_options& options;
    const ensemble_request& request;
    std::span<const ensemble_parameter> parameters;  // the space's sampled ones
    const ensemble_space& space;
    std::size_t steps = 0;
    std::size_t burn_in = 0;
    std::size_t thinning = 1;
    const std::atomic<bool>* stop = nullptr;
};

// The chains move only the sampled values, while with_parameters is given the fit's full list, so
// the held ones are filled in first.
double chi2_of(const chain_job& job, std::span<const double> values) {
    return ensemble_chi2(with_parameters(job.model, job.space.all, job.space.expanded(values)),
                         job.geometry, job.picks, job.options, job.request.uncovered_chi2);
}

// The support of the uniform prior. Within it the prior is constant and cancels from the
// acceptance ratio, so this test is all the prior contributes.
bool inside(const chain_job& job, const Eigen::VectorXd& values) {
    return job.space.holds(std::span<const double>(values.data(), std::size_t(values.size())));
}

// Running mean and scatter of the states since the last adaptation (Welford).
struct state_scatter {
    explicit state_scatter(Eigen::Index d) : mean(Eigen::VectorXd::Zero(d)),
                                              scatter(Eigen::MatrixXd::Zero(d, d)) {}
    // The product takes the deviation from the old mean and from the new one, which gives the
    // exact sum of squares without storing states. For 2 then 4: the mean goes 2, 3 and the
    // scatter 0, 2 * 1 = 2, so the variance is 2 / (2 - 1) = 2.
    void add(const Eigen::VectorXd& x) {
        ++count;
        const Eigen::VectorXd before = x - mean;
        mean += before / double(count);
        scatter += before * (x - mean).transpose();
    }
    std::size_t count = 0;
    Eigen::VectorXd mean;
    Eigen::MatrixXd scatter;
};

// One Markov chain at a temperature: its state and its adapted steps.
struct replica {
    // Steps begin at a twentieth of each bound width, without correlation. x has no values yet;
    // the infinite chi2 marks that until run_chain has found a start.
    replica(Eigen::Index d, const Eigen::VectorXd& width, double temperature)
        : x(d), step((width / 20.0).asDiagonal()), log_single((width / 20.0).array().log()),
          recent(d), temperature(temperature) {}
    Eigen::VectorXd x;
    double chi2 = infinity;
    // Diagonal at first, later the Cholesky factor of the scaled covariance of the chain's own
    // states; exp(log_lambda) multiplies it.
    Eigen::MatrixXd step;        // L of the joint steps
    double log_lambda = 0.0;
    Eigen::VectorXd log_single;  // scales of the single-value steps
    state_scatter recent;
    std::size_t next_adaptation = first_adaptation;
    std::size_t accepted_in_window = 0;
    double temperature = 1.0;
};

// One Metropolis step of `r` at its temperature (the posterior exp(-chi2 / 2T)), adapting
// during the burn-in; true when the proposal was accepted.
bool advance(const chain_job& job, random_stream& random, replica& r,
             const Eigen::VectorXd& width, std::size_t s) {
    const Eigen::Index d = r.x.size();
    // Every other step, drawn at random, moves one value alone: a value the picks do not
    // bound explores its whole range by those even while the joint step is small.
    const bool single = random.uniform() < 0.5;
    // The upper limit keeps the index valid should the product round up to d.
    const Eigen::Index moved = std::min<Eigen::Index>(Eigen::Index(random.uniform() * double(d)), d - 1);
    Eigen::VectorXd y;
    if (single) {
        y = r.x;
        y[moved] += std::exp(r.log_single[moved]) * random.normal();
    } else {
        Eigen::VectorXd z(d);
        for (Eigen::Index i = 0; i < d; ++i) z[i] = random.normal();
        y = r.x + std::exp(r.log_lambda) * (r.step * z);
    }
    const double u = random.uniform();  // drawn whether or not y is evaluated
    bool accepted = false;
    // A proposal outside the support is refused without the cost of a model; the replica then
    // stays where it is, and that repeated state counts like any other.
    if (inside(job, y)) {
        const double chi2_y = chi2_of(job, std::span<const double>(y.data(), std::size_t(d)));
        // A rise of 4 in chi2 passes with probability exp(-2) = 0.14 at temperature 1 and
        // exp(-0.5) = 0.61 at temperature 4. A model the analysis refuses has infinite chi2 and
        // never passes.
        if (std::isfinite(chi2_y) &&
            (chi2_y <= r.chi2 || std::log(u) < -0.5 * (chi2_y - r.chi2) / r.temperature)) {
            r.x = y;
            r.chi2 = chi2_y;
            accepted = true;
        }
    }
    // Adaptation ends with the burn-in: kept states must come from a fixed proposal, since one
    // that goes on learning from the chain's history need not leave the posterior unchanged.
    if (s >= job.burn_in) return accepted;
    // Falls from 1 at the first step to 0.063 at the hundredth, so the scales move quickly at
    // first and then settle.
    const double gain = std::pow(1.0 + double(s), -0.6);
    if (single) {
        // One value is picked for only about one in d of the single steps, and the factor d makes
        // up for the rarer updates.
        r.log_single[moved] += gain * double(d) * ((accepted ? 1.0 : 0.0) - single_acceptance);
        // The scale never exceeds the full bound width, beyond which most proposals would fall
        // outside, and the lower limit keeps the exponential from vanishing after a long run of
        // refusals.
        r.log_single[moved] = std::clamp(r.log_single[moved], std::log(width[moved]) - 40.0,
                                         std::log(width[moved]));
    } else {
        r.log_lambda += gain * ((accepted ? 1.0 : 0.0) - target_acceptance);
        r.log_lambda = std::clamp(r.log_lambda, -40.0, 10.0);
    }
    // Added after a refusal too, so that the scatter weights a state by the time the chain spent
    // there.
    r.recent.add(r.x);
    r.accepted_in_window += accepted ? 1 : 0;
    if (s + 1 == r.next_adaptation) {
        // A window in which the chain hardly moved says nothing of the shape: the step is
        // kept, and lambda goes on shrinking it.
        if (r.accepted_in_window > std::size_t(d) && r.recent.count > std::size_t(2 * d)) {
            Eigen::MatrixXd covariance = r.recent.scatter / double(r.recent.count - 1);
            // A ridge of 1e-5 widths, squared, on the diagonal keeps the matrix positive definite
            // when a value hardly varied or two varied in step.
            for (Eigen::Index i = 0; i < d; ++i) covariance(i, i) += 1e-10 * width[i] * width[i];
            // 2.38^2 / d is the classic scaling of a random-walk step on a Gaussian target; with d
            // = 4 the covariance is multiplied by 1.42.
            const Eigen::LLT<Eigen::MatrixXd> factor(covariance * (2.38 * 2.38 / double(d)));
            if (factor.info() == Eigen::Success) {
                r.step = factor.matrixL();
                // The new factor already carries the full step size, so the multiplier learned for
                // the old one must not be applied to it. If the factorisation fails, both old
                // values stay.
                r.log_lambda = 0.0;
            }
        }
        // Each window starts afresh, so the states of the early drift drop out of the later
        // shapes.
        r.recent = state_scatter(d);
        r.accepted_in_window = 0;
        r.next_adaptation *= 2;
    }
    return accepted;
}

void run_chain(const chain_job& job, std::size_t index, std::uint64_t seed, chain_samples& out,
               chain_counters& counters) {
    const Eigen::Index d = Eigen::Index(job.parameters.size());
    // Every draw of a chain comes from its own stream, set by seed and index, so its states do not
    // depend on the number of threads or on which worker runs it.
    random_stream random(seed, index);
    Eigen::VectorXd width(d);
    for (Eigen::Index i = 0; i < d; ++i) {
        const ensemble_parameter& p = job.parameters[std::size_t(i)];
        width[i] = p.upper - p.lower;
    }
    // Temperatures 1 = T_0 < T_1 < ... geometric up to the hottest; only T_0's states are
    // kept, the hotter ones cross between separate solutions and hand them down by swaps.
    const std::size_t temperatures = std::max<std::size_t>(job.request.temperatures, 1);
    std::vector<replica> ladder;
    for (std::size_t k = 0; k < temperatures; ++k) {
        // With three temperatures up to 100 these are 1, 10 and 100. A single one is handled apart
        // because the exponent would be 0 / 0.
        const double t = temperatures == 1
                             ? 1.0
                             : std::pow(job.request.max_temperature, double(k) / double(temperatures - 1));
        ladder.emplace_back(d, width, t);
    }
    for (replica& r : ladder) {
        // A start within a quarter width of the starting model, so that chains begin apart;
        // the starting model itself when no such draw gives a model the analysis takes.
        for (int attempt = 0; attempt < 20 && !std::isfinite(r.chi2); ++attempt) {
            for (Eigen::Index i = 0; i < d; ++i) {
                const ensemble_parameter& p = job.parameters[std::size_t(i)];
                // At most a quarter of the width either way: with bounds 1 to 5 and a start of 4.5
                // the draw is 3.5 to 5.5, clamped to 5 at the top.
                const double jitter = (random.uniform() - 0.5) * 0.5 * width[i];
                r.x[i] = std::clamp(p.parameter.start + jitter, p.lower, p.upper);
            }
            // Clamping secures the bounds but not the linear constraints between values, hence the
            // test.
            if (inside(job, r.x)) r.chi2 = chi2_of(job, std::span<const double>(r.x.data(), std::size_t(d)));
        }
        if (!std::isfinite(r.chi2)) {
            for (Eigen::Index i = 0; i < d; ++i) r.x[i] = job.parameters[std::size_t(i)].parameter.start;
            r.chi2 = chi2_of(job, std::span<const double>(r.x.data(), std::size_t(d)));
        }
    }

    std::size_t kept = 0, kept_steps = 0, accepted_kept = 0, swaps = 0, swaps_tried = 0;
    std::size_t s = 0;
    for (; s < job.steps; ++s) {
        // Looked at between whole steps, so a stopped chain leaves complete states and s is the
        // number of steps finished.
        if (job.stop && job.stop->load(std::memory_order_relaxed)) break;
        bool accepted = false;
        // All replicas advance with the same s and so leave the burn-in together. Only the coldest
        // one's acceptance is recorded.
        for (std::size_t k = 0; k < ladder.size(); ++k) {
            const bool moved = advance(job, random, ladder[k], width, s);
            if (k == 0) accepted = moved;
        }
        if (ladder.size() > 1) {
            // A swap of two neighbouring temperatures, accepted with
            // min(1, exp((1/T_a - 1/T_b) (chi2_a - chi2_b) / 2)).
            const std::size_t a = std::min(std::size_t(random.uniform() * double(ladder.size() - 1)),
                                           ladder.size() - 2);
            replica& cold = ladder[a];
            replica& hot = ladder[a + 1];
            // For temperatures 1 and 10 with chi2 20 cold and 16 hot this is 0.5 * 0.9 * 4 = 1.8,
            // a certain swap; with the two chi2 exchanged it is -1.8, a chance of 0.17.
            const double log_ratio =
                0.5 * (1.0 / cold.temperature - 1.0 / hot.temperature) * (cold.chi2 - hot.chi2);
            const double u = random.uniform();
            ++swaps_tried;
            if (log_ratio >= 0.0 || std::log(u) < log_ratio) {
                // Only the state and its chi2 change places; temperature, step shapes and scales
                // belong to the rung and stay.
                std::swap(cold.x, hot.x);
                std::swap(cold.chi2, hot.chi2);
                ++swaps;
                // The coldest replica has a new state even if its own proposal was refused, so the
                // step counts as accepted.
                if (a == 0) accepted = true;
            }
        }
        if (s >= job.burn_in) {
            ++kept_steps;
            accepted_kept += accepted ? 1 : 0;
            // The first step after the burn-in is stored, then every thinning-th. That makes at
            // most the rounded-up quotient for which run_ensemble sized the arrays, so kept cannot
            // run past them.
            if ((s - job.burn_in) % job.thinning == 0) {
                const replica& cold = ladder.front();
                // States lie one after another: value k of state i is at i * d + k, the layout
                // that all readers of values rely on.
                std::copy(cold.x.data(), cold.x.data() + d, out.values.begin() + std::ptrdiff_t(kept) * d);
                out.chi2[kept] = cold.chi2;
                ++kept;
            }
        }
        if ((s + 1) % publish_every == 0) {
            counters.accepted.store(accepted_kept, std::memory_order_relaxed);
            counters.kept_steps.store(kept_steps, std::memory_order_relaxed);
            // Must follow the writes of the states it counts; stored earlier, the progress report
            // could read rows still being written.
            counters.kept.store(kept, std::memory_order_release);
            counters.evaluated.store((s + 1) * ladder.size(), std::memory_order_relaxed);
        }
    }
    out.evaluated = s * ladder.size();
    out.kept = kept;
    out.kept_steps = kept_steps;
    out.accepted = accepted_kept;
    out.swaps = swaps;
    out.swaps_tried = swaps_tried;
    // Published once more because the last steps seldom end on a multiple of 16: after 1000 steps
    // the loop last published at 992.
    counters.accepted.store(accepted_kept, std::memory_order_relaxed);
    counters.kept_steps.store(kept_steps, std::memory_order_relaxed);
    counters.kept.store(kept, std::memory_order_release);
    counters.evaluated.store(s * ladder.size(), std::memory_order_relaxed);
}

// The largest split R-hat of the first `n` kept states of the chains.
double max_rhat_of(const std::vector<chain_samples>& chains, std::size_t d, std::size_t n) {
    // Below 4 samples split_rhat has no value to give, so the copying is spared.
    if (n < 4) return not_a_number;
    double worst = not_a_number;
    std::vector<std::vector<double>> columns(chains.size());
    for (std::size_t k = 0; k < d; ++k) {
        std::vector<std::span<const double>> spans;
        for (std::size_t c = 0; c < chains.size(); ++c) {
            columns[c].resize(n);
            // Touches only the first n states, which every chain has already published.
            for (std::size_t i = 0; i < n; ++i) columns[c][i] = chains[c].values[i * d + k];
            spans.emplace_back(columns[c]);
        }
        const double rhat = split_rhat(spans);
        // Negated so that the first finite value replaces the initial NaN; rhat > worst would be
        // false against NaN for good.
        if (std::isfinite(rhat) && !(rhat <= worst)) worst = rhat;
    }
    return worst;
}

}  // namespace

double ensemble_chi2(const layer_model& model, shot_geometry geometry,
                     std::span<const table_pick> picks, const misfit_options& options,
                     double uncovered_chi2) {
    misfit_result result;
    try {
        result = misfit_of_model(model, geometry, picks, options);
    } catch (const raykite_error&) {
        // A refused model becomes one of zero probability instead of ending the run.
        return infinity;
    }
    // A fixed charge per uncovered pick keeps chi2 finite, so a trial model that loses a branch
    // can still be compared with others. With two such picks at 100 and one residual of 0.02 s at
    // 0.01 s uncertainty the result is 204.
    double chi2 = double(result.uncovered) * uncovered_chi2;
    for (const pick_residual& r : result.residuals) {
        // Without a branch there is no residual to square.
        if (!r.branch) continue;
        const double scaled = r.residual_s / r.pick.uncertainty_s;
        chi2 += scaled * scaled;
    }
    return chi2;
}

// Value k of chain c, cut to common_kept so that all chains give columns of equal length, as the
// diagnostics require. common_kept must be set already and not exceed any chain's stored states.
std::vector<double> parameter_samples(const ensemble_result& result, std::size_t c, std::size_t k) {
    const std::size_t d = result.parameters.size();
    std::vector<double> column(result.common_kept);
    for (std::size_t i = 0; i < result.common_kept; ++i)
        column[i] = result.chains[c].values[i * d + k];
    return column;
}

// Needs the chains' final counts and common_kept. Acceptance and swap rate use whole chains, the
// parameter figures the common length, and the best model every stored state.
void summarise_ensemble(ensemble_result& result) {
    const std::size_t d = result.parameters.size();
    result.summaries.assign(d, parameter_summary{});
    std::size_t accepted = 0, kept = 0, swaps = 0, swaps_tried = 0;
    for (const chain_samples& chain : result.chains) {
        accepted += chain.accepted;
        kept += chain.kept_steps;
        swaps += chain.swaps;
        swaps_tried += chain.swaps_tried;
    }
    result.swap_rate = swaps_tried > 0 ? double(swaps) / double(swaps_tried) : not_a_number;
    result.acceptance = kept > 0 ? double(accepted) / double(kept) : not_a_number;
    std::vector<std::vector<double>> pooled(d);
    for (std::size_t k = 0; k < d; ++k) {
        std::vector<std::vector<double>> columns;
        for (std::size_t c = 0; c < result.chains.size(); ++c)
            columns.push_back(parameter_samples(result, c, k));
        // Taken once all columns are in place, since the spans point into them.
        std::vector<std::span<const double>> spans(columns.begin(), columns.end());
        for (const std::vector<double>& column : columns)
            pooled[k].insert(pooled[k].end(), column.begin(), column.end());
        parameter_summary& s = result.summaries[k];
        // Happens when a chain was stopped before storing any state, which makes the common length
        // 0.
        if (pooled[k].empty()) {
            s = {not_a_number, not_a_number, not_a_number, not_a_number,
                 not_a_number, not_a_number, not_a_number};
            continue;
        }
        double sum = 0.0;
        for (double v : pooled[k]) sum += v;
        s.mean = sum / double(pooled[k].size());
        double squares = 0.0;
        for (double v : pooled[k]) squares += (v - s.mean) * (v - s.mean);
        s.sd = pooled[k].size() > 1 ? std::sqrt(squares / double(pooled[k].size() - 1)) : 0.0;
        s.median = quantile(pooled[k], 0.5);
        s.p05 = quantile(pooled[k], 0.05);
        s.p95 = quantile(pooled[k], 0.95);
        s.rhat = split_rhat(spans);
        s.ess = effective_sample_size(spans);
    }
    result.correlation.assign(d * d, not_a_number);
    for (std::size_t a = 0; a < d; ++a) {
        for (std::size_t b = 0; b < d; ++b) {
            const double sa = result.summaries[a].sd, sb = result.summaries[b].sd;
            // A value that did not vary has no correlation; its entries, the diagonal one
            // included, stay NaN.
            if (pooled[a].size() < 2 || !(sa > 0.0) || !(sb > 0.0)) continue;
            double sum = 0.0;
            for (std::size_t i = 0; i < pooled[a].size(); ++i)
                sum += (pooled[a][i] - result.summaries[a].mean) *
                       (pooled[b][i] - result.summaries[b].mean);
            // Both pools were filled chain by chain in the same order, so index i is the same
            // state in each. The divisor n - 1 matches that of sd, which makes the diagonal 1 up
            // to rounding.
            result.correlation[a * d + b] = sum / double(pooled[a].size() - 1) / (sa * sb);
        }
    }
    result.best_chi2 = infinity;
    result.best_values.clear();
    for (const chain_samples& chain : result.chains) {
        for (std::size_t i = 0; i < chain.kept; ++i) {
            // The strict comparison keeps the first of equal states; with no stored state
            // best_values stays empty.
            if (chain.chi2[i] < result.best_chi2) {
                result.best_chi2 = chain.chi2[i];
                result.best_values.assign(chain.values.begin() + std::ptrdiff_t(i * d),
                                          chain.values.begin() + std::ptrdiff_t((i + 1) * d));
            }
        }
    }
}

ensemble_result run_ensemble(const layer_model& model, shot_geometry geometry,
                             std::span<const table_pick> picks, const misfit_options& options,
                             const ensemble_request& request, const ensemble_controls& controls) {
    if (request.chains < 1) throw raykite_error("ensemble: at least one chain is needed");
    // Written as a negated range so that NaN is refused as well.
    if (!(request.burn_in_fraction >= 0.0 && request.burn_in_fraction < 1.0)) {
        throw raykite_error("ensemble: the burn-in fraction must be at least 0 and below 1");
    }
    ensemble_result result;
    result.start_model = model;
    const ensemble_space space = ensemble_parameters(model, geometry, request);
    result.parameters = space.sampled;
    result.picks = picks.size();
    const std::size_t chains = std::size_t(request.chains);
    if (request.temperatures < 1) throw raykite_error("ensemble: at least one temperature is needed");
    if (request.temperatures > 1 && !(request.max_temperature > 1.0)) {
        throw raykite_error("ensemble: the hottest temperature must be above 1");
    }
    const std::size_t temperatures = std::size_t(request.temperatures);
    // Steps of each replica, rounded down: 20000 evaluations over 4 chains are 5000 steps, or 1000
    // with five temperatures. A remainder is not spent.
    const std::size_t steps = request.evaluations / chains / temperatures;
    const std::size_t burn_in = std::size_t(double(steps) * request.burn_in_fraction);
    // Four is the least for which split_rhat gives a value.
    if (steps - burn_in < 4) {
        throw raykite_error("ensemble: " + std::to_string(request.evaluations) +
                            " models over " + std::to_string(chains) + " chains" +
                            (temperatures > 1 ? " of " + std::to_string(temperatures) + " temperatures" : "") +
                            " leave fewer than 4 kept per chain");
    }
    // Tested before any thread starts, so the refusal reaches the caller as an exception.
    if (!std::isfinite(ensemble_chi2(model, geometry, picks, options, request.uncovered_chi2))) {
        throw raykite_error("ensemble: the analysis refuses the starting model");
    }
    if (misfit_of_model(model, geometry, picks, options).matched == 0) {
        throw raykite_error("ensemble: no pick matches a branch of the starting model");
    }
    result.burn_in_per_chain = burn_in;
    result.temperatures = temperatures;
    result.max_temperature = temperatures > 1 ? request.max_temperature : 1.0;
    result.planned_per_chain = steps;

    // The share of each chain in the storage limit, but at least 4 states even if that exceeds the
    // limit.
    const std::size_t per_chain = std::max<std::size_t>(request.max_stored_states / chains, 4);
    // Rounded up so that the share holds: 600000 kept steps with room for 250000 give a thinning
    // of 3 and 200000 stored states. It is 1 whenever everything fits.
    const std::size_t thinning = (steps - burn_in + per_chain - 1) / per_chain;
    const std::size_t stored = (steps - burn_in + thinning - 1) / thinning;
    result.thinning = thinning;
    const chain_job job{model, geometry, picks, options, request, result.parameters,
                        space, steps, burn_in, thinning, controls.stop};
    const std::size_t d = result.parameters.size();
    result.chains.resize(chains);
    for (chain_samples& chain : result.chains) {
        // Full size from the start: growing the arrays during the run would move them under the
        // progress report's reads.
        chain.values.assign(stored * d, 0.0);
        chain.chi2.assign(stored, 0.0);
    }
    // Atomics can be neither copied nor moved, so they sit in a fixed array, declared before the
    // workers' block so that it outlives them.
    const std::unique_ptr<chain_counters[]> counters(new chain_counters[chains]);

    // hardware_concurrency may return 0 when the number is unknown.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t threads =
        std::min<std::size_t>(chains, request.threads > 0 ? std::size_t(request.threads) : cores);
    std::atomic<std::size_t> next_chain{0};
    std::atomic<std::size_t> finished{0};
    {
        // A jthread joins when destroyed, so even without a progress callback the end of this
        // block waits for all chains.
        std::vector<std::jthread> workers;
        for (std::size_t t = 0; t < threads; ++t) {
            workers.emplace_back([&] {
                // fetch_add gives each index to exactly one worker, which is why run_chain can
                // write its chain's samples without a lock.
                for (std::size_t c; (c = next_chain.fetch_add(1)) < chains;) {
                    run_chain(job, c, request.seed, result.chains[c], counters[c]);
                }
                finished.fetch_add(1);
            });
        }
        if (controls.progress) {
            const auto interval = std::chrono::duration<double>(controls.progress_interval_s);
            auto report = [&] {
                ensemble_progress progress;
                progress.planned = steps * chains * temperatures;
                std::size_t common = std::numeric_limits<std::size_t>::max();
                std::size_t accepted = 0, kept = 0;
                for (std::size_t c = 0; c < chains; ++c) {
                    // Loaded first: the acquire makes the states it counts readable and the other
                    // counters at least as recent as it.
                    const std::size_t chain_kept = counters[c].kept.load(std::memory_order_acquire);
                    progress.evaluated += counters[c].evaluated.load(std::memory_order_relaxed);
                    accepted += counters[c].accepted.load(std::memory_order_relaxed);
                    kept += counters[c].kept_steps.load(std::memory_order_relaxed);
                    common = std::min(common, chain_kept);
                }
                progress.acceptance = kept > 0 ? double(accepted) / double(kept) : not_a_number;
                // Chains run at different speeds, so they are compared over the length all of them
                // have reached.
                progress.max_rhat = max_rhat_of(result.chains, d, common);
                controls.progress(progress);
            };
            auto last = std::chrono::steady_clock::now();
            // Sleeps in short naps, so the end of the run is noticed within about 20 ms however
            // long the report interval is.
            while (finished.load() < threads) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                if (std::chrono::steady_clock::now() - last >= interval) {
                    report();
                    last = std::chrono::steady_clock::now();
                }
            }
            // Joined before the last report, which therefore shows the final counts.
            for (std::jthread& worker : workers) worker.join();
            report();
        }
    }
    result.common_kept = std::numeric_limits<std::size_t>::max();
    for (chain_samples& chain : result.chains) {
        chain.values.resize(chain.kept * d);  // only now: the progress reads them while running
        chain.chi2.resize(chain.kept);
        result.common_kept = std::min(result.common_kept, chain.kept);
        // Judged by the work done, not by the stop flag: a stop raised after the last step leaves
        // the run complete.
        if (chain.evaluated < steps * temperatures) result.stopped = true;
    }
    // Last, because it reads the trimmed chains and the final common_kept.
    summarise_ensemble(result);
    return result;
}

}  // namespace raykite
