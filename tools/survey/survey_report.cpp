/*
 * Renders a survey's statics, its list of gathers and a finished joint fit as fixed-width text or
 * as JSON, returning strings and printing nothing itself. Results are paired with the survey's
 * gathers by position: entry k belongs to survey.gathers[k], so a caller must pass them in the
 * survey's order and never more of them than the survey has. The two list functions compute each
 * gather's misfit anew, while the fit functions only lay out numbers already in the report.
 * Lengths and times are held in km and s; the statics table converts them to m and ms.
 */
#include "tools/survey/survey_report.h"

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "survey/survey_projects.h"

namespace raykite {
namespace {

using json = nlohmann::json;

// One call yields at most 511 characters; snprintf cuts off the rest. The values go through C
// varargs, so a std::string must be passed as c_str() and each specifier must match its argument's
// type (%zu for a size).
std::string format(const char* layout, auto... values) {
    char text[512];
    std::snprintf(text, sizeof text, layout, values...);
    return text;
}

// The time term is taken off a copy of the picks, so the gather itself stays unchanged. With a
// term of 0.05 s, a pick at 1.25 s is compared with the model's time at 1.20 s.
misfit_result gather_misfit(const survey_gather& g, const misfit_options& options) {
    std::vector<table_pick> picks = g.picks;
    for (table_pick& p : picks) p.t_s -= g.time_term_s;
    return misfit_of_model(g.model, g.geometry, picks, options);
}

// Carries both the plain and the scaled standard error, where the table line has room for the
// scaled one alone.
json change_json(const fit_parameter_change& c) {
    return {{"layer", c.layer},
            {"parameter", parameter_name(c.kind)},
            {"start", c.start},
            {"end", c.end},
            {"change", c.end - c.start},
            {"standard_error", c.standard_error},
            {"scaled_standard_error", c.scaled_standard_error},
            {"at_bound", c.at_bound}};
}

// The widths match the heading in fit_table, so change the two together. The change is end less
// start: 2 to 2.5 prints 0.5. A dz is labelled km, any other kind km/s.
std::string change_line(const fit_parameter_change& c) {
    const bool dz = c.kind == fit_parameter_kind::dz;
    return format("  %5d %-6s %12.6g %12.6g %12.6g %12.4g%s %s\n", c.layer,
                  parameter_name(c.kind).c_str(), c.start, c.end, c.end - c.start,
                  c.scaled_standard_error, c.at_bound ? " (at bound)" : "", dz ? "km" : "km/s");
}

}  // namespace

std::string statics_table(const survey_record& survey, const std::vector<gather_statics>& statics) {
    std::string text = format(" statics: %s, datum %.3f m", statics_mode_name(survey.statics.mode),
                              datum_elevation_km(survey) * 1000.0);
    // A velocity of zero or less is left out of the heading.
    if (survey.statics.replacement_velocity_kmps > 0.0) {
        text += format(", replacement velocity %.1f m/s", survey.statics.replacement_velocity_kmps * 1000.0);
    }
    text += survey.statics.mode == statics_mode::ray ? " (along the ray of the gather's model)\n"
            : survey.statics.mode == statics_mode::vertical ? " (vertical)\n"
                                                            : " (depths into the model)\n";
    text += " gather      shot_depth_m model_source_m model_receiver_m correction_min_ms correction_max_ms\n";
    for (std::size_t k = 0; k < statics.size(); ++k) {
        const gather_statics& s = statics[k];
        // The range stays 0 to 0 for a gather without corrections; the check is needed because
        // min_element of an empty range returns its end, which must not be dereferenced.
        double lo = 0.0, hi = 0.0;
        if (!s.correction_s.empty()) {
            lo = *std::min_element(s.correction_s.begin(), s.correction_s.end());
            hi = *std::max_element(s.correction_s.begin(), s.correction_s.end());
        }
        // The first depth is the one kept with the statics, the next two are those of the geometry
        // given to the model. A correction of -0.012 s prints as -12.000 ms.
        text += format(" %-11s %12.3f %14.3f %16.3f %17.3f %17.3f\n", survey.gathers[k].name.c_str(),
                       s.source_depth_km * 1000.0, s.geometry.source_depth_km * 1000.0,
                       s.geometry.receiver_depth_km * 1000.0, lo * 1000.0, hi * 1000.0);
        if (s.beyond_horizontal > 0) {
            text += format("   %d picks beyond horizontal in the replacement layer: not corrected\n",
                           s.beyond_horizontal);
        }
    }
    return text;
}

std::string list_table(const survey_record& survey, const std::vector<survey_gather>& gathers,
                       const misfit_options& options) {
    std::string text = " gather      shot_x_km    side  picks matched      rms_s  chi2_per_pick time_term_s\n";
    for (std::size_t k = 0; k < gathers.size(); ++k) {
        const gather_record& r = survey.gathers[k];
        const misfit_result m = gather_misfit(gathers[k], options);
        // "picks" counts all picks of the gather and "matched" those that entered the misfit. The
        // time term printed is the survey record's, while the misfit used the one held in the
        // loaded gather.
        text += format(" %-11s %9.5g %7s %6zu %7zu %10.5g %14.5g %11.4g%s\n", r.name.c_str(), r.shot_x_km,
                       gather_side(r).c_str(), gathers[k].picks.size(), m.matched, m.overall.rms_s,
                       m.overall.chi2_per_pick, r.time_term_s,
                       picks_file_as_written(survey, r) ? "" : "  (picks.txt edited since made)");
    }
    return text;
}

// Holds the table's values plus the number of layers, with the edited-picks remark as a boolean.
// Numbers keep their full precision here instead of the table's few digits.
std::string list_json(const survey_record& survey, const std::vector<survey_gather>& gathers,
                      const misfit_options& options) {
    json list = json::array();
    for (std::size_t k = 0; k < gathers.size(); ++k) {
        const gather_record& r = survey.gathers[k];
        const misfit_result m = gather_misfit(gathers[k], options);
        list.push_back({{"name", r.name},
                        {"shot_x_km", r.shot_x_km},
                        {"side", gather_side(r)},
                        {"picks", gathers[k].picks.size()},
                        {"matched", m.matched},
                        {"rms_s", m.overall.rms_s},
                        {"chi2_per_pick", m.overall.chi2_per_pick},
                        {"time_term_s", r.time_term_s},
                        {"layers", gathers[k].model.nl},
                        {"picks_file_as_written", picks_file_as_written(survey, r)}});
    }
    // dump(1) puts each element on its own line, indented by one space per level. It writes a NaN
    // or an infinity as null and throws if a string, such as the directory, is not valid UTF-8.
    return json{{"survey", survey.directory}, {"gathers", list}}.dump(1) + "\n";
}

std::string fit_table(const survey_record& survey, const joint_report& report) {
    // Only one label is printed, the first that applies: receiver delays hide shot delays, and
    // these hide time terms. A fit with both shot_delays and time_terms set reads ", shot delays".
    std::string text = format(" joint fit (%s%s) of %zu picks in %zu gathers: chi2 %.6g -> %.6g, "
                              "objective %.6g -> %.6g\n",
                              joint_kind_name(report.kind),
                              !report.receiver_delays_s.empty() ? ", delay times"
                              : report.shot_delays              ? ", shot delays"
                              : report.time_terms               ? ", time terms"
                                                                : "",
                              report.picks, report.gathers.size(), report.chi2_before,
                              report.chi2_after, report.objective_before, report.objective_after);
    text += format(" %d rounds, %d steps, %d evaluations; %s\n", report.rounds, report.iterations,
                   report.evaluations, report.stop_reason.c_str());
    // Shared by the model common to all gathers and by the per-gather lists below; its std_error
    // column is the scaled one.
    const char* head = "  layer value         start          end       change   std_error\n";
    if (!report.shared.empty()) {
        text += " shared model:\n";
        text += head;
        for (const fit_parameter_change& c : report.shared) text += change_line(c);
    }
    text += " gather      picks   rms_before_s   rms_after_s  chi2/n_after  time_term_s  std_error_s\n";
    for (std::size_t k = 0; k < report.gathers.size(); ++k) {
        const joint_gather_result& g = report.gathers[k];
        // The picks column is the number matched after the fit, not the number the gather holds.
        text += format(" %-11s %5zu %14.5g %13.5g %13.5g %12.4g %12.4g\n", survey.gathers[k].name.c_str(),
                       g.after.matched, g.before.overall.rms_s, g.after.overall.rms_s,
                       g.after.overall.chi2_per_pick, g.time_term_s, g.time_term_standard_error_s);
    }
    // The emptiness check also protects the dereferences of lo and hi, which would be end
    // iterators for an empty list.
    if (!report.receiver_delays_s.empty()) {
        const auto [lo, hi] = std::minmax_element(report.receiver_delays_s.begin(), report.receiver_delays_s.end());
        text += format(" delay times of %zu receivers: %.4g to %.4g s (the gathers' column: the shots')\n",
                       report.receiver_delays_s.size(), *lo, *hi);
    }
    // Only this kind lists the parameters gather by gather; fit_json writes them for every kind.
    if (report.kind == joint_kind::neighbours) {
        text += format(" smoothness term %.6g\n", report.smoothness_after);
        for (const joint_gather_result& g : report.gathers) {
            text += " " + g.name + ":\n" + head;
            for (const fit_parameter_change& c : g.parameters) text += change_line(c);
        }
    }
    return text;
}

std::string fit_json(const survey_record& survey, const joint_report& report) {
    // Starting from json::array() makes an empty list come out as [], where a default json would
    // be null.
    json shared = json::array();
    for (const fit_parameter_change& c : report.shared) shared.push_back(change_json(c));
    json gathers = json::array();
    for (std::size_t k = 0; k < report.gathers.size(); ++k) {
        const joint_gather_result& g = report.gathers[k];
        json parameters = json::array();
        for (const fit_parameter_change& c : g.parameters) parameters.push_back(change_json(c));
        // "picks" is the count before the fit's matching, unlike the table's column of that name,
        // which corresponds to "matched" here.
        gathers.push_back({{"name", survey.gathers[k].name},
                           {"shot_x_km", survey.gathers[k].shot_x_km},
                           {"picks", g.before.picks},
                           {"matched", g.after.matched},
                           {"rms_before_s", g.before.overall.rms_s},
                           {"rms_after_s", g.after.overall.rms_s},
                           {"chi2_per_pick_before", g.before.overall.chi2_per_pick},
                           {"chi2_per_pick_after", g.after.overall.chi2_per_pick},
                           {"time_term_s", g.time_term_s},
                           {"time_term_standard_error_s", g.time_term_standard_error_s},
                           {"parameters", parameters}});
    }
    // A braced list of pairs that each begin with a string becomes a JSON object, and the default
    // json type writes its keys in alphabetical order, not in the order given here.
    const json j = {{"kind", joint_kind_name(report.kind)},
                    {"time_terms", report.time_terms},
                    {"shot_delays", report.shot_delays},
                    {"picks", report.picks},
                    {"matched_before", report.matched_before},
                    {"matched_after", report.matched_after},
                    {"chi2_before", report.chi2_before},
                    {"chi2_after", report.chi2_after},
                    {"objective_before", report.objective_before},
                    {"objective_after", report.objective_after},
                    {"smoothness_after", report.smoothness_after},
                    {"degrees_of_freedom", report.degrees_of_freedom},
                    {"rounds", report.rounds},
                    {"iterations", report.iterations},
                    {"evaluations", report.evaluations},
                    {"stopped", report.stopped},
                    {"stop_reason", report.stop_reason},
                    {"shared", shared},
                    {"receiver_delays_s", report.receiver_delays_s},
                    {"receiver_delay_standard_errors_s", report.receiver_delay_standard_errors_s},
                    {"gathers", gathers}};
    return j.dump(1) + "\n";
}

}  // namespace raykite
