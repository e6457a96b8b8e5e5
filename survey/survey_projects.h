// The gathers' raykite projects: made when a survey is made, read for a fit, and given a
// fitted model.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "analysis/misfit.h"
#include "model/layer_model.h"
#include "survey/joint_fit.h"
#include "survey/survey_folder.h"
#include "survey/survey_statics.h"

namespace raykite {

// Makes the survey folder and, per gather, its project: raykite.config (picks wanted, no
// traces, the model's source and receiver depths from the statics, a window over its
// picks, unreduced times), raykite.out (`start`), the exchange files, picks.txt and
// gather.json; then survey.json. Every gather's statics are worked out before anything is
// written. An existing file is refused unless `force`. Returns the statics per gather.
std::vector<gather_statics> create_survey(survey_record& survey, const layer_model& start,
                                          const misfit_options& options, bool force);

// The survey's statics worked out again (after its settings or shot depths changed) for
// every gather with the model its raykite.out holds, and applied: picks.txt written again
// from gather.json and the model's source and receiver depths set in raykite.config, then
// gather.json and survey.json. Refused, with nothing written, when a gather's picks.txt was
// edited since it was written (the edits would be lost) unless `force`. Returns the statics
// per gather.
std::vector<gather_statics> apply_statics(survey_record& survey, const misfit_options& options, bool force);

// The gather as its project holds it: the model of raykite.out, the source and receiver
// depths of raykite.config and the picks of picks.txt; the time term of gather.json.
// load_gathers also numbers the receivers along the survey (one number per place, within
// 1 mm) for the picks of every gather whose picks.txt is still as written.
// Throws raykite_error naming the file that cannot be read.
survey_gather load_gather(const survey_record& survey, const gather_record& gather);
std::vector<survey_gather> load_gathers(const survey_record& survey);

// Whether picks.txt still holds what the survey wrote into it.
bool picks_file_as_written(const survey_record& survey, const gather_record& gather);

// The model file of a gather replaced by `model` (whole).
void save_gather_model(const survey_record& survey, const gather_record& gather,
                       const layer_model& model);

// A 64-bit FNV-1a digest of `text` in hexadecimal.
std::string text_digest(std::string_view text);

}  // namespace raykite
