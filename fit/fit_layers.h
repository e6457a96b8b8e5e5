// Fits layers of a model to picks: minimises the loss of (observed - computed) /
// uncertainty (squares, Huber or Cauchy) plus the damping towards the starting values, with
// a bounded Levenberg-Marquardt on exact derivatives, in rounds of held matching.
//
// The fit works on the model's values in double precision and rounds them to the stored
// single precision only for the model it returns. Each round matches the picks to branches
// as the misfit does (the options' rule), holds that matching while the solver runs, then
// matches again. A round is kept when the objective of the new model with its own matching
// is below that of the old model with its own; both are taken over the same picks (a pick
// that one matching leaves uncovered keeps the other's branch, timed on its end tangent).
// A round that is not better is tried again halfway back, and is counted by reason when
// nothing along it is better. Parameters that no matched pick depends on are held and named.
// When the solver stalls, it starts again from perturbed starts and keeps the best.
#pragma once

#include <span>

#include "analysis/analysis_model.h"
#include "analysis/misfit.h"
#include "fit/fit_request.h"
#include "model/layer_model.h"
#include "picks/pick_table.h"

namespace raykite {

// Throws raykite_error with one line when the request names a layer out of range or
// nothing to fit, a constraint the start breaks, or when no pick matches a branch of the
// starting model.
fit_report fit_layers(const layer_model& model, shot_geometry geometry,
                      std::span<const table_pick> picks, const misfit_options& options,
                      const fit_request& request);

}  // namespace raykite
