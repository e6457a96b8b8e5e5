// Levenberg-Marquardt for residuals with exact Jacobians, under bounds and linear
// inequality constraints, with an optional robust loss on the first rows.
//
// Each step solves the damped Gauss-Newton system with the constraints that are active
// (on their boundary, with a Lagrange multiplier that holds the step there) as equalities,
// then goes as far along the step as every other constraint allows. A robust loss is
// handled by reweighting (IRLS): the rows are weighted by rho'(r) / (2 r) at the current
// point, and a step is kept only when the robust objective falls.
#pragma once

#include <Eigen/Dense>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "fit/fit_parameters.h"
#include "fit/fit_request.h"

namespace raykite {

struct residual_evaluation {
    Eigen::VectorXd residuals;
    Eigen::MatrixXd jacobian;  // empty when not asked for
};

struct bounded_problem {
    // Residuals at p, with the Jacobian when the flag is set.
    std::function<residual_evaluation(std::span<const double> p, bool jacobian)> evaluate;
    int robust_rows = 0;  // the first rows take the loss; the rest (damping) are squared
    std::vector<double> lower;  // bounds per parameter (equal: held)
    std::vector<double> upper;
    std::vector<double> scale;  // typical sizes, for the convergence tests
    std::vector<linear_constraint> constraints;
    fit_loss loss = fit_loss::squares;
    double loss_scale = 1.5;
    int max_evaluations = 1000;
};

enum class solver_stop { converged, bound, no_descent, evaluations };

struct bounded_result {
    std::vector<double> p;
    double objective = 0.0;
    solver_stop stop = solver_stop::converged;
    int evaluations = 0;
    int steps = 0;
};

// The loss of residuals r (in uncertainties): r^2 summed over the robust rows per `loss`,
// plus the squares of the others.
double robust_objective(const Eigen::VectorXd& r, int robust_rows, fit_loss loss, double scale);

bounded_result minimise_bounded(const bounded_problem& problem, std::vector<double> start);

// "converged", "converged on a bound or constraint", ...
std::string stop_text(solver_stop stop);

}  // namespace raykite
