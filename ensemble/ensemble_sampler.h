// Ensembles of layer models by Markov-chain Monte Carlo: adaptive Metropolis within bounds.
//
// The posterior is the uniform prior within the parameters' bounds and the fit's constraints
// (the orders of velocity with depth the start has, or those asked for) times the likelihood
// exp(-chi2 / 2), chi2 = sum ((observed - computed) / uncertainty)^2 over the picks matched as
// misfit_of_model matches them (nearest branch, phase map or first arrivals, matched again
// for every model), plus uncovered_chi2 for each pick that no candidate branch reaches. A
// model the analysis refuses (a source below its base) lies outside the prior.
//
// Every chain proposes, at random half of the time each, a Gaussian step of all values from
// its state, y = x + lambda * L * z, or a Gaussian step of one value chosen at random with a
// scale of its own (adapted towards an acceptance of 0.44). During its
// burn-in it adapts the step: lambda by stochastic approximation towards an acceptance of
// 0.234, and L to the Cholesky factor of 2.38^2 / d times the covariance of its latest
// states (recomputed at 100, 200, 400, ... steps from the states since the one before). After
// the burn-in the step is held fixed, so that the kept states are a Markov chain whose
// stationary distribution is the posterior. A proposal outside the bounds or constraints is rejected
// without evaluating it.
//
// With temperatures > 1 every chain is a ladder of replicas (parallel tempering): replica k
// samples exp(-chi2 / 2 T_k), T geometric from 1 to max_temperature, each with steps of its
// own, and after every round of steps two neighbouring replicas swap states with probability
// min(1, exp((1/T_a - 1/T_b)(chi2_a - chi2_b)/2)). The hot replicas cross the barriers
// between separate solutions (picks that change branch) and the swaps carry those states down;
// only the T = 1 replica is kept. Every replica's step is a model evaluated.
//
// Chain k draws from random_stream(seed, k) only and starts within a quarter of the bounds'
// width of the starting model, so its samples depend on the seed and k and not on the
// threads or on the other chains.
#pragma once

#include <atomic>
#include <functional>
#include <span>
#include <vector>

#include "analysis/analysis_model.h"
#include "analysis/misfit.h"
#include "ensemble/ensemble_request.h"
#include "model/layer_model.h"
#include "picks/pick_table.h"

namespace raykite {

struct chain_samples {
    std::vector<double> values;  // stored states, one row of parameters after another
    std::vector<double> chi2;    // of each stored state
    std::size_t evaluated = 0;   // steps taken, burn-in included
    std::size_t kept = 0;        // rows of values
    std::size_t kept_steps = 0;  // steps after the burn-in (stored or thinned out)
    std::size_t accepted = 0;    // accepted proposals among them (of the coldest replica)
    std::size_t swaps = 0;       // accepted swaps between temperatures
    std::size_t swaps_tried = 0;
};

struct parameter_summary {
    double mean = 0.0;
    double sd = 0.0;
    double median = 0.0;
    double p05 = 0.0;
    double p95 = 0.0;
    double rhat = 0.0;  // split R-hat; NaN when it cannot be computed
    double ess = 0.0;   // effective sample size
};

struct ensemble_result {
    layer_model start_model;
    std::vector<ensemble_parameter> parameters;
    std::vector<chain_samples> chains;
    std::size_t burn_in_per_chain = 0;
    std::size_t planned_per_chain = 0;  // steps each chain was asked for
    std::size_t thinning = 1;           // one kept step in this many is stored
    std::size_t temperatures = 1;       // replicas per chain
    double max_temperature = 1.0;
    double swap_rate = 0.0;             // accepted swaps of those tried (NaN: no tempering)
    std::size_t common_kept = 0;        // kept states of the shortest chain: the summaries use
                                        // the first common_kept of every chain
    bool stopped = false;               // the stop flag ended the chains early
    double acceptance = 0.0;            // over the kept steps of all chains
    std::vector<parameter_summary> summaries;  // one per parameter
    std::vector<double> correlation;           // d x d, of the pooled samples
    std::vector<double> best_values;           // the lowest-chi2 kept state
    double best_chi2 = 0.0;
    std::size_t picks = 0;
};

struct ensemble_progress {
    std::size_t evaluated = 0;  // steps of all chains
    std::size_t planned = 0;
    double acceptance = 0.0;    // of the kept steps so far (NaN during the burn-in)
    double max_rhat = 0.0;      // over the parameters, of the samples so far (NaN before)
};

struct ensemble_controls {
    const std::atomic<bool>* stop = nullptr;  // set (from a signal handler, say) to end early
    std::function<void(const ensemble_progress&)> progress;  // on the calling thread
    double progress_interval_s = 0.5;
};

// Throws raykite_error with one line for a request ensemble_parameters refuses, fewer than one
// chain or too few evaluations, or when the starting model matches no pick.
ensemble_result run_ensemble(const layer_model& model, shot_geometry geometry,
                             std::span<const table_pick> picks, const misfit_options& options,
                             const ensemble_request& request, const ensemble_controls& controls = {});

// chi2 of `model` as the ensemble's likelihood counts it; +infinity for a model the analysis
// refuses.
double ensemble_chi2(const layer_model& model, shot_geometry geometry,
                     std::span<const table_pick> picks, const misfit_options& options,
                     double uncovered_chi2);

// Summaries, correlations and best state of `result` from its chains' first common_kept states
// (run_ensemble calls it; it serves anyone who truncates or joins chains).
void summarise_ensemble(ensemble_result& result);

// The samples of parameter k in chain c, the first common_kept of them.
std::vector<double> parameter_samples(const ensemble_result& result, std::size_t c, std::size_t k);

}  // namespace raykite
