#include "fit/fit_layers.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <unsupported/Eigen/NonLinearOptimization>

#include "core/raykite_error.h"
#include "fit/fit_parameters.h"
#include "fit/held_matching.h"

namespace raykite {
namespace {

using vector = Eigen::VectorXd;
using matrix = Eigen::MatrixXd;

double chi2_of(const misfit_result& r) {
    return r.overall.chi2_per_pick * static_cast<double>(r.matched);
}

// The problem of one round: held picks, damping, and the change of variables that keeps
// the bounds.
class held_problem {
  public:
    held_problem(const layer_model& base, shot_geometry geometry,
                 std::vector<free_parameter> parameters, std::vector<held_pick> picks)
        : base_(base),
          geometry_(geometry),
          parameters_(std::move(parameters)),
          picks_(std::move(picks)) {}

    int inputs() const { return static_cast<int>(parameters_.size()); }
    int values() const { return static_cast<int>(picks_.size() + parameters_.size()); }
    int evaluations() const { return evaluations_; }

    vector to_solver(std::span<const double> p) const {
        vector u(inputs());
        for (int k = 0; k < inputs(); ++k) u[k] = std::log(p[k] - parameters_[k].lower);
        return u;
    }
    std::vector<double> from_solver(const vector& u) const {
        std::vector<double> p(parameters_.size());
        for (int k = 0; k < inputs(); ++k) p[k] = parameters_[k].lower + std::exp(u[k]);
        return p;
    }

    // Residuals in uncertainties, then the damping terms, at physical values p.
    vector residuals(std::span<const double> p) const {
        ++evaluations_;
        const std::vector<double> picks =
            held_residuals(with_parameters(base_, parameters_, p), geometry_, picks_);
        vector f(values());
        for (std::size_t k = 0; k < picks.size(); ++k) f[static_cast<int>(k)] = picks[k];
        for (int k = 0; k < inputs(); ++k) f[static_cast<int>(picks.size()) + k] = damping(k, p[k]);
        return f;
    }

    // d residuals / d p by central differences.
    matrix jacobian(std::span<const double> p) const {
        matrix j(values(), inputs());
        std::vector<double> q(p.begin(), p.end());
        for (int k = 0; k < inputs(); ++k) {
            const free_parameter& par = parameters_[k];
            double h = 1e-3 * std::max(std::fabs(p[k]), par.scale);
            h = std::min(h, 0.5 * (p[k] - par.lower));
            q[k] = p[k] + h;
            const vector up = residuals(q);
            q[k] = p[k] - h;
            const vector down = residuals(q);
            q[k] = p[k];
            j.col(k) = (up - down) / (2.0 * h);
        }
        return j;
    }

    double damping(int k, double value) const {
        const free_parameter& par = parameters_[k];
        return par.prior > 0.0 ? (value - par.start) / par.prior : 0.0;
    }

    // The solver's interface, in the variables u.
    int operator()(const vector& u, vector& f) const {
        f = residuals(from_solver(u));
        return 0;
    }
    int df(const vector& u, matrix& j) const {
        const std::vector<double> p = from_solver(u);
        j = jacobian(p);
        for (int k = 0; k < inputs(); ++k) j.col(k) *= p[k] - parameters_[k].lower;
        return 0;
    }

  private:
    const layer_model& base_;
    shot_geometry geometry_;
    std::vector<free_parameter> parameters_;
    std::vector<held_pick> picks_;
    mutable int evaluations_ = 0;
};

std::string solver_stop(int status) {
    using namespace Eigen::LevenbergMarquardtSpace;
    switch (status) {
        case RelativeReductionTooSmall:
            return "chi2 no longer decreased";
        case RelativeErrorTooSmall:
            return "the parameters no longer changed";
        case RelativeErrorAndReductionTooSmall:
            return "chi2 and the parameters no longer changed";
        case CosinusTooSmall:
            return "the residuals are orthogonal to every parameter";
        case TooManyFunctionEvaluation:
            return "the evaluation limit of a round was reached";
        case FtolTooSmall:
        case XtolTooSmall:
        case GtolTooSmall:
            return "no further improvement is possible at double precision";
        default:
            return "the solver gave up (status " + std::to_string(status) + ")";
    }
}

double damping_of(const std::vector<free_parameter>& parameters, std::span<const double> p) {
    double sum = 0.0;
    for (std::size_t k = 0; k < parameters.size(); ++k) {
        if (parameters[k].prior > 0.0) {
            const double d = (p[k] - parameters[k].start) / parameters[k].prior;
            sum += d * d;
        }
    }
    return sum;
}

bool same_matching(const misfit_result& a, const misfit_result& b) {
    for (std::size_t k = 0; k < a.residuals.size(); ++k) {
        if (a.residuals[k].branch != b.residuals[k].branch) return false;
    }
    return true;
}

}  // namespace

fit_report fit_layers(const layer_model& model, shot_geometry geometry,
                      std::span<const table_pick> picks, const misfit_options& options,
                      const fit_request& request) {
    const std::vector<free_parameter> parameters = choose_parameters(model, request);
    fit_report report;
    report.start_model = model;
    report.before = misfit_of_model(model, geometry, picks, options);
    if (report.before.matched == 0) {
        throw raykite_error("fit: no pick lies on a branch of the starting model (" +
                            std::to_string(picks.size()) + " picks)");
    }
    report.chi2_before = chi2_of(report.before);

    std::vector<double> values(parameters.size());
    for (std::size_t k = 0; k < parameters.size(); ++k) values[k] = parameters[k].start;
    layer_model current = model;
    misfit_result matching = report.before;
    double objective = report.chi2_before;
    const int max_rounds = std::max(request.max_rounds, 1);
    for (int round = 1; round <= max_rounds; ++round) {
        held_problem problem(model, geometry, parameters, held_picks(matching));
        Eigen::LevenbergMarquardt<held_problem> solver(problem);
        solver.parameters.maxfev = request.max_evaluations_per_round;
        solver.parameters.ftol = 1e-8;
        solver.parameters.xtol = 1e-8;
        vector u = problem.to_solver(values);
        const int status = solver.minimize(u);
        report.evaluations += problem.evaluations();
        // The solver's values as the model stores them.
        const layer_model trial = with_parameters(model, parameters, problem.from_solver(u));
        std::vector<double> stored(parameters.size());
        for (std::size_t k = 0; k < parameters.size(); ++k)
            stored[k] = parameter_value(trial, parameters[k]);
        const misfit_result rematched = misfit_of_model(trial, geometry, picks, options);
        const double trial_objective = chi2_of(rematched) + damping_of(parameters, stored);
        if (rematched.uncovered > matching.uncovered || !(trial_objective < objective)) {
            report.stop_reason = round == 1
                                     ? solver_stop(status) + "; the fit found no better model"
                                     : "a further round of matching gained nothing";
            break;
        }
        report.rounds = round;
        const bool settled = same_matching(rematched, matching);
        current = trial;
        values = stored;
        objective = trial_objective;
        matching = rematched;
        report.stop_reason = solver_stop(status);
        if (settled) {
            report.stop_reason += "; the matching of the picks is settled";
            break;
        }
        if (round == max_rounds) {
            report.stop_reason += "; the matching still changed after the last of " +
                                  std::to_string(max_rounds) + " rounds";
        }
    }

    report.model = current;
    report.after = matching;
    report.chi2_after = chi2_of(matching);
    report.damping_after = damping_of(parameters, values);
    report.degrees_of_freedom =
        static_cast<int>(matching.matched) - static_cast<int>(parameters.size());

    held_problem final_problem(model, geometry, parameters, held_picks(matching));
    const matrix j = final_problem.jacobian(values);
    report.evaluations += final_problem.evaluations();
    const matrix covariance = (j.transpose() * j).completeOrthogonalDecomposition().pseudoInverse();
    const int pick_rows = static_cast<int>(matching.matched);
    std::string insensitive;
    for (std::size_t k = 0; k < parameters.size(); ++k) {
        if (j.col(static_cast<int>(k)).head(pick_rows).isZero(0.0)) {
            insensitive += (insensitive.empty() ? "" : ", ") + std::string("layer ") +
                           std::to_string(parameters[k].layer) + " " +
                           parameter_name(parameters[k].kind);
        }
    }
    if (!insensitive.empty()) {
        report.stop_reason += "; no matched pick depends on " + insensitive;
    }
    const double dof = report.degrees_of_freedom;
    const double scale = dof > 0 ? std::sqrt(std::max(1.0, report.chi2_after / dof)) : 1.0;
    for (std::size_t k = 0; k < parameters.size(); ++k) {
        fit_parameter_change change;
        change.layer = parameters[k].layer;
        change.kind = parameters[k].kind;
        change.start = parameters[k].start;
        change.end = values[k];
        const int index = static_cast<int>(k);
        change.standard_error = std::sqrt(std::max(0.0, covariance(index, index)));
        change.scaled_standard_error = change.standard_error * scale;
        change.at_bound = values[k] - parameters[k].lower <=
                          1e-3 * std::max(std::fabs(values[k]), parameters[k].scale);
        report.parameters.push_back(change);
    }
    return report;
}

}  // namespace raykite
