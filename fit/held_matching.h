// Residuals of picks to branches chosen beforehand, with their exact derivatives. Inside one
// round of a fit the matching of picks to branches is held, so that the residuals change
// smoothly with the model and the solver's derivatives mean something; a pick that its
// branch no longer reaches is timed on the tangent at the branch's end nearest in offset,
// so that it keeps pulling the branch back instead of dropping out.
#pragma once

#include <Eigen/Dense>
#include <span>
#include <vector>

#include "analysis/misfit.h"
#include "fit/fit_parameters.h"

namespace raykite {

struct held_pick {
    table_pick pick;
    branch_id branch;
    double p_hint = 0.0;  // the branch's slope where it was matched: the ray's start
};

// The matched picks of `matching`, each with its branch.
std::vector<held_pick> held_picks(const misfit_result& matching);

// A residual in uncertainties charged to a pick whose branch the model no longer has at all
// (a reflector or a turning layer that has gone): far more than any pick contributes.
constexpr double lost_branch_residual = 1000.0;

struct held_evaluation {
    Eigen::VectorXd residuals;  // (observed - computed) / uncertainty, per pick in order
    Eigen::MatrixXd jacobian;   // d residual / d parameter (empty without derivatives)
    int off_branch = 0;         // picks timed on a branch's end tangent
    int lost = 0;               // picks whose branch is gone
};

// The residuals at parameter values p, each ray solved from its pick's p_hint (so the
// residuals are a function of p alone). With
// `derivatives` also their Jacobian, exact or by central differences. Throws raykite_error
// as prepare_analysis_model does.
held_evaluation evaluate_held(const fit_parameters& parameters, std::span<const held_pick> picks,
                              std::span<const double> p, bool derivatives,
                              bool finite_differences = false);

}  // namespace raykite
