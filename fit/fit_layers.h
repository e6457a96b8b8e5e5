// Fits chosen layers of a model to picks: minimises chi2 = sum ((observed - computed) /
// uncertainty)^2 plus the damping towards the starting values, with Eigen's
// Levenberg-Marquardt, in rounds of held matching.
//
// Each round matches the picks to branches as the misfit does (the options' matching rule),
// holds that matching while the solver runs, then matches again. Holding it makes the
// residuals smooth in the parameters, so the solver converges; re-matching lets picks move
// to the branch the new model gives them. A round is kept only when the re-matched chi2 plus
// damping is lower and no matched pick became uncovered; the rounds end when the matching no
// longer changes, a round gains nothing, or after max_rounds.
//
// Bounds are kept by solving for log(v - min_speed) and log(dz - min_thickness) instead of
// v and dz. Derivatives are central differences of the held residuals with a step of 1e-3
// of the value (at least 1e-3 km/s or km): far above the single-precision rounding of the
// stored model (5e-7 km/s at 8 km/s, so below 0.1 % of the step) and of the branch
// interpolation, whose error changes with the model far less than 1e-6 s, while the
// truncation error of a central difference grows with the step squared and stays below
// 1e-6 of the derivative for travel times that curve on scales of kilometres and km/s.
//
// Standard errors come from the covariance (J^T J)^-1 of the final model, J being the
// derivatives of the residuals in uncertainties and of the damping terms: they take the
// pick uncertainties as given. The scaled ones multiply by sqrt(chi2 / dof) where that is
// above 1, for picks whose uncertainties are too small.
#pragma once

#include <span>

#include "analysis/analysis_model.h"
#include "analysis/misfit.h"
#include "fit/fit_request.h"
#include "model/layer_model.h"
#include "picks/pick_table.h"

namespace raykite {

// Throws raykite_error with one line when the request names a layer out of range or
// nothing to fit, or when no pick matches a branch of the starting model.
fit_report fit_layers(const layer_model& model, shot_geometry geometry,
                      std::span<const table_pick> picks, const misfit_options& options,
                      const fit_request& request);

}  // namespace raykite
