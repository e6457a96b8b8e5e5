/*
 * Turns a finished misfit_result into output without recomputing any figure: misfit_table gives
 * fixed-width text for reading, misfit_json an ordered JSON object for other programs. Both take
 * the branches in the order the result holds them, but only the JSON carries the single residuals.
 */
#include "analysis/misfit_report.h"

#include <cstdio>

namespace raykite {
namespace {

// The widths are tied to the header literal in misfit_table: 10 + 1 + 6 characters end the count
// under "picks", so a changed width needs the header changed too.
std::string summary_row(const std::string& name, const misfit_summary& s) {
    char row[128];
    std::snprintf(row, sizeof row, "%-10s %6zu %9.4f %9.4f %13.3f\n", name.c_str(), s.picks,
                  s.mean_s, s.rms_s, s.chi2_per_pick);
    return row;
}

}  // namespace

std::string misfit_table(const misfit_result& r) {
    std::string text = "picks " + std::to_string(r.picks) + ", matched " +
                       std::to_string(r.matched) + ", uncovered " + std::to_string(r.uncovered) +
                       "\n";
    text += "branch      picks    mean_s     rms_s chi2_per_pick\n";
    for (const branch_misfit& b : r.branches) text += summary_row(branch_name(b.branch), b.summary);
    text += summary_row("all", r.overall);
    return text;
}

nlohmann::ordered_json misfit_json(const misfit_result& r) {
    nlohmann::ordered_json j;
    j["picks"] = r.picks;
    j["matched"] = r.matched;
    j["uncovered"] = r.uncovered;
    j["mean_s"] = r.overall.mean_s;
    j["rms_s"] = r.overall.rms_s;
    j["chi2_per_pick"] = r.overall.chi2_per_pick;
    j["branches"] = nlohmann::ordered_json::array();
    for (const branch_misfit& b : r.branches) {
        j["branches"].push_back({{"branch", branch_name(b.branch)},
                                 {"picks", b.summary.picks},
                                 {"mean_s", b.summary.mean_s},
                                 {"rms_s", b.summary.rms_s},
                                 {"chi2_per_pick", b.summary.chi2_per_pick}});
    }
    j["residuals"] = nlohmann::ordered_json::array();
    for (const pick_residual& p : r.residuals) {
        // The two nulls stay for an uncovered pick, since its residual_s field holds a default 0.0
        // that would read as a perfect fit.
        nlohmann::ordered_json row = {
            {"x_km", p.pick.x_km}, {"t_s", p.pick.t_s}, {"unc_s", p.pick.uncertainty_s},
            {"code", p.pick.code}, {"branch", nullptr}, {"residual_s", nullptr}};
        if (p.branch) {
            row["branch"] = branch_name(*p.branch);
            row["residual_s"] = p.residual_s;
        }
        // Rows keep the order of the residuals, uncovered picks included.
        j["residuals"].push_back(std::move(row));
    }
    return j;
}

}  // namespace raykite
