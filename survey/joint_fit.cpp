/*
 * Fits layer models to the travel-time picks of several gathers at once, either one shared model
 * or one model per gather tied to its neighbours. All unknowns sit in one vector, theta, whose
 * slices joint_layout defines. fit_jointly alternates two steps: match assigns picks to branches
 * at the current theta, then solve lowers the misfit with those branches held, using the residuals
 * and derivatives held_survey gathers on threads. A round's result replaces the kept theta,
 * matching and objective together, and only if a fresh matching confirms it. After the last round
 * the derivatives at the kept theta give the standard errors.
 */
#include "survey/joint_fit.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <future>
#include <limits>
#include <thread>
#include <map>
#include <utility>

#include "core/raykite_error.h"
#include "fit/fit_parameters.h"
#include "fit/held_matching.h"

namespace raykite {
namespace {

using vector = Eigen::VectorXd;
using matrix = Eigen::MatrixXd;

// Thrown inside an evaluation when the stop flag is set; the solver keeps its last step.
struct stop_requested {};

// Threads for the gathers' evaluations, at most (the machine may have fewer cores free).
constexpr int max_threads = 8;

// How far beyond a broken constraint a step is brought back: twice the difference below
// which the analysis takes two velocities as one.
constexpr double projection_margin_kmps = 2e-5;

// Undoes the averaging: chi2_per_pick times the matched count is the sum of squared residuals over
// uncertainty, which can be added across gathers where the averages could not.
double chi2_of(const misfit_result& r) {
    return r.overall.chi2_per_pick * static_cast<double>(r.matched);
}

// Works on a copy, so the gather's own picks keep their times. The term comes off the pick instead
// of going onto the computed time: a pick at 2.50 s with a term of 0.10 s is matched as 2.40 s.
std::vector<table_pick> shifted(std::span<const table_pick> picks, double time_term_s) {
    std::vector<table_pick> moved(picks.begin(), picks.end());
    for (table_pick& p : moved) p.t_s -= time_term_s;
    return moved;
}

// Compares layer and kind position by position, so the order counts as well. Start values and
// bounds may differ.
bool same_parameters(const std::vector<free_parameter>& a, const std::vector<free_parameter>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t k = 0; k < a.size(); ++k) {
        if (a[k].layer != b[k].layer || a[k].kind != b[k].kind) return false;
    }
    return true;
}

// Names the layer and the kind but not the gather, so values of different gathers' models can
// share a label.
std::string parameter_label(const free_parameter& p) {
    return "layer " + std::to_string(p.layer) + " " + parameter_name(p.kind);
}

// The solver's variable for a value within its bounds: the logit of its place between
// both, log(p - lower) with a lower bound only, and nothing (a slope of 0) for a held value.
double inside(const free_parameter& b, double p) {
    // Keeps p a hair off its bounds, since at a bound the logarithms in free_of would be infinite
    // and slope_of would be 0, which would leave the value stuck there. With a lower bound of 2
    // the margin is 2e-9.
    const double margin = 1e-9 * std::max(1.0, std::fabs(b.lower));
    if (std::isfinite(b.upper)) return std::clamp(p, b.lower + margin, b.upper - margin);
    return std::max(p, b.lower + margin);
}
// Together with value_of this lets the solver take unbounded steps while the model value stays
// within its limits. With bounds 2 and 6, p = 5 gives u = log(3 / 1) = 1.0986, and
// value_of(1.0986) = 2 + 4 / (1 + 1/3) = 5 again.
double free_of(const free_parameter& b, double p) {
    if (b.upper <= b.lower) return 0.0;
    p = inside(b, p);
    if (std::isfinite(b.upper)) return std::log((p - b.lower) / (b.upper - p));
    return std::log(p - b.lower);
}
// Inverse of free_of. A held value ignores u and returns its bound, so no step can move it.
double value_of(const free_parameter& b, double u) {
    if (b.upper <= b.lower) return b.lower;
    if (std::isfinite(b.upper)) return b.lower + (b.upper - b.lower) / (1.0 + std::exp(-u));
    return b.lower + std::exp(u);
}
// Expressed in p and not in u, because the solver has the model value at hand. For bounds 2 and 6
// and p = 5 it is 3 * 1 / 4 = 0.75; with a lower bound only it is the distance from that bound.
double slope_of(const free_parameter& b, double p) {  // dp/du
    if (b.upper <= b.lower) return 0.0;
    if (std::isfinite(b.upper)) return (p - b.lower) * (b.upper - p) / (b.upper - b.lower);
    return p - b.lower;
}

// Where the values sit in the vector of unknowns, and the terms beside the picks.
class joint_layout {
  public:
    // Needs at least one gather, since front() is read below, and keeps a reference to the
    // request, which must outlive the layout. Shot delays and delay times also switch time_terms_
    // on, because they use the same one unknown per gather.
    joint_layout(std::span<const survey_gather> gathers, const joint_request& request)
        : shared_(request.kind == joint_kind::shared),
          time_terms_(shared_ && (request.time_terms || request.shot_delays || request.delay_times)),
          delays_(shared_ && request.delay_times),
          refracted_only_(shared_ && (request.shot_delays || request.delay_times)),
          gathers_(static_cast<int>(gathers.size())),
          request_(request) {
        for (const survey_gather& g : gathers) {
            if (delays_) {
                // Receivers are looked up by pick index later on, in pick_term and in the
                // derivatives, so both lists must have the same length.
                if (g.receivers.size() != g.picks.size()) {
                    throw raykite_error("gather " + g.name +
                                        ": its picks name no receivers, so delay times cannot be "
                                        "fitted");
                }
                for (const int r : g.receivers) {
                    if (r < 0) throw raykite_error("gather " + g.name + ": a receiver number below 0");
                    // The count follows from the highest number, not from how many receivers
                    // occur: picks at receivers 0 and 3 make four unknowns, two of which no pick
                    // depends on.
                    receivers_ = std::max(receivers_, r + 1);
                }
            }
            const layer_model& start =
                shared_ ? (request.shared_start ? *request.shared_start : gathers.front().model)
                        : g.model;
            bases_.push_back(start);
            // Each gather its own geometry; in the shared mode the same values of one model.
            parameters_.push_back(choose_parameters(start, g.geometry, request.parameters));
            // The k-th value must mean the same layer and kind in all models: the smoothness rows
            // subtract value k of one gather from value k of the next, and per_model_ is taken
            // from the first gather alone.
            if (!same_parameters(parameters_.front().parameters, parameters_.back().parameters)) {
                throw raykite_error("gather " + g.name +
                                    ": its model does not move the same values as gather " +
                                    gathers.front().name +
                                    "'s (a layer constant in one and not the other?); a "
                                    "fit of neighbours needs models of one build");
            }
        }
        per_model_ = static_cast<int>(parameters_.front().parameters.size());
    }

    bool shared() const { return shared_; }
    bool time_terms() const { return time_terms_; }
    int gathers() const { return gathers_; }
    int per_model() const { return per_model_; }
    int models() const { return shared_ ? 1 : gathers_; }
    int model_values() const { return per_model_ * models(); }
    // Order in theta: model values, then one time term per gather if fitted, then one delay per
    // receiver. A shared model of 5 values with 3 gathers and 4 receivers has 5 + 3 + 4 = 12
    // unknowns; the term of gather 1 is at 6 and the delay of receiver 2 at 10.
    int size() const { return model_values() + (time_terms_ ? gathers_ : 0) + receivers_; }
    bool delays() const { return delays_; }
    // Whether the direct wave is left unshifted: shot delays, delay times.
    bool refracted_only() const { return refracted_only_; }
    int receivers() const { return receivers_; }
    int receiver_offset(int r) const { return model_values() + (time_terms_ ? gathers_ : 0) + r; }
    // In the shared mode the gathers all read, and have their derivatives written to, the same
    // columns. Otherwise gather 2 of models with 5 values starts at 10.
    int model_offset(int g) const { return shared_ ? 0 : g * per_model_; }
    int time_offset(int g) const { return model_values() + g; }
    const fit_parameters& parameters_of(int g) const { return parameters_[g]; }
    // The k-th unknown as a model value (k < model_values()).
    const free_parameter& parameter(int k) const {
        // With 5 values per model, k = 12 is value 2 of gather 2. A shared model has only its own
        // k, so the remainder changes nothing there.
        return parameters_[shared_ ? 0 : k / per_model_].parameters[k % per_model_];
    }
    // Rows beside the picks: damping of every model value, the time terms' damping, and
    // the smoothness between neighbours.
    int extra_rows() const {
        // Must equal the number of rows extras pushes, since the residual vector and the
        // derivative matrix are sized by it. Three neighbouring models of 5 values give 15 damping
        // rows and 2 * 5 smoothness rows, 25 in all.
        return model_values() + (time_terms_ ? gathers_ : 0) + receivers_ +
               (shared_ ? 0 : (gathers_ - 1) * per_model_);
    }
    // Divides a difference between neighbours so that velocities and thicknesses can be added in
    // one sum. Without a prior, 1 km/s or 10 km counts as one unit.
    double smoothness_scale(int k) const {
        const free_parameter& p = parameter(k);
        const bool speed = p.kind != fit_parameter_kind::dz;
        const double prior =
            speed ? request_.parameters.prior_speed_kmps : request_.parameters.prior_thickness_km;
        return prior > 0.0 ? prior : (speed ? 1.0 : 10.0);
    }
    const joint_request& request() const { return request_; }

    std::vector<double> start(std::span<const survey_gather> gathers) const {
        // The vector starts zeroed, and the receiver delays keep that zero as their starting
        // value.
        std::vector<double> theta(size());
        for (int k = 0; k < model_values(); ++k) theta[k] = parameter(k).start;
        if (time_terms_) {
            for (int g = 0; g < gathers_; ++g) theta[time_offset(g)] = gathers[g].time_term_s;
        }
        return theta;
    }

    // A view into theta, not a copy: it is valid only as long as the caller's vector lives, and it
    // shows changes made to it.
    std::span<const double> values_of(int g, std::span<const double> theta) const {
        return theta.subspan(model_offset(g), per_model_);
    }
    layer_model model_of(int g, std::span<const double> theta) const {
        return with_parameters(bases_[g], parameters_[g].parameters, values_of(g, theta));
    }
    double time_term(int g, std::span<const double> theta) const {
        return time_terms_ ? theta[time_offset(g)] : 0.0;
    }
    // The term added to pick k of gather g on a branch: the gather's static, or with shot
    // delays its delay unless the pick is a direct wave, with delay times the receiver's too.
    double pick_term(const survey_gather& gather, int g, std::size_t k, bool direct,
                     std::span<const double> theta) const {
        // A plain static moves the direct wave too; the delays below stand for time spent under
        // the shot and the receiver, so they leave it alone. A shot delay of 0.03 s and a receiver
        // delay of 0.02 s make 0.05 s for a refracted pick and 0 for a direct one.
        if (!refracted_only_) return time_term(g, theta);
        if (direct) return 0.0;
        return time_term(g, theta) + (delays_ ? theta[receiver_offset(gather.receivers[k])] : 0.0);
    }
    // theta moved onto each constraint it breaks (along the constraint's normal, a few
    // passes for constraints that share values), then within the bounds.
    std::vector<double> projected(std::vector<double> theta) const {
        // Repairing one constraint can break another that shares a value, hence the repeated
        // passes. The number is limited because such repairs need not settle.
        for (int pass = 0; pass < 4; ++pass) {
            bool moved = false;
            for (int g = 0; g < models(); ++g) {
                const int first = model_offset(g);
                for (const linear_constraint& c : parameters_[g].constraints) {
                    // A little beyond the constraint: a layer brought back to no decrease
                    // stays a gradient layer (more than the analysis's same-speed margin),
                    // so its turning branch does not vanish with the projection.
                    const double s = slack(c, values_of(g, theta));
                    if (s >= 0.0) continue;
                    // Example with coefficients -1 and +1 and a slack of -0.2: short_by is 0.20002
                    // and norm is 2, so the two values move by -0.10001 and +0.10001, and the
                    // slack ends at +0.00002.
                    const double short_by = -s + projection_margin_kmps;
                    double norm = 0.0;
                    for (const auto& [index, coefficient] : c.terms) norm += coefficient * coefficient;
                    // A constraint whose coefficients are all zero has no direction to move in,
                    // and dividing by its norm would fill theta with invalid numbers.
                    if (norm <= 0.0) continue;
                    for (const auto& [index, coefficient] : c.terms)
                        theta[first + index] += short_by * coefficient / norm;
                    moved = true;
                }
            }
            if (!moved) break;
        }
        // Comes last so that free_of can take the logarithm of the result. Going back within the
        // bounds, or running out of passes, can leave a constraint broken, which is why solve
        // still asks feasible before it evaluates the step.
        for (int k = 0; k < model_values(); ++k) theta[k] = inside(parameter(k), theta[k]);
        return theta;
    }

    // Whether every model keeps the constraints of its parameters (no velocity decrease
    // where the start has none, unless the request allows it).
    bool feasible(std::span<const double> theta) const {
        for (int g = 0; g < models(); ++g) {
            for (const linear_constraint& c : parameters_[g].constraints) {
                // The small tolerance lets a value that sits on its constraint pass despite
                // rounding.
                if (slack(c, values_of(g, theta)) < -1e-9) return false;
            }
        }
        return true;
    }

    // The extra rows at theta.
    std::vector<double> extras(std::span<const double> theta) const {
        // The order is damping of the model values, gather terms, receiver delays, smoothness;
        // smoothness_sum relies on it. A term without a prior still pushes a 0, so that the row
        // count stays that of extra_rows.
        std::vector<double> rows;
        rows.reserve(extra_rows());
        for (int k = 0; k < model_values(); ++k) {
            const free_parameter& p = parameter(k);
            rows.push_back(p.prior > 0.0 ? (theta[k] - p.start) / p.prior : 0.0);
        }
        // Gather terms and receiver delays share one prior and are drawn to zero, while model
        // values are drawn to their start. A term of 0.02 s with a prior of 0.01 s gives a row of
        // 2 and adds 4 to the objective.
        const double prior_s = request_.time_term_prior_s;
        if (time_terms_) {
            for (int g = 0; g < gathers_; ++g)
                rows.push_back(prior_s > 0.0 ? theta[time_offset(g)] / prior_s : 0.0);
        }
        for (int r = 0; r < receivers_; ++r)
            rows.push_back(prior_s > 0.0 ? theta[receiver_offset(r)] / prior_s : 0.0);
        if (!shared_) {
            // The root is taken because the rows are squared later, so the weight in the objective
            // is the smoothness itself. With smoothness 4, a difference of 0.1 and a scale of 1,
            // the row is 0.2 and adds 0.04. A negative setting counts as 0.
            const double w = std::sqrt(std::max(0.0, request_.smoothness));
            for (int g = 0; g + 1 < gathers_; ++g) {
                for (int k = 0; k < per_model_; ++k) {
                    rows.push_back(w * (theta[model_offset(g) + k] - theta[model_offset(g + 1) + k]) /
                                   smoothness_scale(k));
                }
            }
        }
        return rows;
    }
    // Added to the picks' chi-square this gives the objective fit_jointly compares between rounds,
    // the same extra terms that solve has in its residual vector.
    double extras_sum(std::span<const double> theta) const {
        double sum = 0.0;
        for (const double r : extras(theta)) sum += r * r;
        return sum;
    }
    double smoothness_sum(std::span<const double> theta) const {
        if (shared_) return 0.0;
        const std::vector<double> rows = extras(theta);
        double sum = 0.0;
        // Everything after the damping rows is smoothness here, because gather terms and receiver
        // delays exist only in the shared mode, which has returned above.
        for (std::size_t k = static_cast<std::size_t>(model_values()); k < rows.size(); ++k)
            sum += rows[k] * rows[k];
        return sum;
    }

  private:
    // The order of these members matters: they are initialised as declared, and the three flags
    // below are computed from shared_.
    bool shared_;
    bool time_terms_;
    bool delays_;
    bool refracted_only_;
    int receivers_ = 0;
    int gathers_;
    const joint_request& request_;
    std::vector<layer_model> bases_;
    std::vector<fit_parameters> parameters_;
    int per_model_ = 0;
};

// One round's problem: the picks of every gather held on their branches, evaluated with the
// fit library's exact derivatives.
class held_survey {
  public:
    // Keeps a view of the gathers and a reference to the layout, so both must outlive it. The
    // matchings are read only here, to fix which pick belongs to which branch and which rows each
    // gather owns.
    held_survey(std::span<const survey_gather> gathers, const joint_layout& layout,
                const std::vector<misfit_result>& matchings, const std::atomic<bool>* stop)
        : gathers_(gathers), layout_(layout), stop_(stop) {
        int row = 0;
        for (std::size_t g = 0; g < gathers.size(); ++g) {
            held_.push_back(held_picks(matchings[g]));
            // Picks without a branch have no row, so a row number is not a pick number. This index
            // leads back to the gather's own pick and thereby to its receiver; it must run in the
            // same order as held_picks returns the matched picks.
            std::vector<std::size_t> index;
            for (std::size_t k = 0; k < matchings[g].residuals.size(); ++k) {
                if (matchings[g].residuals[k].branch) index.push_back(k);
            }
            pick_index_.push_back(std::move(index));
            first_row_.push_back(row);
            row += static_cast<int>(held_.back().size());
        }
        pick_rows_ = row;
    }

    int rows() const { return pick_rows_ + layout_.extra_rows(); }
    int pick_rows() const { return pick_rows_; }
    int evaluations() const { return evaluations_; }

    struct evaluation {
        vector f;
        matrix j;  // empty without derivatives
    };

    // The residuals at theta, with their derivatives when asked. The gathers are evaluated on
    // threads of their own, each writing only its own rows.
    evaluation evaluate(std::span<const double> theta, bool derivatives) {
        evaluation e;
        e.f = vector::Zero(rows());
        if (derivatives) e.j = matrix::Zero(rows(), layout_.size());
        const auto gathers = [&](int first, int step) {
            for (int g = first; g < layout_.gathers(); g += step) {
                // Read before each gather, so a stop takes effect after at most the gathers
                // already under way.
                if (stop_ && stop_->load()) throw stop_requested{};
                ++evaluations_;
                const held_evaluation h = evaluate_held(layout_.parameters_of(g), held_[g],
                                                        layout_.values_of(g, theta), derivatives);
                const int n = static_cast<int>(held_[g].size());
                for (int k = 0; k < n; ++k) {
                    const held_pick& pick = held_[g][k];
                    const double sigma = pick.pick.uncertainty_s;
                    const bool direct = pick.branch.kind == branch_kind::direct;
                    const double tau = layout_.pick_term(gathers_[g], g, pick_index_[g][k], direct, theta);
                    // The residuals are in units of the pick's uncertainty, so the term is divided
                    // by it as well: 0.02 s at an uncertainty of 0.01 s lowers the residual by 2.
                    // Hence the derivative by the term is -1 / sigma.
                    e.f[first_row_[g] + k] = h.residuals[k] - tau / sigma;
                    const bool shifted = !layout_.refracted_only() || !direct;
                    if (derivatives && layout_.time_terms() && shifted)
                        e.j(first_row_[g] + k, layout_.time_offset(g)) = -1.0 / sigma;
                    if (derivatives && layout_.delays() && shifted) {
                        e.j(first_row_[g] + k,
                            layout_.receiver_offset(gathers_[g].receivers[pick_index_[g][k]])) = -1.0 / sigma;
                    }
                }
                if (derivatives) {
                    // In a shared fit several threads write the same columns, but each in the rows
                    // of its own gathers, so no element is written twice.
                    e.j.block(first_row_[g], layout_.model_offset(g), n, layout_.per_model()) =
                        h.jacobian;
                }
            }
        };
        // hardware_concurrency may return 0 when it does not know, which the lower limit turns
        // into one worker. Worker w takes gathers w, w + workers and so on: with 10 gathers and 4
        // workers, worker 1 does 1, 5 and 9.
        const int workers = std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1,
                                       std::min(max_threads, layout_.gathers()));
        {
            std::vector<std::future<void>> running;
            for (int w = 1; w < workers; ++w)
                running.push_back(std::async(std::launch::async, gathers, w, workers));
            // A fault on the calling thread is kept aside until the other threads have finished,
            // because they write into e. If several threads fail, the calling thread's fault goes
            // first, then that of the lowest worker.
            std::exception_ptr fault;
            try {
                gathers(0, workers);
            } catch (...) {
                fault = std::current_exception();
            }
            for (std::future<void>& r : running) {
                try {
                    r.get();  // a stop or a fault in a thread rethrows here
                } catch (...) {
                    if (!fault) fault = std::current_exception();
                }
            }
            if (fault) std::rethrow_exception(fault);
        }
        const std::vector<double> extra = layout_.extras(theta);
        for (std::size_t k = 0; k < extra.size(); ++k) e.f[pick_rows_ + static_cast<int>(k)] = extra[k];
        if (derivatives) {
            // The extra rows are linear in theta: their derivatives by a unit step are exact.
            std::vector<double> q(theta.begin(), theta.end());
            // Moves one unknown at a time and puts it back before the next. A damping row with a
            // prior of 0.5 changes by 1 / 0.5 = 2, which is its derivative.
            for (int k = 0; k < layout_.size(); ++k) {
                q[k] = theta[k] + 1.0;
                const std::vector<double> moved = layout_.extras(q);
                q[k] = theta[k];
                for (std::size_t r = 0; r < extra.size(); ++r)
                    e.j(pick_rows_ + static_cast<int>(r), k) = moved[r] - extra[r];
            }
        }
        return e;
    }

    vector residuals(std::span<const double> theta) { return evaluate(theta, false).f; }
    // Derivatives by the values themselves, not by the solver's variables; solve applies slope_of
    // on its own copy.
    matrix jacobian(std::span<const double> theta) { return evaluate(theta, true).j; }

  private:
    std::span<const survey_gather> gathers_;
    const joint_layout& layout_;
    const std::atomic<bool>* stop_;
    std::vector<std::vector<held_pick>> held_;
    std::vector<std::vector<std::size_t>> pick_index_;  // each held pick's place in its gather
    std::vector<int> first_row_;
    int pick_rows_ = 0;
    // Atomic because the worker threads all count here. It counts gathers, not calls: one
    // evaluation of 10 gathers adds 10.
    std::atomic<int> evaluations_{0};
};

// Result of matching all gathers at one theta, summed over them. chi2 covers matched picks only,
// without damping or smoothness, so it has to be read together with uncovered.
struct matched_state {
    std::vector<misfit_result> matchings;
    double chi2 = 0.0;
    std::size_t matched = 0;
    std::size_t uncovered = 0;
};

// The matching with shot delays or delay times: the direct wave as it is, every other branch
// later by the pick's delays, the matching rule choosing between them (the earliest, or the nearest in
// time). The residuals keep the picks as observed and are observed - delays - computed.
misfit_result delayed_matching(const layer_model& model, const survey_gather& gather, int g,
                               const joint_layout& layout, std::span<const double> theta,
                               const misfit_options& options) {
    // Prepared once, since the two matchings below run on the same model.
    const analysis_model prepared = prepare_analysis_model(model, gather.geometry);
    misfit_options direct = options;
    misfit_options others = options;
    direct.branch_filter = [](branch_id id) { return id.kind == branch_kind::direct; };
    others.branch_filter = [](branch_id id) { return id.kind != branch_kind::direct; };
    std::vector<table_pick> later(gather.picks.begin(), gather.picks.end());
    // Passing false for direct gives the full delay for each pick, as if none were a direct wave;
    // the matching restricted to the direct wave uses the unshifted picks instead.
    for (std::size_t k = 0; k < later.size(); ++k) later[k].t_s -= layout.pick_term(gather, g, k, false, theta);
    const misfit_result d = misfit_of_picks(prepared, gather.picks, direct);
    const misfit_result o = misfit_of_picks(prepared, later, others);
    misfit_result m;
    m.picks = gather.picks.size();
    double sum = 0.0, squares = 0.0, chi2 = 0.0;
    for (std::size_t k = 0; k < gather.picks.size(); ++k) {
        const pick_residual& a = d.residuals[k];
        const pick_residual& b = o.residuals[k];
        const double delay = gather.picks[k].t_s - later[k].t_s;
        // Decides alone when just one of the two matchings found a branch. If neither did, the
        // entry taken has no branch and is counted as uncovered.
        bool take_direct = a.branch.has_value();
        if (a.branch && b.branch) {
            // For first arrivals both times must be on the observed clock, so the delay goes back
            // onto the computed one: a direct wave at 1.50 s beats a refraction computed at 1.45 s
            // with a delay of 0.08 s, since that arrives at 1.53 s.
            take_direct = options.first_arrivals ? a.computed_s <= b.computed_s + delay
                                                 : std::fabs(a.residual_s) <= std::fabs(b.residual_s);
        }
        pick_residual r = take_direct ? a : b;
        // An entry from the second matching carries the shifted pick; the observed one is put
        // back, while the residual stays as it is, with the delay already removed.
        r.pick = gather.picks[k];
        if (r.branch) {
            ++m.matched;
            sum += r.residual_s;
            squares += r.residual_s * r.residual_s;
            chi2 += (r.residual_s / r.pick.uncertainty_s) * (r.residual_s / r.pick.uncertainty_s);
        } else {
            ++m.uncovered;
        }
        m.residuals.push_back(r);
    }
    m.overall.picks = m.matched;
    // Without matched picks the averages are left at their defaults, which avoids a division by
    // zero.
    if (m.matched > 0) {
        const double n = static_cast<double>(m.matched);
        m.overall.mean_s = sum / n;
        m.overall.rms_s = std::sqrt(squares / n);
        m.overall.chi2_per_pick = chi2 / n;
    }
    return m;
}

// Matches afresh at theta, free of any earlier choice of branches, so its chi2 can be compared
// between rounds although each solve held different branches.
matched_state match(std::span<const survey_gather> gathers, const joint_layout& layout,
                    std::span<const double> theta, const misfit_options& options) {
    matched_state state;
    for (int g = 0; g < layout.gathers(); ++g) {
        const layer_model model = layout.model_of(g, theta);
        if (layout.refracted_only()) {
            state.matchings.push_back(delayed_matching(model, gathers[g], g, layout, theta, options));
        } else {
            state.matchings.push_back(misfit_of_model(
                model, gathers[g].geometry, shifted(gathers[g].picks, layout.time_term(g, theta)), options));
        }
        state.chi2 += chi2_of(state.matchings.back());
        state.matched += state.matchings.back().matched;
        state.uncovered += state.matchings.back().uncovered;
    }
    return state;
}

// Both states must come from the same gathers, as residuals are compared by position. A pick that
// gains or loses its branch counts as a difference too.
bool same_matching(const matched_state& a, const matched_state& b) {
    for (std::size_t g = 0; g < a.matchings.size(); ++g) {
        const auto& ra = a.matchings[g].residuals;
        const auto& rb = b.matchings[g].residuals;
        for (std::size_t k = 0; k < ra.size(); ++k) {
            if (ra[k].branch != rb[k].branch) return false;
        }
    }
    return true;
}

// Levenberg-Marquardt in u: log(value - bound) for model values, the time terms as they are.
struct solver_result {
    std::vector<double> theta;
    int iterations = 0;
    bool stopped = false;
    std::string reason;
};

// Each iteration linearises the residuals at the accepted values, then tries damped steps until
// one lowers the objective. An accepted step updates u, the objective and result.theta together,
// so an interruption leaves a usable result.
solver_result solve(held_survey& problem, const joint_layout& layout, std::vector<double> theta,
                    const joint_control& control, joint_progress& progress) {
    const int n = layout.size();
    const auto to_theta = [&](const vector& u) {
        std::vector<double> t(n);
        for (int k = 0; k < n; ++k) {
            t[k] = k < layout.model_values() ? value_of(layout.parameter(k), u[k]) : u[k];
        }
        return t;
    };
    vector u(n);
    for (int k = 0; k < n; ++k) {
        u[k] = k < layout.model_values() ? free_of(layout.parameter(k), theta[k]) : theta[k];
    }
    solver_result result;
    // Set before the first evaluation, so that a stop during it returns the starting values.
    result.theta = theta;
    try {
        vector f = problem.residuals(theta);
        double objective = f.squaredNorm();
        progress.objective = objective;
        double lambda = 1e-3;
        // Stands unless the loop ends earlier and overwrites it.
        result.reason = "the iteration limit of a round was reached";
        for (int iteration = 1; iteration <= layout.request().max_iterations; ++iteration) {
            held_survey::evaluation here = problem.evaluate(result.theta, true);
            f = here.f;
            matrix& j = here.j;
            // Chain rule: the derivatives by value become derivatives by u. The columns of the
            // time terms and delays need no factor, since these are their own variables.
            for (int k = 0; k < layout.model_values(); ++k)
                j.col(k) *= slope_of(layout.parameter(k), result.theta[k]);
            const matrix a = j.transpose() * j;
            const vector g = j.transpose() * f;
            bool accepted = false;
            double relative_change = 0.0, step_size = 0.0;
            while (!accepted) {
                matrix damped = a;
                // Damping in proportion to the diagonal makes the step independent of the units of
                // the unknowns. The floor keeps the matrix solvable when a column is zero, as for
                // a held value; its gradient is zero too, so its step is zero.
                for (int k = 0; k < n; ++k) damped(k, k) += lambda * std::max(a(k, k), 1e-12);
                const vector step = damped.ldlt().solve(-g);
                // The step's values brought back onto the constraints they cross.
                const std::vector<double> trial = layout.projected(to_theta(u + step));
                vector trial_u(n);
                for (int k = 0; k < n; ++k) {
                    // Recomputed from the projected values, because u + step no longer describes
                    // them once the projection has moved something.
                    trial_u[k] = k < layout.model_values() ? free_of(layout.parameter(k), trial[k]) : trial[k];
                }
                vector trial_f;
                double trial_objective = std::numeric_limits<double>::infinity();
                // A step that breaks a constraint, or to values no model can hold (a
                // velocity overflowing, say), is a step too long: shorter ones follow.
                if (layout.feasible(trial)) {
                    // A raykite_error leaves trial_objective infinite, so the step is rejected
                    // below and retried shorter. A stop is of another type and passes on to the
                    // outer handler.
                    try {
                        trial_f = problem.residuals(trial);
                        trial_objective = trial_f.squaredNorm();
                    } catch (const raykite_error&) {
                    }
                }
                // The finite test also turns away a result that is not a number.
                if (std::isfinite(trial_objective) && trial_objective < objective) {
                    relative_change = (objective - trial_objective) / std::max(objective, 1e-300);
                    step_size = step.norm() / (1.0 + u.norm());
                    u = trial_u;
                    f = trial_f;
                    objective = trial_objective;
                    result.theta = trial;
                    // Less damping after a success, for longer steps; more after a failure, for
                    // shorter ones. Starting from 1e-3, 25 rejections in a row carry lambda past
                    // 1e12 and end the search.
                    lambda = std::max(lambda / 3.0, 1e-9);
                    accepted = true;
                } else {
                    lambda *= 4.0;
                    if (lambda > 1e12) break;
                }
            }
            result.iterations = iteration;
            if (!accepted) {
                result.reason = "no step lowered the objective further";
                break;
            }
            // progress belongs to the caller, so this count runs on over the rounds, unlike
            // result.iterations.
            progress.iteration += 1;
            progress.objective = objective;
            progress.evaluations = problem.evaluations();
            if (control.progress) control.progress(progress);
            // Either test suffices. An objective going from 200 to 199.9999 has changed by 5e-7 of
            // itself and ends the iterations.
            if (relative_change < 1e-6 || step_size < 1e-8) {
                result.reason = "converged";
                break;
            }
        }
    } catch (const stop_requested&) {
        result.stopped = true;
        result.reason = "stopped by the user";
    }
    return result;
}

// Reports one model's slice of theta, beginning at first; the covariance must be in the order of
// theta and by value, not by u.
std::vector<fit_parameter_change> changes_of(const joint_layout& layout, int first,
                                             std::span<const double> theta,
                                             const matrix& covariance, double scale) {
    std::vector<fit_parameter_change> changes;
    for (int k = first; k < first + layout.per_model(); ++k) {
        const free_parameter& p = layout.parameter(k);
        fit_parameter_change c;
        c.layer = p.layer;
        c.kind = p.kind;
        c.start = p.start;
        c.end = theta[k];
        // Rounding can make a variance that should be zero slightly negative, and the root would
        // then not be a number.
        c.standard_error = std::sqrt(std::max(0.0, covariance(k, k)));
        c.scaled_standard_error = c.standard_error * scale;
        c.lower = p.lower;
        c.upper = p.upper;
        c.held = p.upper <= p.lower;
        // Within 0.1 % of a bound itself (a thickness of 1.5 m is not at a 1 m bound).
        c.at_bound = !c.held && (theta[k] - p.lower <= 1e-3 * std::max(std::fabs(p.lower), 1e-6) ||
                                 (std::isfinite(p.upper) &&
                                  p.upper - theta[k] <= 1e-3 * std::max(std::fabs(p.upper), 1e-6)));
        changes.push_back(c);
    }
    return changes;
}

}  // namespace

const char* joint_kind_name(joint_kind kind) {
    return kind == joint_kind::shared ? "shared" : "neighbours";
}

// Throws when there are no gathers or one has no matched pick at the start; a stop by the user is
// reported and not thrown.
joint_report fit_jointly(std::span<const survey_gather> gathers, const misfit_options& options,
                         const joint_request& request, const joint_control& control) {
    if (gathers.empty()) throw raykite_error("a joint fit needs at least one gather");
    const joint_layout layout(gathers, request);
    std::vector<double> theta = layout.start(gathers);

    joint_report report;
    report.kind = request.kind;
    report.time_terms = layout.time_terms();
    report.shot_delays = layout.refracted_only() && !layout.delays();
    report.parameter_count = layout.size();
    matched_state state = match(gathers, layout, theta, options);
    // A gather without matched picks would give the fit nothing to pull its model or time term by,
    // so it is refused before any solving.
    for (int g = 0; g < layout.gathers(); ++g) {
        if (state.matchings[g].matched == 0) {
            throw raykite_error("gather " + gathers[g].name + ": none of its " +
                                std::to_string(gathers[g].picks.size()) +
                                " picks lies on a branch of its starting model");
        }
        report.picks += gathers[g].picks.size();
    }
    // A copy, because state is replaced by later rounds while the report needs each gather's
    // matching from before the fit.
    const matched_state first = state;
    report.chi2_before = state.chi2;
    report.matched_before = state.matched;
    double objective = state.chi2 + layout.extras_sum(theta);
    report.objective_before = objective;

    joint_progress progress;
    progress.start_objective = objective;
    // At least one round runs, even when the request says 0.
    const int max_rounds = std::max(request.parameters.max_rounds, 1);
    for (int round = 1; round <= max_rounds; ++round) {
        progress.round = round;
        held_survey problem(gathers, layout, state.matchings, control.stop);
        const solver_result solved = solve(problem, layout, theta, control, progress);
        report.iterations += solved.iterations;
        report.evaluations += problem.evaluations();
        // The values as the models store them (single precision), time terms as solved.
        std::vector<double> stored = solved.theta;
        // Reads each value back out of the model built from theta, so that the objective tested
        // and the model reported belong to the same stored numbers.
        for (int k = 0; k < layout.model_values(); ++k) {
            const int g = layout.shared() ? 0 : k / layout.per_model();
            stored[k] = parameter_value(layout.model_of(g, solved.theta), layout.parameter(k));
        }
        const matched_state rematched = match(gathers, layout, stored, options);
        const double trial = rematched.chi2 + layout.extras_sum(stored);
        // The chi-square alone could fall by losing picks: one that contributed 9 and is no longer
        // covered lowers the sum by 9 without a better fit. A round that leaves more picks
        // uncovered is therefore rejected.
        const bool better = rematched.uncovered <= state.uncovered && trial < objective;
        if (better) {
            report.rounds = round;
            // Must be compared before state is overwritten. With the same branches a further round
            // would solve the same problem again.
            const bool settled = same_matching(rematched, state);
            theta = stored;
            state = rematched;
            objective = trial;
            report.stop_reason = solved.reason;
            if (settled && !solved.stopped) {
                report.stop_reason += "; the matching of the picks is settled";
                break;
            }
        } else if (!solved.stopped) {
            // theta, state and objective are untouched in this case, so the result of the last
            // good round, or the start, is what gets reported.
            report.stop_reason = round == 1 ? solved.reason + "; the fit found no better model"
                                            : "a further round of matching gained nothing";
            break;
        }
        if (solved.stopped) {
            report.stopped = true;
            report.stop_reason = "stopped by the user; the best model so far is kept";
            break;
        }
        // Reached only after an improved round whose matching differs from the one before it.
        if (round == max_rounds) {
            report.stop_reason += "; the matching still changed after the last of " +
                                  std::to_string(max_rounds) + " rounds";
        }
    }

    report.chi2_after = state.chi2;
    report.matched_after = state.matched;
    report.objective_after = objective;
    report.smoothness_after = layout.smoothness_sum(theta);
    // Converted to int before subtracting, so that fewer picks than unknowns give a negative
    // number and not a huge unsigned one.
    report.degrees_of_freedom = static_cast<int>(state.matched) - layout.size();

    // Built on the final matching, not on that of the last solve. No stop flag is passed: after a
    // stop by the user it would still be set, and evaluate would throw where nothing catches it.
    held_survey final_problem(gathers, layout, state.matchings, nullptr);
    const matrix j = final_problem.jacobian(theta);
    report.evaluations += final_problem.evaluations();
    // The damping and smoothness rows take part, so priors narrow the errors. The pseudo-inverse
    // also works when some unknown is undetermined; one with neither picks nor prior gets a
    // variance of 0, which here means no information and not certainty.
    const matrix covariance = (j.transpose() * j).completeOrthogonalDecomposition().pseudoInverse();
    std::string insensitive;
    for (int k = 0; k < layout.model_values(); ++k) {
        const std::string label = parameter_label(layout.parameter(k));
        // Looks at the pick rows only, because a prior makes the whole column nonzero. The search
        // keeps a label from being listed twice when several gathers' models share it.
        if (j.col(k).head(final_problem.pick_rows()).isZero(0.0) &&
            insensitive.find(label) == std::string::npos) {
            insensitive += (insensitive.empty() ? "" : ", ") + label;
        }
    }
    if (!insensitive.empty()) report.stop_reason += "; no matched pick depends on " + insensitive;
    const double dof = report.degrees_of_freedom;
    // Errors are only ever widened. A chi-square of 400 with 100 degrees of freedom gives a factor
    // of 2; one of 50 gives 1, as does a fit with no degrees of freedom left.
    const double scale = dof > 0 ? std::sqrt(std::max(1.0, report.chi2_after / dof)) : 1.0;
    if (layout.shared()) report.shared = changes_of(layout, 0, theta, covariance, scale);
    // The place in the list is the receiver number, so numbers no pick uses have an entry too.
    // Without delay times the list stays empty.
    for (int r = 0; r < layout.receivers(); ++r) {
        const int k = layout.receiver_offset(r);
        report.receiver_delays_s.push_back(theta[k]);
        report.receiver_delay_standard_errors_s.push_back(std::sqrt(std::max(0.0, covariance(k, k))));
    }
    for (int g = 0; g < layout.gathers(); ++g) {
        joint_gather_result r;
        r.name = gathers[g].name;
        // Built from the kept theta for each gather; in a shared fit these are the same values on
        // the same starting model.
        r.model = layout.model_of(g, theta);
        r.time_term_s = layout.time_term(g, theta);
        if (layout.time_terms()) {
            const int k = layout.time_offset(g);
            r.time_term_standard_error_s = std::sqrt(std::max(0.0, covariance(k, k)));
        }
        r.before = first.matchings[g];
        r.after = state.matchings[g];
        r.chi2_before = chi2_of(r.before);
        r.chi2_after = chi2_of(r.after);
        // Separate models report their values per gather; a shared one did so once above.
        if (!layout.shared()) {
            r.parameters = changes_of(layout, layout.model_offset(g), theta, covariance, scale);
        }
        report.gathers.push_back(std::move(r));
    }
    return report;
}

}  // namespace raykite
