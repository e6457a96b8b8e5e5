#include "fit/fit_layers.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <optional>
#include <random>

#include "analysis/branches.h"
#include "core/raykite_error.h"
#include "fit/bounded_solver.h"
#include "fit/fit_parameters.h"
#include "fit/held_matching.h"
#include "model/same_speed.h"

namespace raykite {
namespace {

using vector = Eigen::VectorXd;
using matrix = Eigen::MatrixXd;

// The misfit stores chi2 per pick: 1.2 over 50 matched picks is a total of 60.
double chi2_of(const misfit_result& r) {
    return r.overall.chi2_per_pick * static_cast<double>(r.matched);
}

// A parameter moving by its typical size changes no residual by this many uncertainties:
// nothing the picks see.
constexpr double insensitive_change = 1e-6;

fit_stop kind_of(solver_stop stop) {
    switch (stop) {
        case solver_stop::converged:
            return fit_stop::converged;
        case solver_stop::bound:
            return fit_stop::bound;
        case solver_stop::no_descent:
            return fit_stop::no_descent;
        case solver_stop::evaluations:
            return fit_stop::evaluations;
    }
    return fit_stop::converged;
}

class fit_run {
  public:
    fit_run(const fit_parameters& parameters, std::span<const table_pick> picks,
            const misfit_options& options, const fit_request& request)
        : parameters_(parameters), picks_(picks), options_(options), request_(request),
          constraints_(parameters.constraints) {
        lower_.resize(parameters.parameters.size());
        insensitive_.assign(parameters.parameters.size(), 0);
        upper_.resize(parameters.parameters.size());
        scale_.resize(parameters.parameters.size());
        for (std::size_t k = 0; k < lower_.size(); ++k) {
            lower_[k] = parameters.parameters[k].lower;
            upper_[k] = parameters.parameters[k].upper;
            scale_[k] = parameters.parameters[k].scale;
        }
    }

    int evaluations = 0;    // calls for residuals (the limits count these)
    int residual_sets = 0;  // sets of residuals computed, those of differences included
    std::map<std::string, int> rejected;

    // The picks matched to the model at p, as the misfit matches them.
    misfit_result match(std::span<const double> p) const {
        const analysis_model model = prepare_analysis_model(
            with_parameters(parameters_.start, parameters_.parameters, p), parameters_.geometry);
        return misfit_of_picks(model, picks_, options_);
    }

    // Where each pick that a matching leaves uncovered is held, so that it keeps its cost:
    // the branch it last lay on in a kept matching or, for a pick no matching has covered,
    // the candidate branch (those of its phase code, else every branch of the model) whose
    // time at the pick, on the tangent at the branch's end when it does not reach it, is
    // nearest the pick. A fit therefore never gains by moving a branch away from a pick.
    void remember(std::span<const double> p, const misfit_result& matching) {
        last_.resize(picks_.size());
        // Built only for a pick no matching has covered yet, which is rare.
        std::optional<analysis_model> model;
        std::vector<branch_id> every;
        for (std::size_t j = 0; j < picks_.size(); ++j) {
            const pick_residual& r = matching.residuals[j];
            if (r.branch) {
                last_[j] = held_pick{r.pick, *r.branch, r.p_s_per_km};
                continue;
            }
            if (last_[j]) continue;
            if (!model) {
                model = prepare_analysis_model(
                    with_parameters(parameters_.start, parameters_.parameters, p), parameters_.geometry);
                for (const branch& b : branches_of(*model)) every.push_back(b.id);
            }
            const auto mapped = options_.phase_map.find(picks_[j].code);
            const std::vector<branch_id>& candidates =
                !options_.first_arrivals && mapped != options_.phase_map.end() ? mapped->second : every;
            double nearest = std::numeric_limits<double>::infinity();
            for (const branch_id id : candidates) {
                const std::optional<timed_pick> t = time_with_derivatives(*model, id, picks_[j].x_km, 0.0);
                if (!t || !(std::fabs(picks_[j].t_s - t->t_s) < nearest)) continue;
                nearest = std::fabs(picks_[j].t_s - t->t_s);
                last_[j] = held_pick{picks_[j], id, t->p_s_per_km};
            }
        }
    }

    // Every pick with a branch to be held on: `primary`'s where it has one, else
    // `fallback`'s, else where it was last (see remember).
    std::vector<held_pick> held_over(const misfit_result& primary, const misfit_result& fallback) const {
        std::vector<held_pick> held;
        for (std::size_t j = 0; j < primary.residuals.size(); ++j) {
            const pick_residual& a = primary.residuals[j];
            const pick_residual& b = fallback.residuals[j];
            if (a.branch) {
                held.push_back({a.pick, *a.branch, a.p_s_per_km});
            } else if (b.branch) {
                held.push_back({b.pick, *b.branch, b.p_s_per_km});
            } else if (j < last_.size() && last_[j]) {
                held.push_back(*last_[j]);
            }
        }
        return held;
    }

    std::vector<held_pick> held_of(const misfit_result& matching) const {
        return held_over(matching, matching);
    }

    // The chi2 the picks `matching` leaves uncovered add at p, held as remember says.
    double uncovered_chi2(std::span<const double> p, const misfit_result& matching) {
        std::vector<held_pick> uncovered;
        for (std::size_t j = 0; j < matching.residuals.size(); ++j) {
            if (!matching.residuals[j].branch && j < last_.size() && last_[j]) uncovered.push_back(*last_[j]);
        }
        if (uncovered.empty()) return 0.0;
        return evaluate_held(parameters_, uncovered, p, false).residuals.squaredNorm();
    }

    // The distance from the start in units of the prior: start 5.0, prior 0.5 and value 5.25 give
    // 0.5. A prior of zero or less means no damping, but the row stays, so there is one per
    // parameter.
    vector damping(std::span<const double> p) const {
        vector d(static_cast<int>(p.size()));
        for (std::size_t k = 0; k < p.size(); ++k) {
            const free_parameter& par = parameters_.parameters[k];
            d[static_cast<int>(k)] = par.prior > 0.0 ? (p[k] - par.start) / par.prior : 0.0;
        }
        return d;
    }

    // The pick rows come first and the damping rows after them. The solver's robust_rows and each
    // head(n) or tail(m) taken from the result rely on this order.
    residual_evaluation evaluate(const std::vector<held_pick>& held, std::span<const double> p,
                                 bool jacobian) {
        // Counted before the work, so an evaluation that throws still uses up budget.
        ++evaluations;
        // Central differences evaluate the residuals twice more per parameter.
        residual_sets += jacobian && request_.finite_differences ? 1 + 2 * static_cast<int>(p.size()) : 1;
        const held_evaluation e =
            evaluate_held(parameters_, held, p, jacobian, request_.finite_differences);
        const int n = static_cast<int>(e.residuals.size());
        const int m = static_cast<int>(p.size());
        residual_evaluation out;
        out.residuals.resize(n + m);
        out.residuals.head(n) = e.residuals;
        out.residuals.tail(m) = damping(p);
        if (jacobian) {
            out.jacobian = matrix::Zero(n + m, m);
            out.jacobian.topRows(n) = e.jacobian;
            for (int k = 0; k < m; ++k) {
                const double prior = parameters_.parameters[static_cast<std::size_t>(k)].prior;
                // The derivative of (p - start) / prior; it depends on this one parameter alone.
                if (prior > 0.0) out.jacobian(n + k, k) = 1.0 / prior;
            }
        }
        return out;
    }

    // The value includes the damping rows and grows with the number of held picks, so two
    // objectives compare fairly only over the same picks.
    double objective(const std::vector<held_pick>& held, std::span<const double> p) {
        const residual_evaluation e = evaluate(held, p, false);
        return robust_objective(e.residuals, static_cast<int>(held.size()), request_.loss,
                                request_.loss_scale);
    }

    // Holds the parameters no matched pick depends on at p.
    void hold_insensitive(std::span<const double> p, const misfit_result& matching) {
        const std::vector<double> change = sensitivities(p, matching);
        for (std::size_t k = 0; k < lower_.size(); ++k) {
            // A parameter whose bounds were equal from the beginning is not marked, so
            // release_sensitive will not open it later.
            if (lower_[k] == upper_[k] || change[k] > insensitive_change) continue;
            // Equal bounds are how the solver recognises a held parameter.
            lower_[k] = upper_[k] = p[k];
            insensitive_[k] = 1;
        }
    }

    // Releases the held parameters that matched picks now depend on; true when one was.
    bool release_sensitive(std::span<const double> p, const misfit_result& matching) {
        // Without a held parameter there is nothing to release, and the Jacobian evaluation is
        // spared.
        if (std::find(insensitive_.begin(), insensitive_.end(), 1) == insensitive_.end())
            return false;
        const std::vector<double> change = sensitivities(p, matching);
        bool released = false;
        for (std::size_t k = 0; k < lower_.size(); ++k) {
            if (!insensitive_[k] || !(change[k] > insensitive_change)) continue;
            lower_[k] = parameters_.parameters[k].lower;
            upper_[k] = parameters_.parameters[k].upper;
            insensitive_[k] = 0;
            released = true;
        }
        return released;
    }

    // Releases every velocity held for want of picks, so that a restart also moves them (a
    // mantle velocity no pick saw from the start may make the branch that picks then see);
    // with `thicknesses` the held thicknesses too.
    void release_insensitive(bool thicknesses = true) {
        for (std::size_t k = 0; k < lower_.size(); ++k) {
            if (!insensitive_[k]) continue;
            if (!thicknesses && parameters_.parameters[k].kind == fit_parameter_kind::dz) continue;
            lower_[k] = parameters_.parameters[k].lower;
            upper_[k] = parameters_.parameters[k].upper;
            insensitive_[k] = 0;
        }
    }

    // Which values are held for want of picks, and holding exactly those again.
    const std::vector<char>& insensitive() const { return insensitive_; }
    void hold_as(std::vector<char> insensitive, std::span<const double> p) {
        release_insensitive();
        for (std::size_t k = 0; k < lower_.size(); ++k) {
            if (!insensitive[k]) continue;
            lower_[k] = upper_[k] = p[k];
            insensitive_[k] = 1;
        }
    }

    // Names only those held for want of sensitivity, not those fixed by equal bounds from the
    // start.
    std::vector<std::string> held_names() const {
        std::vector<std::string> names;
        for (std::size_t k = 0; k < insensitive_.size(); ++k)
            if (insensitive_[k]) names.push_back(parameter_label(parameters_.parameters[k].key()));
        return names;
    }

    struct outcome {
        std::vector<double> p;
        double objective = 0.0;
        misfit_result matching;
        std::vector<held_pick> held;  // every pick with its branch, uncovered ones included
        int rounds = 0;
        std::string stop;
        fit_stop kind = fit_stop::converged;
        bool settled = false;
    };

    // The rounds from p, within `budget` evaluations of the residuals.
    outcome run(std::vector<double> p, misfit_result matching, int budget) {
        const int limit = evaluations + budget;
        outcome out;
        remember(p, matching);
        std::vector<held_pick> held = held_of(matching);
        double current = objective(held, p);
        double previous_objective = current;
        for (int round = 1; round <= std::max(request_.max_rounds, 1); ++round) {
            bounded_problem problem;
            problem.evaluate = [&](std::span<const double> q, bool jacobian) {
                return evaluate(held, q, jacobian);
            };
            problem.robust_rows = static_cast<int>(held.size());
            problem.lower = lower_;
            problem.upper = upper_;
            problem.scale = scale_;
            problem.constraints = constraints_;
            problem.loss = request_.loss;
            problem.loss_scale = request_.loss_scale;
            problem.max_evaluations = std::max(limit - evaluations, 2);
            const bounded_result solved = minimise_bounded(problem, p);
            std::string stop = stop_text(solved.stop);
            out.kind = kind_of(solved.stop);
            if (solved.stop == solver_stop::evaluations) {
                out.stop = stop;
                if (solved.objective < current) {
                    p = solved.p;
                    matching = match(p);
                    remember(p, matching);
                }
                break;
            }
            // The new model with its own matching against the old with its own, over the
            // same picks; halfway back when it is not better.
            bool kept = false;
            std::vector<double> trial = solved.p;
            for (int halving = 0; halving < 6 && !kept; ++halving) {
                const misfit_result rematched = match(trial);
                const double before = objective(held_over(matching, rematched), p);
                const double after = objective(held_over(rematched, matching), trial);
                if (after < before || (after == before && trial == p)) {
                    const bool same = std::equal(
                        rematched.residuals.begin(), rematched.residuals.end(),
                        matching.residuals.begin(),
                        [](const pick_residual& a, const pick_residual& b) {
                            return a.branch == b.branch;
                        });
                    const bool moved = trial != p;
                    p = trial;
                    matching = rematched;
                    remember(p, matching);
                    held = held_of(matching);
                    current = objective(held, p);
                    if (moved) out.rounds = round;
                    kept = true;
                    out.settled = same;
                    out.stop = stop;
                    if (same) out.stop += "; the matching of the picks is settled";
                } else {
                    for (std::size_t k = 0; k < trial.size(); ++k) trial[k] = 0.5 * (trial[k] + p[k]);
                }
            }
            if (!kept) {
                ++rejected["the re-matched picks fitted worse all along the round's step"];
                out.stop = stop + "; matching changed: re-matching the picks undid the round";
                out.kind = fit_stop::matching_changed;
                break;
            }
            if (kept && release_sensitive(p, matching)) {
                // Picks now see a value held so far: it moves from here on.
                out.settled = false;
                previous_objective = std::numeric_limits<double>::infinity();
                continue;
            }
            if (out.settled) break;
            // A round that gains less than this in chi2 tells nothing the uncertainties could.
            if (kept && previous_objective - current <= 0.05) {
                out.stop += "; the matching of some picks still changes, gaining under 0.05 in chi2";
                out.settled = true;
                break;
            }
            previous_objective = current;
            if (solved.stop == solver_stop::no_descent && solved.steps == 0) {
                ++rejected["no step of the solver lowered the objective"];
                out.stop = stop;
                break;
            }
            if (round == request_.max_rounds) {
                out.stop += "; matching changed: still after the last of " +
                            std::to_string(request_.max_rounds) + " rounds";
                out.kind = fit_stop::matching_changed;
            }
        }
        out.p = p;
        out.matching = matching;
        out.held = held_of(matching);
        out.objective = objective(out.held, p);
        return out;
    }

    // A start perturbed by 1-3 % in velocity and up to 5 % in thickness that keeps the
    // bounds and constraints; the unperturbed values when none is found.
    std::vector<double> perturbed(const std::vector<double>& p, std::mt19937& random) const {
        std::uniform_real_distribution<double> size(0.01, 0.03);
        std::uniform_real_distribution<double> thickness(-0.05, 0.05);
        std::bernoulli_distribution sign(0.5);
        for (int attempt = 0; attempt < 50; ++attempt) {
            std::vector<double> q = p;
            for (std::size_t k = 0; k < q.size(); ++k) {
                if (lower_[k] == upper_[k]) continue;
                const bool dz = parameters_.parameters[k].kind == fit_parameter_kind::dz;
                const double f = dz ? thickness(random) : (sign(random) ? 1.0 : -1.0) * size(random);
                q[k] = std::clamp(p[k] * (1.0 + f), lower_[k], upper_[k]);
            }
            if (keeps_constraints(q)) return q;
        }
        return p;
    }

    // A start drawn from the fit's covariance at p, `size` standard errors on average, each
    // value moved by at most 10 % (velocities) or 25 % (thicknesses), within the bounds and
    // constraints; p itself when no draw keeps them. The directions the picks hardly see
    // move farthest: along them a wrong minimum fits about as well as the right one.
    std::vector<double> covariance_draw(const std::vector<double>& p, const std::vector<held_pick>& held,
                                        std::mt19937& random, double size) {
        const residual_evaluation e = evaluate(held, p, true);
        std::vector<int> free;
        for (std::size_t k = 0; k < p.size(); ++k)
            if (lower_[k] != upper_[k]) free.push_back(static_cast<int>(k));
        const int f = static_cast<int>(free.size());
        matrix jf(e.jacobian.rows(), f);
        for (int a = 0; a < f; ++a) jf.col(a) = e.jacobian.col(free[static_cast<std::size_t>(a)]);
        const Eigen::SelfAdjointEigenSolver<matrix> curvature(jf.transpose() * jf);
        std::normal_distribution<double> normal(0.0, 1.0);
        for (int attempt = 0; attempt < 50; ++attempt) {
            vector z(f);
            for (int a = 0; a < f; ++a)
                z[a] = normal(random) * size / std::sqrt(std::max(curvature.eigenvalues()[a], 1e-12));
            const vector d = curvature.eigenvectors() * z;
            std::vector<double> q = p;
            for (int a = 0; a < f; ++a) {
                const std::size_t k = static_cast<std::size_t>(free[static_cast<std::size_t>(a)]);
                const bool dz = parameters_.parameters[k].kind == fit_parameter_kind::dz;
                const double most = (dz ? 0.25 : 0.10) * std::fabs(p[k]);
                q[k] = std::clamp(p[k] + std::clamp(d[a], -most, most), lower_[k], upper_[k]);
            }
            if (keeps_constraints(q)) return q;
        }
        return p;
    }

    bool keeps_constraints(std::span<const double> q) const {
        return raykite::keeps_constraints(constraints_, q);
    }

    // How many uncertainties a change of its typical size in each parameter moves the
    // residual that moves most.
    std::vector<double> sensitivities(std::span<const double> p, const misfit_result& matching) {
        const std::vector<held_pick> held = held_of(matching);
        const residual_evaluation e = evaluate(held, p, true);
        const int n = static_cast<int>(held.size());
        std::vector<double> change(lower_.size(), 0.0);
        for (std::size_t k = 0; k < lower_.size(); ++k) {
            change[k] = n == 0 ? 0.0
                               : e.jacobian.col(static_cast<int>(k)).head(n).cwiseAbs().maxCoeff() *
                                     scale_[k];
        }
        return change;
    }

    const std::vector<double>& lower() const { return lower_; }
    const std::vector<double>& upper() const { return upper_; }
    const std::vector<linear_constraint>& constraints() const { return constraints_; }
    void set_constraints(std::vector<linear_constraint> constraints) {
        constraints_ = std::move(constraints);
    }

  private:
    std::vector<branch> branches_of(const analysis_model& model) const {
        double max_km = 0.0;
        for (const table_pick& pick : picks_) max_km = std::max(max_km, std::fabs(pick.x_km));
        return complete_branches(model, {0.0, max_km});
    }

    const fit_parameters& parameters_;
    std::span<const table_pick> picks_;
    const misfit_options& options_;
    const fit_request& request_;
    std::vector<double> lower_;
    std::vector<double> upper_;
    std::vector<double> scale_;
    std::vector<std::optional<held_pick>> last_;  // per pick, see remember
    std::vector<char> insensitive_;  // held because no matched pick depended on it
    std::vector<linear_constraint> constraints_;  // the request's, or those of a start without inversions
};

// The fit stopped short of a minimum: no descent, the evaluation limit, or a matching of
// picks that still changed.
bool stalled(fit_stop stop) { return stop != fit_stop::converged && stop != fit_stop::bound; }

// Nothing lies below the last layer, so its thickness only says how far its turning rays
// reach: thinner, it would leave the picks beyond them uncovered (costing no more than their
// end tangent) rather than fit them. It may grow to reach picks; a bound a user sets on it
// replaces this.
void keep_the_base(fit_parameters& parameters, int layers, const fit_request& request) {
    const parameter_key base{layers, fit_parameter_kind::dz};
    if (std::any_of(request.limits.begin(), request.limits.end(),
                    [&](const parameter_limit& limit) { return limit.key == base; }))
        return;
    for (free_parameter& p : parameters.parameters)
        if (p.key() == base && p.lower < p.upper) p.lower = std::max(p.lower, p.start);
}

// A start that differs from p in the velocity inversions across interfaces (the velocity
// slowing from the base of one layer to the top of the next), with the constraints that keep
// those interfaces without one.
struct alternative_start {
    std::vector<double> p;
    std::vector<linear_constraint> constraints;
    std::vector<int> interfaces;  // the layers whose base had an inversion
};

// The start p without the inversions across interfaces it has (which the default order rule
// leaves free) where the fit moves a velocity of the interface: the two velocities swapped,
// else the one that moves mirrored across the other, else set equal to it, whichever first
// keeps the bounds and constraints. A start off the right values makes such inversions, and
// the fit cannot leave one: the branches of the layers below change at the interface.
// nullopt when p has no such inversion.
std::optional<alternative_start> without_inversions(const fit_parameters& parameters,
                                                    std::span<const double> p,
                                                    std::span<const double> lower,
                                                    std::span<const double> upper) {
    auto velocity_index = [&](int layer, bool top) {
        for (std::size_t k = 0; k < parameters.parameters.size(); ++k) {
            const free_parameter& par = parameters.parameters[k];
            if (par.layer != layer || lower[k] == upper[k]) continue;
            if (par.kind == fit_parameter_kind::v || (top && par.kind == fit_parameter_kind::vt) ||
                (!top && par.kind == fit_parameter_kind::vb))
                return static_cast<int>(k);
        }
        return -1;
    };
    auto admissible = [&](const std::vector<double>& q) {
        for (std::size_t k = 0; k < q.size(); ++k)
            if (!(q[k] >= lower[k] && q[k] <= upper[k])) return false;
        return keeps_constraints(parameters.constraints, q);
    };
    const layer_values values = with_parameters(parameters.start, parameters.parameters, p);
    alternative_start out{std::vector<double>(p.begin(), p.end()), parameters.constraints, {}};
    bool changed = false;
    for (int i = 1; i < values.layers(); ++i) {
        const double base = values.vb_kmps[static_cast<std::size_t>(i - 1)];
        const double top = values.vt_kmps[static_cast<std::size_t>(i)];
        if (!(top < base - same_speed_kmps)) continue;
        const int above = velocity_index(i, false);
        const int below = velocity_index(i + 1, true);
        if ((above < 0 && below < 0) || (above >= 0 && above == below)) continue;
        std::vector<std::vector<double>> tries;
        auto with = [&](std::initializer_list<std::pair<int, double>> values_at) {
            std::vector<double> q = out.p;
            for (const auto& [index, value] : values_at) q[static_cast<std::size_t>(index)] = value;
            tries.push_back(std::move(q));
        };
        if (above >= 0 && below >= 0) with({{above, top}, {below, base}});
        if (below >= 0) {
            with({{below, base + (base - top)}});
            with({{below, base}});
        }
        if (above >= 0) {
            with({{above, top - (base - top)}});
            with({{above, top}});
        }
        const auto found = std::find_if(tries.begin(), tries.end(), admissible);
        if (found == tries.end()) continue;
        out.p = *found;
        changed = true;
        linear_constraint c;
        c.what = "vt of layer " + std::to_string(i + 1) + " >= vb of layer " + std::to_string(i);
        if (below >= 0) c.terms.push_back({below, 1.0});
        else c.bound -= top;
        if (above >= 0) c.terms.push_back({above, -1.0});
        else c.bound += base;
        out.constraints.push_back(c);
        out.interfaces.push_back(i);
    }
    if (!changed) return std::nullopt;
    return out;
}

}  // namespace

fit_report fit_layers(const layer_model& model, shot_geometry geometry,
                      std::span<const table_pick> picks, const misfit_options& options,
                      const fit_request& request) {
    fit_parameters parameters = choose_parameters(model, geometry, request);
    keep_the_base(parameters, model.nl, request);
    fit_report report;
    report.start_model = model;
    report.before = misfit_of_model(model, geometry, picks, options);
    if (report.before.matched == 0) {
        throw raykite_error("fit: no pick lies on a branch of the starting model (" +
                            std::to_string(picks.size()) + " picks)");
    }
    report.chi2_before = chi2_of(report.before);

    fit_run run(parameters, picks, options, request);
    std::vector<double> start(parameters.parameters.size());
    for (std::size_t k = 0; k < start.size(); ++k) start[k] = parameters.parameters[k].start;
    const misfit_result first_matching = run.match(start);
    run.remember(start, first_matching);
    report.uncovered_chi2_before = run.uncovered_chi2(start, first_matching);
    run.hold_insensitive(start, first_matching);
    fit_run::outcome best = run.run(start, first_matching, request.max_evaluations);
    const int m = static_cast<int>(start.size());
    // Only a joint fit of several layers has wrong minima worth a second start; a fit of one
    // layer ends poor whenever the others are off.
    const bool joint = m > 3;
    std::vector<char> best_held = run.insensitive();
    std::vector<linear_constraint> best_constraints = run.constraints();
    std::string dropped_inversions;
    if (const auto other = joint ? without_inversions(parameters, start, run.lower(), run.upper())
                                 : std::nullopt) {
        // The start's inversions are a guess like its values: the fit is also tried without
        // them, and keeps the better.
        run.release_insensitive();
        run.set_constraints(other->constraints);
        const misfit_result other_matching = run.match(other->p);
        run.remember(other->p, other_matching);
        run.hold_insensitive(other->p, other_matching);
        fit_run::outcome again = run.run(other->p, other_matching, request.max_evaluations);
        if (stalled(again.kind)) {
            // Stuck on its way (a matching that re-matching undid): once more from a draw
            // around where it stopped, before the two are compared.
            std::mt19937 draws(request.restart_seed + 1);
            std::vector<double> q = run.covariance_draw(again.p, again.held, draws, 2.0);
            const misfit_result q_matching = run.match(q);
            fit_run::outcome further = run.run(q, q_matching, request.max_evaluations);
            if (further.objective < again.objective) again = std::move(further);
        }
        if (again.objective < best.objective) {
            best = std::move(again);
            best_held = run.insensitive();
            best_constraints = run.constraints();
            for (const int i : other->interfaces)
                dropped_inversions += (dropped_inversions.empty() ? "" : ", ") + std::to_string(i);
        }
        run.set_constraints(best_constraints);
        run.hold_as(best_held, best.p);
    }
    // A restart may take half as much again as the first runs took.
    const int restart_budget = std::max(750, 3 * run.evaluations / 2);
    std::mt19937 random(request.restart_seed);
    // A minimum whose chi2 lies three standard deviations of the chi2 distribution above
    // its degrees of freedom, when the uncertainties are right, is a wrong one.
    auto poor = [&](const fit_run::outcome& o) {
        const double dof = std::max<double>(1.0, double(o.matching.matched) - m);
        return o.objective > dof + 3.0 * std::sqrt(2.0 * dof);
    };
    // A joint fit always tries a few far starts: its wrong minima may fit about as well as
    // the right one, so that chi2 alone cannot tell them. From a poor minimum they go on
    // while it stays poor and the last one gained. A fit of one layer restarts near its
    // stall until one ends well.
    constexpr int joint_restarts = 4;
    bool gained = false;
    for (int k = 0; k < request.restarts; ++k) {
        const bool far = joint && (k < joint_restarts || (poor(best) && gained));
        if (!far && (joint || !stalled(best.kind))) break;
        ++report.restarts;
        if (far) run.release_insensitive(false);
        // Far: a draw from the covariance at the best minimum, two standard errors.
        std::vector<double> q =
            far ? run.covariance_draw(best.p, best.held, random, 2.0) : run.perturbed(best.p, random);
        misfit_result q_matching = run.match(q);
        if (far) {
            // What the perturbed start's picks do not see is held at its start, unless that
            // breaks a constraint with a value that moved (then where the draw put it).
            run.hold_insensitive(q, q_matching);
            std::vector<double> at_start = q;
            for (std::size_t i = 0; i < q.size(); ++i)
                if (run.insensitive()[i]) at_start[i] = parameters.parameters[i].start;
            if (run.keeps_constraints(at_start)) q = at_start;
            run.hold_as(run.insensitive(), q);
            q_matching = run.match(q);
        }
        fit_run::outcome again = run.run(q, q_matching, restart_budget);
        gained = again.objective < best.objective;
        if (gained) {
            best = std::move(again);
            best_held = run.insensitive();
            report.restart_won = true;
        }
    }
    run.hold_as(best_held, best.p);
    if (joint && stalled(best.kind)) {
        // The best run stopped short (a restart's share of evaluations, a matching still
        // changing): it goes on from where it stopped.
        fit_run::outcome polished = run.run(best.p, best.matching, request.max_evaluations);
        if (polished.objective <= best.objective) {
            polished.rounds += best.rounds;
            best = std::move(polished);
            best_held = run.insensitive();
        }
        run.hold_as(best_held, best.p);
    }

    const layer_values fitted = with_parameters(parameters.start, parameters.parameters, best.p);
    report.model = stored_model(model, fitted);
    report.after = misfit_of_model(report.model, geometry, picks, options);
    report.chi2_after = chi2_of(report.after);
    report.uncovered_chi2_after = run.uncovered_chi2(best.p, best.matching);
    report.rounds = best.rounds;
    report.rejected_rounds = run.rejected;
    report.stop = best.kind;
    report.stop_reason = best.stop;
    report.held = run.held_names();
    if (!report.held.empty()) {
        std::string names;
        for (const std::string& n : report.held) names += (names.empty() ? "" : ", ") + n;
        report.stop_reason += "; held at the start, no matched pick depends on " + names;
    }
    if (!dropped_inversions.empty()) {
        report.stop_reason += "; fitted without the start's velocity decrease below layer " +
                              dropped_inversions + " (better so; none allowed there)";
    }

    // Covariance, correlations and resolution at the fit, with its matching and weights.
    const std::vector<held_pick>& held = best.held;
    const residual_evaluation e = run.evaluate(held, best.p, true);
    report.evaluations = run.residual_sets;
    const int n = static_cast<int>(held.size());
    vector w(n);
    for (int j = 0; j < n; ++j) {
        const double r = e.residuals[j];
        const double k = request.loss_scale;
        w[j] = request.loss == fit_loss::huber    ? (std::fabs(r) <= k ? 1.0 : k / std::fabs(r))
               : request.loss == fit_loss::cauchy ? 1.0 / (1.0 + (r / k) * (r / k))
                                                  : 1.0;
    }
    std::vector<int> free_index;
    for (int k = 0; k < m; ++k)
        if (run.lower()[static_cast<std::size_t>(k)] != run.upper()[static_cast<std::size_t>(k)])
            free_index.push_back(k);
    const int f = static_cast<int>(free_index.size());
    matrix jf(n, f);
    matrix prior = matrix::Zero(f, f);
    for (int a = 0; a < f; ++a) {
        jf.col(a) = e.jacobian.col(free_index[static_cast<std::size_t>(a)]).head(n);
        const double pr = parameters.parameters[static_cast<std::size_t>(free_index[static_cast<std::size_t>(a)])].prior;
        if (pr > 0.0) prior(a, a) = 1.0 / (pr * pr);
    }
    const matrix data = jf.transpose() * w.asDiagonal() * jf;
    const matrix covariance = (data + prior).completeOrthogonalDecomposition().pseudoInverse();
    const matrix resolution = covariance * data;
    report.damping_after = e.residuals.tail(m).squaredNorm();
    report.degrees_of_freedom = static_cast<int>(report.after.matched) - f;
    const double dof = report.degrees_of_freedom;
    const double scale = dof > 0 ? std::sqrt(std::max(1.0, report.chi2_after / dof)) : 1.0;
    std::vector<double> se(static_cast<std::size_t>(m), 0.0);
    for (int a = 0; a < f; ++a) se[static_cast<std::size_t>(free_index[static_cast<std::size_t>(a)])] = std::sqrt(std::max(0.0, covariance(a, a)));
    report.correlation.assign(static_cast<std::size_t>(m), std::vector<double>(static_cast<std::size_t>(m), 0.0));
    for (int a = 0; a < f; ++a) {
        for (int b = 0; b < f; ++b) {
            const double d = std::sqrt(covariance(a, a) * covariance(b, b));
            report.correlation[static_cast<std::size_t>(free_index[static_cast<std::size_t>(a)])]
                              [static_cast<std::size_t>(free_index[static_cast<std::size_t>(b)])] =
                d > 0.0 ? covariance(a, b) / d : 0.0;
        }
    }
    for (int k = 0; k < m; ++k) {
        const std::size_t ks = static_cast<std::size_t>(k);
        const free_parameter& par = parameters.parameters[ks];
        fit_parameter_change change;
        change.layer = par.layer;
        change.kind = par.kind;
        change.start = par.start;
        change.end = parameter_value(report.model, par);
        change.standard_error = se[ks];
        change.scaled_standard_error = se[ks] * scale;
        change.lower = par.lower;
        change.upper = par.upper;
        const auto it = std::find(free_index.begin(), free_index.end(), k);
        change.held = it == free_index.end();
        if (it != free_index.end()) {
            const int a = static_cast<int>(it - free_index.begin());
            change.resolution = resolution(a, a);
            const double tolerance = 1e-9 * std::max(std::fabs(best.p[ks]), par.scale);
            change.at_bound = best.p[ks] - par.lower <= tolerance || par.upper - best.p[ks] <= tolerance;
            for (const linear_constraint& c : run.constraints()) {
                const bool involved = std::any_of(c.terms.begin(), c.terms.end(),
                                                  [k](const auto& t) { return t.first == k; });
                if (involved && slack(c, best.p) <= tolerance) change.at_bound = true;
            }
        }
        report.parameters.push_back(change);
    }
    // Values the picks stopped depending on during the fit: the damping alone kept them.
    std::string unseen;
    for (int a = 0; a < f; ++a) {
        if (jf.col(a).cwiseAbs().maxCoeff() *
                parameters.parameters[static_cast<std::size_t>(free_index[static_cast<std::size_t>(a)])].scale >
            insensitive_change)
            continue;
        unseen += (unseen.empty() ? "" : ", ") +
                  parameter_label(parameters.parameters[static_cast<std::size_t>(free_index[static_cast<std::size_t>(a)])].key());
    }
    if (!unseen.empty()) {
        report.stop_reason +=
            "; at the fitted model no matched pick depends on " + unseen + " (kept by the damping)";
    }

    if (request.map_pair) {
        auto index_of = [&](parameter_key key) {
            for (int a = 0; a < f; ++a) {
                const free_parameter& par = parameters.parameters[static_cast<std::size_t>(free_index[static_cast<std::size_t>(a)])];
                const bool speed = key.kind != fit_parameter_kind::dz && par.kind == fit_parameter_kind::v;
                if (par.key() == key || (speed && par.layer == key.layer)) return free_index[static_cast<std::size_t>(a)];
            }
            throw raykite_error("fit map: " + parameter_label(key) + " is not a fitted value");
        };
        const int ix = index_of(request.map_pair->first);
        const int iy = index_of(request.map_pair->second);
        if (ix == iy) throw raykite_error("fit map: the pair names one value twice");
        chi2_map map;
        map.x = parameters.parameters[static_cast<std::size_t>(ix)].key();
        map.y = parameters.parameters[static_cast<std::size_t>(iy)].key();
        const int points = request.map_points;
        auto axis = [&](int k) {
            const std::size_t ks = static_cast<std::size_t>(k);
            const double half = 3.0 * std::max(report.parameters[ks].scaled_standard_error, 1e-9);
            const double lo = std::max(best.p[ks] - half, run.lower()[ks]);
            const double hi = std::min(best.p[ks] + half, run.upper()[ks]);
            std::vector<double> values;
            for (int i = 0; i < points; ++i) values.push_back(lo + (hi - lo) * i / (points - 1));
            return values;
        };
        map.x_values = axis(ix);
        map.y_values = axis(iy);
        const double base = run.objective(held, best.p);
        for (double y : map.y_values) {
            std::vector<double> row;
            for (double x : map.x_values) {
                std::vector<double> q = best.p;
                q[static_cast<std::size_t>(ix)] = x;
                q[static_cast<std::size_t>(iy)] = y;
                double value = std::numeric_limits<double>::infinity();
                try {
                    value = run.objective(held, q) - base;
                } catch (const raykite_error&) {
                }
                row.push_back(value);
            }
            map.delta_chi2.push_back(std::move(row));
        }
        report.map = std::move(map);
        report.evaluations = run.residual_sets;
    }
    return report;
}

}  // namespace raykite
