/*
 * Minimises a sum of squared or robust residual losses over parameters kept within bounds and
 * linear constraints, by damped, reweighted Gauss-Newton steps (Levenberg-Marquardt).
 * minimise_bounded evaluates residuals and Jacobian, builds the weighted normal equations, and
 * lets constrained_step solve them without crossing the constraints the point already touches. The
 * step is then cut short at the first other constraint and tried. A lower objective moves the
 * point and eases the damping, anything else raises the damping and tries again from the same
 * linearisation. Bounds and linear constraints share one row form, sum of coefficient times
 * parameter >= bound, so one active-set method serves both.
 */
#include "fit/bounded_solver.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace raykite {
namespace {

using vector = Eigen::VectorXd;
using matrix = Eigen::MatrixXd;

// The loss of one residual, on the scale of r * r with no factor one half. Huber's two branches
// meet at |r| = k, where both give k * k; beyond it the growth is linear: k = 1, r = 3 gives 2 * 3
// - 1 = 5 instead of 9.
double row_loss(double r, fit_loss loss, double k) {
    switch (loss) {
        case fit_loss::squares:
            return r * r;
        case fit_loss::huber:
            return std::fabs(r) <= k ? r * r : 2.0 * k * std::fabs(r) - k * k;
        case fit_loss::cauchy:
            return k * k * std::log1p((r / k) * (r / k));
    }
    return r * r;
}

// rho'(r) / (2 r): the weight of a row in the reweighted least squares.
double row_weight(double r, fit_loss loss, double k) {
    switch (loss) {
        case fit_loss::squares:
            return 1.0;
        case fit_loss::huber:
            // With k = 1 a residual of 4 weighs 0.25. A zero residual takes the first branch when
            // k is not negative, so nothing is divided by zero.
            return std::fabs(r) <= k ? 1.0 : k / std::fabs(r);
        case fit_loss::cauchy:
            return 1.0 / (1.0 + (r / k) * (r / k));
    }
    return 1.0;
}

// Every bound as a constraint row, then the linear constraints.
std::vector<linear_constraint> all_constraints(const bounded_problem& problem) {
    std::vector<linear_constraint> rows;
    for (std::size_t k = 0; k < problem.lower.size(); ++k) {
        const int index = static_cast<int>(k);
        if (problem.lower[k] == problem.upper[k]) continue;  // held: not a variable
        // An infinite bound gives no row. An upper bound of 5 becomes -p >= -5, so that slack and
        // direction read the same for every row.
        if (std::isfinite(problem.lower[k]))
            rows.push_back({{{index, 1.0}}, problem.lower[k], "lower bound"});
        if (std::isfinite(problem.upper[k]))
            rows.push_back({{{index, -1.0}}, -problem.upper[k], "upper bound"});
    }
    rows.insert(rows.end(), problem.constraints.begin(), problem.constraints.end());
    return rows;
}

// The change of the row's left side along d: negative means that d eats into its slack.
double row_dot(const linear_constraint& c, const vector& d) {
    double sum = 0.0;
    for (const auto& [index, coefficient] : c.terms) sum += coefficient * d[index];
    return sum;
}

struct step_result {
    vector delta;
    bool any_active = false;
};

// The step solving M delta = -g with the active constraints as equalities (found by the
// signs of their multipliers), held parameters zero.
step_result constrained_step(const matrix& m, const vector& g,
                             const std::vector<linear_constraint>& rows,
                             const std::vector<int>& candidates, const std::vector<char>& held) {
    const int n = static_cast<int>(g.size());
    matrix mm = m;
    vector gg = g;
    for (int k = 0; k < n; ++k) {
        // A unit row and column with a zero gradient make this component of the step zero and keep
        // the matrix solvable.
        if (held[static_cast<std::size_t>(k)]) {
            mm.row(k).setZero();
            mm.col(k).setZero();
            mm(k, k) = 1.0;
            gg[k] = 0.0;
        }
    }
    // Factored once: the passes below change the working set, not the matrix.
    const Eigen::LDLT<matrix> ldlt(mm);
    std::vector<int> working;
    step_result out;
    // The pass limit ends a working set that keeps releasing and rejoining the same rows.
    for (int iteration = 0; iteration < 4 * static_cast<int>(candidates.size()) + 4; ++iteration) {
        vector delta;
        vector mu;
        if (working.empty()) {
            delta = ldlt.solve(-gg);
        } else {
            matrix a = matrix::Zero(static_cast<int>(working.size()), n);
            for (std::size_t w = 0; w < working.size(); ++w) {
                // Held parameters do not move, so their coefficients must not count in the
                // equalities.
                for (const auto& [index, coefficient] : rows[static_cast<std::size_t>(working[w])].terms)
                    if (!held[static_cast<std::size_t>(index)]) a(static_cast<int>(w), index) = coefficient;
            }
            const matrix minv_at = ldlt.solve(a.transpose());
            const vector minv_g = ldlt.solve(gg);
            // From M delta = -g + A' mu and A delta = 0 follows (A M^-1 A') mu = A M^-1 g. For p
            // >= 0 touched at 0, with M = 1 and g = 2, mu is 2 and delta 0; with g = -2, mu is -2,
            // the row is released and the next pass steps +2. The orthogonal decomposition also
            // copes with linearly dependent rows, where a plain inverse would not exist.
            const matrix s = a * minv_at;
            mu = s.completeOrthogonalDecomposition().solve(a * minv_g);
            delta = minv_at * mu - minv_g;
        }
        // A working constraint whose multiplier pulls the wrong way is released.
        int release = -1;
        for (std::size_t w = 0; w < working.size(); ++w) {
            // Only the most negative multiplier goes in one pass, since releasing a row changes
            // the others.
            if (mu[static_cast<int>(w)] < 0.0 && (release < 0 || mu[static_cast<int>(w)] < mu[release]))
                release = static_cast<int>(w);
        }
        if (release >= 0) {
            working.erase(working.begin() + release);
            continue;
        }
        // A candidate the step would break joins.
        int join = -1;
        double worst = 0.0;
        for (int c : candidates) {
            if (std::find(working.begin(), working.end(), c) != working.end()) continue;
            const double d = row_dot(rows[static_cast<std::size_t>(c)], delta);
            if (d < worst) {
                worst = d;
                join = c;
            }
        }
        // The small tolerance keeps rounding in a step along a boundary from counting as a
        // crossing.
        if (join >= 0 && worst < -1e-14 * (1.0 + delta.norm())) {
            working.push_back(join);
            continue;
        }
        out.delta = delta;
        out.any_active = !working.empty();
        return out;
    }
    // No working set settled within the limit: a zero step crosses nothing.
    out.delta = vector::Zero(n);
    return out;
}

}  // namespace

// The first robust_rows residuals take the robust loss, the rest plain squares. The weights in
// minimise_bounded split the rows the same way and must stay in step with this.
double robust_objective(const vector& r, int robust_rows, fit_loss loss, double scale) {
    double sum = 0.0;
    for (int j = 0; j < r.size(); ++j) {
        sum += j < robust_rows ? row_loss(r[j], loss, scale) : r[j] * r[j];
    }
    return sum;
}

std::string stop_text(solver_stop stop) {
    switch (stop) {
        case solver_stop::converged:
            return "converged";
        case solver_stop::bound:
            return "converged on a bound or constraint";
        case solver_stop::no_descent:
            return "no step lowered the objective (no descent)";
        case solver_stop::evaluations:
            return "the evaluation limit was reached";
    }
    return "";
}

// `start` needs one entry for each lower and upper bound, with lower <= upper, and should meet the
// linear constraints: no step here aims at repairing a broken one. An exception from the first
// evaluation reaches the caller.
bounded_result minimise_bounded(const bounded_problem& problem, std::vector<double> start) {
    const int n = static_cast<int>(start.size());
    const std::vector<linear_constraint> rows = all_constraints(problem);
    // The same exact comparison as in all_constraints: a held parameter has no bound rows and is
    // kept still by constrained_step instead.
    std::vector<char> held(static_cast<std::size_t>(n), 0);
    for (int k = 0; k < n; ++k) held[static_cast<std::size_t>(k)] =
        problem.lower[static_cast<std::size_t>(k)] == problem.upper[static_cast<std::size_t>(k)];

    bounded_result out;
    out.p = std::move(start);
    auto objective_of = [&](const vector& r) {
        return robust_objective(r, problem.robust_rows, problem.loss, problem.loss_scale);
    };
    residual_evaluation current = problem.evaluate(out.p, true);
    ++out.evaluations;
    out.objective = objective_of(current.residuals);
    double lambda = 1e-3;
    bool on_constraint = false;
    while (true) {
        if (out.evaluations >= problem.max_evaluations) {
            out.stop = solver_stop::evaluations;
            return out;
        }
        // Reweighted normal equations.
        const vector& r = current.residuals;
        vector w(r.size());
        for (int j = 0; j < r.size(); ++j)
            w[j] = j < problem.robust_rows ? row_weight(r[j], problem.loss, problem.loss_scale) : 1.0;
        const matrix& jac = current.jacobian;
        // h and g are half the Gauss-Newton Hessian and half the gradient of the objective, as the
        // loss carries no factor one half; the promised gains below therefore use 2 g.d.
        const matrix h = jac.transpose() * w.asDiagonal() * jac;
        const vector g = jac.transpose() * (w.asDiagonal() * r);
        vector diag(n);
        const double h_max = std::max(h.diagonal().maxCoeff(), 1e-300);
        // A parameter the residuals barely feel would get almost no damping; the floor is
        // relative, so a largest entry of 4e6 gives 4e-6.
        for (int k = 0; k < n; ++k) diag[k] = std::max(h(k, k), 1e-12 * h_max);
        // Constraints on their boundary now may block the step.
        std::vector<int> candidates;
        for (std::size_t c = 0; c < rows.size(); ++c) {
            // The boundary tolerance grows with the terms of the row: for a bound of 1000 it is
            // about 1e-9.
            double size = std::fabs(rows[c].bound);
            for (const auto& [index, coefficient] : rows[c].terms)
                size = std::max(size, std::fabs(coefficient * out.p[static_cast<std::size_t>(index)]));
            if (slack(rows[c], out.p) <= 1e-12 * (1.0 + size)) candidates.push_back(static_cast<int>(c));
        }
        // Projected gradient: nothing to gain when every descent direction is blocked.
        const step_result steepest = constrained_step(matrix(diag.asDiagonal()), g, rows, candidates, held);
        // Without blocking, each product is g * g / diag, which has the unit of the objective
        // whatever the parameter's unit.
        double gain = 0.0;
        for (int k = 0; k < n; ++k) gain = std::max(gain, std::fabs(steepest.delta[k] * g[k]));
        if (gain <= 1e-14 * (1.0 + out.objective)) {
            out.stop = steepest.any_active || on_constraint ? solver_stop::bound : solver_stop::converged;
            return out;
        }
        bool accepted = false;
        while (!accepted) {
            // Damping by the diagonal scales each parameter by its own curvature; a larger lambda
            // gives a shorter step.
            const matrix m = h + lambda * matrix(diag.asDiagonal());
            const step_result step = constrained_step(m, g, rows, candidates, held);
            // As far along the step as the other constraints allow.
            double alpha = 1.0;
            int blocking = -1;
            for (std::size_t c = 0; c < rows.size(); ++c) {
                // constrained_step already keeps these from being crossed; their near-zero slack
                // would shrink alpha to nothing.
                if (std::find(candidates.begin(), candidates.end(), static_cast<int>(c)) != candidates.end())
                    continue;
                const double d = row_dot(rows[c], step.delta);
                if (d < 0.0) {
                    // A slack of 2 used up at a rate of 4 allows half the step.
                    const double a = slack(rows[c], out.p) / -d;
                    if (a < alpha) {
                        alpha = a;
                        blocking = static_cast<int>(c);
                    }
                }
            }
            std::vector<double> trial(out.p);
            for (int k = 0; k < n; ++k) {
                trial[static_cast<std::size_t>(k)] += alpha * step.delta[k];
                // Rounding may carry the step a little past a bound; the clamp puts it exactly on
                // it.
                trial[static_cast<std::size_t>(k)] = std::clamp(trial[static_cast<std::size_t>(k)],
                                                                problem.lower[static_cast<std::size_t>(k)],
                                                                problem.upper[static_cast<std::size_t>(k)]);
            }
            bool small = true;
            for (int k = 0; k < n; ++k) {
                if (std::fabs(trial[static_cast<std::size_t>(k)] - out.p[static_cast<std::size_t>(k)]) >
                    1e-10 * problem.scale[static_cast<std::size_t>(k)])
                    small = false;
            }
            // A tiny step under light damping is still tried; only when damping has grown past 1
            // does it end the search.
            if (small && lambda > 1.0) {
                // The step shrank to nothing without a gain: a minimum when the linearised
                // model promises nothing either at double precision (rounding then decides
                // whether such a step gains), else no descent.
                const vector d = alpha * step.delta;
                // The drop in the undamped model: h = 1, g = 2, d = -1 promises -(-4 + 1) = 3.
                const double promised = -(2.0 * g.dot(d) + d.dot(h * d));
                if (promised <= 1e-9 * (1.0 + out.objective)) {
                    out.stop = on_constraint || step.any_active ? solver_stop::bound
                                                                : solver_stop::converged;
                } else {
                    out.stop = solver_stop::no_descent;
                }
                return out;
            }
            residual_evaluation next;
            bool valid = true;
            try {
                next = problem.evaluate(trial, false);
            } catch (const std::exception&) {
                valid = false;  // the trial left the models the analysis takes
            }
            ++out.evaluations;
            // Infinity makes a failed trial count as a rejected one, so the damping rises and the
            // next trial stays nearer.
            const double objective = valid ? objective_of(next.residuals) : std::numeric_limits<double>::infinity();
            if (objective < out.objective) {
                const double gained = out.objective - objective;
                out.p = trial;
                out.objective = objective;
                ++out.steps;
                on_constraint = step.any_active || blocking >= 0;
                // Easing by 0.3 against raising by 10 keeps one success from undoing a rejection:
                // 1e-3 goes to 1e-2, then 3e-3. The floor keeps lambda above zero, from where
                // multiplying could not raise it.
                lambda = std::max(lambda * 0.3, 1e-12);
                accepted = true;
                // The trial came without a requested Jacobian, so an accepted step costs a second
                // evaluation. r and jac refer to `current`; leaving the inner loop rebuilds h and
                // g from the new values.
                current = problem.evaluate(out.p, true);
                ++out.evaluations;
                if (gained <= 1e-12 * (1.0 + objective) && small) {
                    out.stop = on_constraint ? solver_stop::bound : solver_stop::converged;
                    return out;
                }
                if (gained <= 1e-10 * (1.0 + objective)) {
                    out.stop = on_constraint ? solver_stop::bound : solver_stop::converged;
                    return out;
                }
            } else {
                // What the linearised model promised for this step: when that is nothing
                // at double precision, the point is a minimum.
                const vector d = alpha * step.delta;
                const double promised = -(2.0 * g.dot(d) + d.dot(h * d));
                // Both the promise and the actual rise must be of rounding size; a real rise means
                // that the model is poor here and needs more damping.
                if (valid && promised <= 1e-11 * (1.0 + out.objective) &&
                    objective - out.objective <= 1e-9 * (1.0 + out.objective)) {
                    out.stop = on_constraint || step.any_active ? solver_stop::bound
                                                                : solver_stop::converged;
                    return out;
                }
                lambda *= 10.0;
                if (lambda > 1e14) {
                    out.stop = solver_stop::no_descent;
                    return out;
                }
            }
            // Checked here too, because rejected trials never return to the outer loop; out.p is
            // still the best point accepted.
            if (out.evaluations >= problem.max_evaluations) {
                out.stop = solver_stop::evaluations;
                return out;
            }
        }
    }
}

}  // namespace raykite
