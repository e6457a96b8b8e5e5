// What raykite-survey prints: the statics, the list of gathers and the report of a joint fit,
// as tables and as JSON.
#pragma once

#include <string>
#include <vector>

#include "analysis/misfit.h"
#include "survey/joint_fit.h"
#include "survey/survey_folder.h"
#include "survey/survey_statics.h"

namespace raykite {

std::string statics_table(const survey_record& survey, const std::vector<gather_statics>& statics);

std::string list_table(const survey_record& survey, const std::vector<survey_gather>& gathers,
                       const misfit_options& options);
std::string list_json(const survey_record& survey, const std::vector<survey_gather>& gathers,
                      const misfit_options& options);

std::string fit_table(const survey_record& survey, const joint_report& report);
std::string fit_json(const survey_record& survey, const joint_report& report);

}  // namespace raykite
