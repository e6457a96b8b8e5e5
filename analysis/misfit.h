// The misfit of picks to a model's branches. Each pick is matched to one branch: with a
// phase map, to the nearest in time of the branches its code is mapped to; picks whose code
// the map does not name (and all picks without a map) to the nearest in time of every branch
// that reaches their offset; in first-arrivals mode, and for the codes of
// first_arrival_codes, to the earliest arrival of every branch. A pick that no
// candidate reaches is uncovered: counted, with no residual. Residual = observed - computed.
// A pick at a negative offset (the other side of the shot) is matched at its distance.
//
// Every arrival is solved at the pick's offset from the closed forms (branch_sheets: Newton on
// x(p) = x from the ray of the previous pick), exact to sheet_time_tolerance_s; the sampled
// branches of complete_branches, which draw the curves, lie within their chord error of it.
// The cost per model is a few rays per family to find where its offsets turn, and about one
// ray per pick and candidate branch.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "analysis/analysis_model.h"
#include "analysis/branch_id.h"
#include "analysis/branches.h"
#include "model/layer_model.h"
#include "picks/pick_table.h"

namespace raykite {

struct misfit_options {
    std::map<int, std::vector<branch_id>> phase_map;  // phase code -> candidate branches
    bool first_arrivals = false;
    std::set<int> first_arrival_codes = {};  // codes matched to the earliest arrival
    // When set, the branches it refuses are no candidates of any pick (a survey times the
    // direct wave and the delayed branches apart).
    std::function<bool(branch_id)> branch_filter = {};
};

struct pick_residual {
    table_pick pick;
    std::optional<branch_id> branch;  // none: uncovered
    double computed_s = 0.0;
    double residual_s = 0.0;
    double p_s_per_km = 0.0;  // slope dt/dx of the matched branch at the pick
};

struct misfit_summary {
    std::size_t picks = 0;
    double mean_s = 0.0;
    double rms_s = 0.0;
    double chi2_per_pick = 0.0;
};

struct branch_misfit {
    branch_id branch;
    misfit_summary summary;
};

struct misfit_result {
    std::size_t picks = 0;
    std::size_t matched = 0;
    std::size_t uncovered = 0;
    misfit_summary overall;                // over the matched picks
    std::vector<branch_misfit> branches;   // the branches that matched a pick, in branch order
    std::vector<pick_residual> residuals;  // one per pick, in the table's order
};

// The misfit of the picks to the branches of `model`. Throws raykite_error for a pick
// farther than max_analysis_offset_km.
misfit_result misfit_of_picks(const analysis_model& model, std::span<const table_pick> picks,
                              const misfit_options& options);

// The same for a stored model. Throws raykite_error as prepare_analysis_model does.
misfit_result misfit_of_model(const layer_model& model, shot_geometry geometry,
                              std::span<const table_pick> picks, const misfit_options& options);

// "1=turn-2,turn-3" added to `map`; throws raykite_error naming the text when it is not
// CODE=BRANCH[,BRANCH...] with branch names as branch_of_name reads them.
void add_phase_mapping(const std::string& text, std::map<int, std::vector<branch_id>>& map);

}  // namespace raykite
