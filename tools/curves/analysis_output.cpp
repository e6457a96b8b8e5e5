/*
 * Writes the results of the travel-time analysis to an open stream: either the points of the
 * branches or the misfit of picks. Both printers turn the options, given in metres, into a
 * geometry in kilometres, build text in memory and send it through write_out, which turns a failed
 * write into a raykite_error. check_sweep_depths stands apart: it prints nothing and throws when a
 * depth lies below layer 1.
 */
#include "tools/curves/analysis_output.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <string>

#include "analysis/branches.h"
#include "analysis/misfit.h"
#include "analysis/misfit_report.h"
#include "analysis/phase_map.h"
#include "core/raykite_error.h"
#include "core/units.h"
#include "picks/pick_table.h"

namespace raykite {
namespace {

constexpr double km_per_m = 0.001;

// The shortest text that reads back to the same double.
void append(std::string& line, double value) {
    // The longest shortest form of a double has 24 characters, as in -2.2250738585072014e-308, so
    // to_chars has room and its error code needs no test.
    char digits[32];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    line.append(digits, result.ptr);
}

std::string fixed(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

}  // namespace

shot_geometry geometry_of(const curves_options& options) {
    return {options.source_depth_m * km_per_m, options.receiver_depth_m * km_per_m};
}

// The "." makes the current folder the project whose phase map applies.
misfit_options misfit_options_of(const curves_options& options) {
    // Run in a project's folder, its phase map holds unless --phase says otherwise.
    return raykite::misfit_options_of(options.phase_mappings, options.first_arrivals, ".");
}

// The flush brings out errors that buffering would hide, such as a full disk, while they can still
// be reported. Empty text passes the size test and is just flushed.
void write_out(std::FILE* out, const std::string& text) {
    if (std::fwrite(text.data(), 1, text.size(), out) != text.size() || std::fflush(out) != 0) {
        throw raykite_error(std::string("standard output: ") + std::strerror(errno));
    }
}

void print_complete_branches(std::FILE* out, const layer_model& model,
                             const curves_options& options) {
    const analysis_model prepared = prepare_analysis_model(model, geometry_of(options));
    const char separator = options.csv ? ',' : ' ';
    std::string text =
        options.csv ? "branch,p_s_per_km,x_km,t_s\n" : "# branch p_s_per_km x_km t_s\n";
    for (const branch& b : complete_branches(prepared, {0.0, options.max_offset_km})) {
        const std::string name = branch_name(b.id);
        for (const branch_point& point : b.points) {
            text += name;
            text += separator;
            append(text, point.p_s_per_km);
            text += separator;
            append(text, point.x_km);
            text += separator;
            append(text, point.t_s);
            text += '\n';
        }
        // Tested after a whole branch, so the text can exceed this size by one branch; it bounds
        // memory without a write per line.
        if (text.size() > 60000) {
            write_out(out, text);
            text.clear();
        }
    }
    // Sends the remainder, which is the header alone when there are no branches.
    write_out(out, text);
}

void print_misfit(std::FILE* out, const layer_model& model, const curves_options& options) {
    const pick_table table = read_pick_table(options.picks_path, options.default_uncertainty_s);
    const misfit_result result =
        misfit_of_model(model, geometry_of(options), table.picks, misfit_options_of(options));
    write_out(out, options.json ? misfit_json(result).dump(2) + "\n" : misfit_table(result));
}

void check_sweep_depths(const layer_model& model, const curves_options& options) {
    const float m_per_km = 1000.0f;
    const float layer_1_m = model.nl >= 1 ? model.dz[1] * m_per_km : 0.0f;
    for (const auto& [option, depth_m] : {std::pair{"--src-depth-m", options.source_depth_m},
                                          std::pair{"--rec-depth-m", options.receiver_depth_m}}) {
        // Compared in the model's unit, and a depth equal to the thickness passes. With a layer 1
        // of 2 km, 2500 m is refused and the message gives the range as 0 to 2000 m.
        if (depth_m * m2km > model.dz[1]) {
            throw raykite_error(std::string(option) + " " + fixed("%g", depth_m) +
                                ": the sweep can place it in layer 1 only (0 to " +
                                fixed("%g", layer_1_m) + " m); --complete takes any depth");
        }
    }
}

}  // namespace raykite
