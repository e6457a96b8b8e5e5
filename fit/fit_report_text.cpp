#include "fit/fit_report_text.h"

#include <cstdio>

#include "analysis/misfit_report.h"

namespace raykite {
namespace {

std::string unit_of(fit_parameter_kind kind) {
    return kind == fit_parameter_kind::dz ? "km" : "km/s";
}

std::string parameter_row(const fit_parameter_change& p) {
    char row[160];
    std::snprintf(row, sizeof row, "%5d %-6s %10.4f %10.4f %+10.4f %9.4f %9.4f %-4s%s\n", p.layer,
                  parameter_name(p.kind).c_str(), p.start, p.end, p.end - p.start, p.standard_error,
                  p.scaled_standard_error, unit_of(p.kind).c_str(),
                  p.at_bound ? " at its bound" : "");
    return row;
}

nlohmann::ordered_json misfit_without_residuals(const misfit_result& r) {
    nlohmann::ordered_json j = misfit_json(r);
    j.erase("residuals");
    return j;
}

}  // namespace

std::string fit_report_table(const fit_report& r) {
    std::string text = "layer param       start        end     change  std_err  scaled   unit\n";
    for (const fit_parameter_change& p : r.parameters) text += parameter_row(p);
    char line[200];
    std::snprintf(line, sizeof line,
                  "chi2 %.3f -> %.3f (damping %.3f), degrees of freedom %d; rms %.4f -> %.4f s\n",
                  r.chi2_before, r.chi2_after, r.damping_after, r.degrees_of_freedom,
                  r.before.overall.rms_s, r.after.overall.rms_s);
    text += line;
    text += "before: " + misfit_table(r.before);
    text += "after: " + misfit_table(r.after);
    text += "rounds " + std::to_string(r.rounds) + ", evaluations " +
            std::to_string(r.evaluations) + "; stopped: " + r.stop_reason + "\n";
    return text;
}

nlohmann::ordered_json fit_report_json(const fit_report& r) {
    nlohmann::ordered_json j;
    j["parameters"] = nlohmann::ordered_json::array();
    for (const fit_parameter_change& p : r.parameters) {
        j["parameters"].push_back({{"layer", p.layer},
                                   {"param", parameter_name(p.kind)},
                                   {"unit", unit_of(p.kind)},
                                   {"start", p.start},
                                   {"end", p.end},
                                   {"change", p.end - p.start},
                                   {"standard_error", p.standard_error},
                                   {"scaled_standard_error", p.scaled_standard_error},
                                   {"at_bound", p.at_bound}});
    }
    j["chi2_before"] = r.chi2_before;
    j["chi2_after"] = r.chi2_after;
    j["damping_after"] = r.damping_after;
    j["degrees_of_freedom"] = r.degrees_of_freedom;
    j["before"] = misfit_without_residuals(r.before);
    j["after"] = misfit_without_residuals(r.after);
    j["rounds"] = r.rounds;
    j["evaluations"] = r.evaluations;
    j["stop_reason"] = r.stop_reason;
    j["model"] = nlohmann::ordered_json::array();
    for (int i = 1; i <= r.model.nl; ++i) {
        j["model"].push_back({{"vt_kmps", double(r.model.vt[i])},
                              {"vb_kmps", double(r.model.vb[i])},
                              {"dz_km", double(r.model.dz[i])}});
    }
    return j;
}

}  // namespace raykite
