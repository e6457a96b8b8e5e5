// Residuals of picks to branches chosen beforehand. Inside one round of a fit the matching
// of picks to branches is held, so that the residuals change smoothly with the model and the
// solver's derivatives mean something; a pick that its branch no longer reaches is timed on
// the straight continuation of the branch's nearest end (by its slope p = dt/dx there), so
// that it keeps pulling the branch back instead of dropping out.
#pragma once

#include <span>
#include <vector>

#include "analysis/analysis_model.h"
#include "analysis/misfit.h"
#include "model/layer_model.h"

namespace raykite {

struct held_pick {
    table_pick pick;
    branch_id branch;
};

// The matched picks of `matching`, each with its branch.
std::vector<held_pick> held_picks(const misfit_result& matching);

// A residual in uncertainties charged to a pick whose branch the model no longer has at all
// (a reflector or a turning layer that has gone): far more than any pick contributes.
constexpr double lost_branch_residual = 1000.0;

// (observed - computed) / uncertainty per pick, in order. Throws raykite_error as
// prepare_analysis_model does.
std::vector<double> held_residuals(const layer_model& model, shot_geometry geometry,
                                   std::span<const held_pick> picks);

}  // namespace raykite
