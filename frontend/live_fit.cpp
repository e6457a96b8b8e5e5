/*
 * Fits layers of a model held by raykite to picks, and later posts the result. fit_live_state
 * changes nothing in raykite; it keeps the start state, picks and options together in the
 * live_fit. post_live_fit uses these to see whether the model is still the fitted one and to
 * measure the misfit on the same terms after posting.
 */
#include "frontend/live_fit.h"

#include <cstdio>

#include "core/raykite_error.h"
#include "fit/fit_layers.h"
#include "frontend/raykite_process.h"

namespace raykite {

shot_geometry geometry_of(const live_state& state) {
    return {state.source_depth_km, state.receiver_depth_km};
}

live_fit fit_live_state(const live_state& state, const live_fit_request& request) {
    live_fit fit;
    fit.start = state;
    fit.picks_file = request.picks_file;
    // A file named in the request wins over the one raykite has loaded.
    if (fit.picks_file.empty() && state.picks) fit.picks_file = state.picks->file;
    if (fit.picks_file.empty()) {
        throw raykite_error("fit: raykite has no picks loaded; give --picks FILE");
    }
    fit.picks = read_pick_table(fit.picks_file, request.default_uncertainty_s).picks;
    fit.options = request.options;
    fit_request what;
    set_fit_layers(request.layers.empty() ? "all" : request.layers, what);
    set_fit_params(request.params, what);
    for (const std::string& text : request.constraints) add_fit_constraint(text, what);
    fit.report = fit_layers(state.model, geometry_of(state), fit.picks, fit.options, what);
    // This route holds for the start state; post_live_fit plans its own from the state it finds.
    fit.route = plan_model_route(state.model, state.current_layer,
                                 state.steps.thickness_increment_km, fit.report.model);
    return fit;
}

posted_fit post_live_fit(route_lease& lease, const live_fit& fit, double timeout_seconds,
                         void (*before_each)(const std::string& line)) {
    const std::string& project_dir = lease.project_dir();
    const std::string& exchange_dir = lease.exchange_dir();
    posted_fit result;
    const live_state held = running_raykite(project_dir, exchange_dir);
    if (!model_differences(held.model, fit.start.model).empty()) {
        throw raykite_error(
            "fit: raykite's model changed since the fit; nothing posted, fit again");
    }
    // From the state as it is now: the current layer or the step may have changed.
    const model_route route = plan_model_route(held.model, held.current_layer,
                                               held.steps.thickness_increment_km, fit.report.model);
    result.posting = post_route(lease, held.model, route.commands, timeout_seconds, before_each);
    // Read again even after a refusal part way, so the misfit and differences describe the model
    // raykite really holds.
    result.now = running_raykite(project_dir, exchange_dir);
    result.misfit =
        misfit_of_model(result.now.model, geometry_of(result.now), fit.picks, fit.options);
    // Compared with what the route predicts, not with the fitted values, so rounding by the field
    // texts does not count as a difference.
    result.unequal = model_differences(result.now.model, route.reached);
    return result;
}

std::string miss_line(const route_miss& m) {
    char line[160];
    // Seven significant digits suit the single-precision values.
    std::snprintf(line, sizeof line, "layer %d %s: raykite holds %.7g, the fit gave %.7g %s",
                  m.layer, m.param.c_str(), m.reached, m.wanted, m.param == "dz" ? "km" : "km/s");
    return line;
}

}  // namespace raykite
