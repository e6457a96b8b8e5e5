/*
 * Fits model layers to the picks and reports the result. The options fill a fit request, the fit
 * returns a report holding the fitted model, and that model is saved before the report is printed.
 */
#include "tools/curves/fit_output.h"

#include "fit/fit_layers.h"
#include "fit/fit_report_text.h"
#include "model/model_file.h"
#include "picks/pick_table.h"
#include "tools/curves/analysis_output.h"

namespace raykite {

void print_fit(std::FILE* out, const layer_model& model, const curves_options& options) {
    const pick_table table = read_pick_table(options.picks_path, options.default_uncertainty_s);
    fit_request request;
    set_fit_layers(options.fit_layers, request);
    set_fit_params(options.fit_params, request);
    for (const std::string& text : options.fit_constraints) add_fit_constraint(text, request);
    const fit_report report =
        fit_layers(model, geometry_of(options), table.picks, misfit_options_of(options), request);
    // Saving first means that an exception from the write ends the call before the line below can
    // claim the file was written.
    if (!options.output_model_path.empty()) {
        write_model_file(options.output_model_path, report.model, model_write_mode::replace);
    }
    std::string text =
        options.json ? fit_report_json(report).dump(2) + "\n" : fit_report_table(report);
    // The note is left out of JSON output, where an extra line of plain text would make the
    // document unparsable.
    if (!options.output_model_path.empty() && !options.json) {
        text += "fitted model written to " + options.output_model_path + "\n";
    }
    write_out(out, text);
}

}  // namespace raykite
