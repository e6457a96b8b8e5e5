// Fits of several gathers at once, on the travel-time analysis:
//
// - shared: one 1-D model for every gather (started from the first gather's model unless
//   the request gives one), optionally with a time term per gather, a static added to every
//   computed time of that gather and damped towards 0 by time_term_prior_s, or (shot delays)
//   to every arrival but the direct wave;
// - neighbours: each gather its own model, the same layers and values moving in each, plus
//   the smoothness term smoothness * sum over neighbouring gathers along the line of
//   ((p_g - p_h) / prior)^2 for every parameter (prior: the request's damping scale of its
//   kind, 1 km/s and 10 km unless set).
//
// The objective is chi2 of the matched picks (residuals in uncertainties) plus the damping
// of the request (towards each gather's starting values) plus the time-term and smoothness
// terms. It is minimised by Levenberg-Marquardt in rounds of held matching, as fit_layers
// does for one gather: the picks are matched to branches, the matching is held while the
// solver runs, then matched again; a round is kept when the re-matched objective falls and
// no matched pick became uncovered. Velocities and thicknesses are solved for in
// the logit of their place between their bounds, so the bounds of the request hold; a step
// that would break one of its constraints (no velocity decrease where the start has none,
// unless allowed) is taken as too long. The derivatives are the fit library's exact ones
// (evaluate_held), the time terms' and the extra terms' are linear.
//
// Progress is reported after every accepted step; a stop flag set while it runs ends the fit
// at the next evaluation with the best model so far (the last accepted step), re-matched
// and reported as stopped.
#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "analysis/analysis_model.h"
#include "analysis/misfit.h"
#include "fit/fit_request.h"
#include "model/layer_model.h"
#include "picks/pick_table.h"

namespace raykite {

// One gather as the joint fit sees it: what its raykite project holds.
struct survey_gather {
    std::string name;
    double position_km = 0.0;  // along the line; the gathers are given in this order
    layer_model model;
    shot_geometry geometry;
    std::vector<table_pick> picks;  // offsets, times reduced to the datum
    double time_term_s = 0.0;       // the start of its time term
    std::vector<int> receivers;     // per pick, its receiver's number from 0 (delay times)
};

enum class joint_kind { shared, neighbours };

struct joint_request {
    joint_kind kind = joint_kind::shared;
    fit_request parameters;                  // layers, values, damping and bounds
    std::optional<layer_model> shared_start;  // shared: the start instead of the first model
    bool time_terms = false;                 // shared only: a static on every arrival of a gather
    // Shared only: the gathers' time terms on every arrival but the direct wave, which never
    // reaches the refractor whose depth under each shot they stand for (a static of the
    // recording, a trigger delay, moves the direct wave too: time_terms).
    bool shot_delays = false;
    // Shared only: delay times instead of statics: a term per gather (the shot's end) and
    // per receiver, added to every arrival but the direct wave's (which never reaches the
    // layers whose depth the delays stand for); picks are matched with the delays added.
    bool delay_times = false;
    double time_term_prior_s = 0.1;          // 0 or less: undamped
    double smoothness = 1.0;                 // neighbours only; 0: independent fits
    int max_iterations = 200;                // steps of the solver per round
};

struct joint_progress {
    int round = 0;
    int iteration = 0;
    double objective = 0.0;
    double start_objective = 0.0;
    int evaluations = 0;
};

struct joint_control {
    std::function<void(const joint_progress&)> progress;
    const std::atomic<bool>* stop = nullptr;
};

struct joint_gather_result {
    std::string name;
    layer_model model;
    double time_term_s = 0.0;
    double time_term_standard_error_s = 0.0;
    misfit_result before;  // the starting model and time term
    misfit_result after;
    double chi2_before = 0.0;
    double chi2_after = 0.0;
    std::vector<fit_parameter_change> parameters;  // neighbours: the gather's own
};

struct joint_report {
    joint_kind kind = joint_kind::shared;
    bool time_terms = false;
    bool shot_delays = false;  // the time terms on every arrival but the direct wave
    std::vector<joint_gather_result> gathers;
    std::vector<fit_parameter_change> shared;  // shared: the model's parameters
    std::vector<double> receiver_delays_s;     // delay times: by receiver number
    std::vector<double> receiver_delay_standard_errors_s;
    std::size_t picks = 0;
    std::size_t matched_before = 0;
    std::size_t matched_after = 0;
    double chi2_before = 0.0;
    double chi2_after = 0.0;
    double objective_before = 0.0;  // chi2, damping, time terms and smoothness
    double objective_after = 0.0;
    double smoothness_after = 0.0;
    int parameter_count = 0;
    int degrees_of_freedom = 0;
    int rounds = 0;
    int iterations = 0;
    int evaluations = 0;  // of a model's branches, for one geometry
    bool stopped = false;  // by the stop flag
    std::string stop_reason;
};

// Throws raykite_error with one line for no gathers, a gather without picks on the
// starting models' branches, layers out of range, or (neighbours) gathers whose models do
// not share the layers and kinds of the values fitted.
joint_report fit_jointly(std::span<const survey_gather> gathers, const misfit_options& options,
                         const joint_request& request, const joint_control& control = {});

const char* joint_kind_name(joint_kind kind);

}  // namespace raykite
