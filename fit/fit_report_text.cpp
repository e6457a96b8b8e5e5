/*
 * Renders a finished fit report twice: as plain text for reading and as JSON for other programs.
 * Both start with the parameters and take names, units and labels from the same helpers, so a
 * parameter is called the same in each. The text leaves out parts that have nothing to show, while
 * the JSON writes its keys regardless, except for the optional chi2 map. Nothing is fitted here:
 * apart from each parameter's change and the map's least cell, the numbers are taken from the
 * report as they are.
 */
#include "fit/fit_report_text.h"

#include <cmath>
#include <cstdio>

#include "analysis/misfit_report.h"

namespace raykite {
namespace {

// The report stays in the model's own km and km/s, without the factor of 1000 used in the error
// messages about starting values.
std::string unit_of(fit_parameter_kind kind) {
    return kind == fit_parameter_kind::dz ? "km" : "km/s";
}

std::string parameter_row(const fit_parameter_change& p) {
    char row[200];
    // The change carries its sign, so 5.2 to 5.35 prints +0.1500. A held parameter is marked only
    // as held, even when at_bound is set as well.
    std::snprintf(row, sizeof row, "%5d %-6s %10.4f %10.4f %+10.4f %9.4f %9.4f %6.3f %-4s%s\n",
                  p.layer, parameter_name(p.kind).c_str(), p.start, p.end, p.end - p.start,
                  p.standard_error, p.scaled_standard_error, p.resolution, unit_of(p.kind).c_str(),
                  p.held ? " held" : p.at_bound ? " at its bound" : "");
    return row;
}

// The residuals entry is dropped from both the before and the after misfit, which leaves their
// summary; the other keys keep their order.
nlohmann::ordered_json misfit_without_residuals(const misfit_result& r) {
    nlohmann::ordered_json j = misfit_json(r);
    j.erase("residuals");
    return j;
}

std::string short_label(parameter_key key) {
    return std::to_string(key.layer) + "." + parameter_name(key.kind);
}

// The map as characters: '1' inside the 1-sigma contour, '2' inside the 2-sigma one, '.'
// outside, '*' at the grid's least value; y grows upwards.
std::string map_table(const chi2_map& map) {
    // The heading spells out 2.30 and 6.18, but the marks below compare with map.one_sigma and
    // map.two_sigma, so the two have to be changed together.
    std::string text = "chi2 map of " + parameter_label(map.x) + " (across) and " +
                       parameter_label(map.y) + " (up): 1 inside delta chi2 2.30 (1 sigma), " +
                       "2 inside 6.18 (2 sigma)\n";
    // The search starts at the first cell and moves only to a strictly smaller one, so among equal
    // cells the first in grid order gets the star.
    std::size_t best_x = 0;
    std::size_t best_y = 0;
    for (std::size_t y = 0; y < map.delta_chi2.size(); ++y)
        for (std::size_t x = 0; x < map.delta_chi2[y].size(); ++x)
            if (map.delta_chi2[y][x] < map.delta_chi2[best_y][best_x]) {
                best_x = x;
                best_y = y;
            }
    char label[64];
    // The test comes before the decrement, so the unsigned index runs from the last row down to 0
    // and stops without wrapping. Starting at the last row puts the highest y on top.
    for (std::size_t row = map.delta_chi2.size(); row-- > 0;) {
        std::snprintf(label, sizeof label, "%10.4f ", map.y_values[row]);
        text += label;
        for (std::size_t x = 0; x < map.delta_chi2[row].size(); ++x) {
            const double d = map.delta_chi2[row][x];
            // The tests run from the narrowest to the widest: with limits 2.30 and 6.18, a delta
            // of 1.9 gives '1', 4.0 gives '2' and 7.0 gives '.'. The star comes first because the
            // least cell would otherwise show as '1'.
            text += row == best_y && x == best_x ? '*'
                    : d <= map.one_sigma         ? '1'
                    : d <= map.two_sigma         ? '2'
                                                 : '.';
        }
        text += '\n';
    }
    // The empty string padded to ten places and the space after it match the width of the row
    // labels, so the x range begins under the first column. x_values must not be empty, as front
    // and back need an element.
    std::snprintf(label, sizeof label, "%10s %.4f to %.4f\n", "", map.x_values.front(),
                  map.x_values.back());
    text += label;
    return text;
}

}  // namespace

std::string fit_report_table(const fit_report& r) {
    std::string text =
        "layer param       start        end     change  std_err  scaled  resol unit\n";
    for (const fit_parameter_change& p : r.parameters) text += parameter_row(p);
    // One buffer is reused for each formatted line and appended at once; snprintf cuts a longer
    // line short instead of writing past the end.
    char line[240];
    std::snprintf(line, sizeof line,
                  "chi2 %.3f -> %.3f (damping %.3f), degrees of freedom %d; rms %.4f -> %.4f s\n",
                  r.chi2_before, r.chi2_after, r.damping_after, r.degrees_of_freedom,
                  r.before.overall.rms_s, r.after.overall.rms_s);
    text += line;
    // With a single parameter the matrix would be one cell and say nothing. The correlation must
    // have a row and a column for each parameter, held ones included.
    if (r.parameters.size() > 1) {
        // Eleven spaces match the "%10s " label that opens each row, and the eight-wide headings
        // match the "%8.3f" cells. These widths have to change together.
        text += "correlations:\n" + std::string(11, ' ');
        for (const fit_parameter_change& p : r.parameters) {
            std::snprintf(line, sizeof line, "%8s", short_label({p.layer, p.kind}).c_str());
            text += line;
        }
        text += '\n';
        for (std::size_t a = 0; a < r.parameters.size(); ++a) {
            std::snprintf(line, sizeof line, "%10s ",
                          short_label({r.parameters[a].layer, r.parameters[a].kind}).c_str());
            text += line;
            for (std::size_t b = 0; b < r.parameters.size(); ++b) {
                std::snprintf(line, sizeof line, "%8.3f", r.correlation[a][b]);
                text += line;
            }
            text += '\n';
        }
    }
    if (r.map) text += map_table(*r.map);
    text += "before: " + misfit_table(r.before);
    text += "after: " + misfit_table(r.after);
    // The sum is tested so that the line also appears when only one side has uncovered picks, as
    // in 3 -> 0.
    if (r.before.uncovered + r.after.uncovered > 0) {
        std::snprintf(line, sizeof line,
                      "uncovered picks %zu -> %zu, their chi2 %.3f -> %.3f (counted by the fit, "
                      "timed on the tangent at their branch's end)\n",
                      r.before.uncovered, r.after.uncovered, r.uncovered_chi2_before,
                      r.uncovered_chi2_after);
        text += line;
    }
    text += "rounds " + std::to_string(r.rounds) + ", evaluations " +
            std::to_string(r.evaluations) + ", restarts " + std::to_string(r.restarts) +
            (r.restart_won ? " (one of them gave the fit)" : "") + "; stopped (" +
            fit_stop_name(r.stop) + "): " + r.stop_reason + "\n";
    // One line for each reason; a fit without rejected rounds adds none.
    for (const auto& [reason, count] : r.rejected_rounds) {
        text += "rejected rounds: " + std::to_string(count) + " x " + reason + "\n";
    }
    return text;
}

// ordered_json keeps keys in the order they are inserted, so the order of the statements here is
// the order of the output.
nlohmann::ordered_json fit_report_json(const fit_report& r) {
    nlohmann::ordered_json j;
    // Set explicitly so that an empty list is written as [] and not as null; rejected_rounds and
    // model are set up in the same way.
    j["parameters"] = nlohmann::ordered_json::array();
    // JSON has no infinity or NaN, so such a number becomes null. Bounds and map cells pass
    // through this; a reader can take a null bound as no finite limit on that side.
    auto finite = [](double v) { return std::isfinite(v) ? nlohmann::ordered_json(v) : nullptr; };
    for (const fit_parameter_change& p : r.parameters) {
        j["parameters"].push_back({{"layer", p.layer},
                                   {"param", parameter_name(p.kind)},
                                   {"unit", unit_of(p.kind)},
                                   {"start", p.start},
                                   {"end", p.end},
                                   {"change", p.end - p.start},
                                   {"standard_error", p.standard_error},
                                   {"scaled_standard_error", p.scaled_standard_error},
                                   {"resolution", p.resolution},
                                   {"lower", finite(p.lower)},
                                   {"upper", finite(p.upper)},
                                   {"at_bound", p.at_bound},
                                   {"held", p.held}});
    }
    j["correlation"] = r.correlation;
    j["held"] = r.held;
    j["chi2_before"] = r.chi2_before;
    j["chi2_after"] = r.chi2_after;
    j["damping_after"] = r.damping_after;
    j["uncovered_chi2_before"] = r.uncovered_chi2_before;
    j["uncovered_chi2_after"] = r.uncovered_chi2_after;
    j["degrees_of_freedom"] = r.degrees_of_freedom;
    j["before"] = misfit_without_residuals(r.before);
    j["after"] = misfit_without_residuals(r.after);
    j["rounds"] = r.rounds;
    j["evaluations"] = r.evaluations;
    j["restarts"] = r.restarts;
    j["restart_won"] = r.restart_won;
    j["rejected_rounds"] = nlohmann::ordered_json::object();
    for (const auto& [reason, count] : r.rejected_rounds) j["rejected_rounds"][reason] = count;
    j["stop"] = fit_stop_name(r.stop);
    j["stop_reason"] = r.stop_reason;
    // The chi2_map key exists only when the report has a map, so readers must test for it.
    if (r.map) {
        nlohmann::ordered_json rows = nlohmann::ordered_json::array();
        // The cells are copied one by one so that each passes through finite. Rows keep the grid's
        // order, in step with y_values, whereas the text map prints the last row first.
        for (const std::vector<double>& row : r.map->delta_chi2) {
            nlohmann::ordered_json out = nlohmann::ordered_json::array();
            for (double v : row) out.push_back(finite(v));
            rows.push_back(out);
        }
        j["chi2_map"] = {{"x", short_label(r.map->x)},
                         {"y", short_label(r.map->y)},
                         {"x_values", r.map->x_values},
                         {"y_values", r.map->y_values},
                         {"delta_chi2", rows},
                         {"one_sigma", r.map->one_sigma},
                         {"two_sigma", r.map->two_sigma}};
    }
    j["model"] = nlohmann::ordered_json::array();
    // Layers count from 1 in the model, so entry 0 of this array is layer 1.
    for (int i = 1; i <= r.model.nl; ++i) {
        // Widening to double is exact and shows the stored single-precision value: a velocity of
        // 6.1 appears as about 6.0999999.
        j["model"].push_back({{"vt_kmps", double(r.model.vt[i])},
                              {"vb_kmps", double(r.model.vb[i])},
                              {"dz_km", double(r.model.dz[i])}});
    }
    return j;
}

}  // namespace raykite
