// Statics of a gather: the shot's and the receivers' depths below the survey's datum, and the
// picks as raykite fits them (offsets as gather_offset_km gives them, times reduced to the
// datum).
//
// - model: the source's depth below the datum is the model's source depth; the receivers'
//   too when they lie at one depth, else the shallowest of them, the rest corrected
//   vertically with the replacement velocity (which must then be given).
// - vertical: source and receivers put on the datum; every time gains
//   (source depth + receiver depth) / replacement velocity.
// - ray: as vertical, along the ray: each depth times sqrt(1/v^2 - p^2), p the slope dt/dx
//   of the branch the pick matches in the gather's model (source and receiver on the datum).
//   A pick whose ray would be beyond horizontal in the replacement layer (p v >= 1) gets no
//   correction for that depth and is counted.
// A depth is negative above the datum, and its correction then negative too.
#pragma once

#include <vector>

#include "analysis/analysis_model.h"
#include "analysis/misfit.h"
#include "model/layer_model.h"
#include "picks/pick_table.h"
#include "survey/survey_folder.h"

namespace raykite {

struct gather_statics {
    double source_depth_km = 0.0;           // below the datum
    shot_geometry geometry;                 // the depths the model is given
    std::vector<double> receiver_depth_km;  // per pick, below the datum
    std::vector<double> correction_s;       // per pick, added to its time
    int beyond_horizontal = 0;              // picks of the ray mode left uncorrected
    std::vector<table_pick> picks;          // what picks.txt holds, in the record's order
};

// Throws raykite_error naming the gather when the mode needs a replacement velocity that is
// not given, or a depth the model cannot hold.
gather_statics statics_of(const gather_record& gather, const statics_settings& settings,
                          double datum_km, const layer_model& model,
                          const misfit_options& options);

}  // namespace raykite
