// A fit's report as the tools print it and as JSON, so raykite-ctl, raykite-curves and the
// browser front end show the same figures.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "fit/fit_request.h"

namespace raykite {

// The parameters (start, end, change, standard errors), chi2 and RMS before and after
// overall and per branch, the picks used, the rounds and why the fit stopped.
std::string fit_report_table(const fit_report& report);

// The same fields as one JSON object; the misfits without their residuals.
nlohmann::ordered_json fit_report_json(const fit_report& report);

}  // namespace raykite
