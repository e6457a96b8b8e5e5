#include "tools/ctl/fit.h"

#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>

#include "analysis/misfit_report.h"
#include "commands/command_table.h"
#include "core/raykite_error.h"
#include "fit/fit_layers.h"
#include "fit/fit_report_text.h"
#include "frontend/model_route.h"
#include "frontend/raykite_process.h"
#include "frontend/route_posting.h"

namespace raykite::ctl {
namespace {

constexpr int refused_status = 2;

shot_geometry geometry_of(const live_state& state) {
    return {state.source_depth_km, state.receiver_depth_km};
}

std::string miss_line(const route_miss& m) {
    char line[160];
    std::snprintf(line, sizeof line, "layer %d %s: raykite holds %.7g, the fit gave %.7g %s",
                  m.layer, m.param.c_str(), m.reached, m.wanted, m.param == "dz" ? "km" : "km/s");
    return line;
}

}  // namespace

int fit_live_model(const project_directories& dirs, const fit_arguments& args) {
    const std::string project = dirs.project.string();
    const std::string exchange = dirs.exchange.string();
    const live_state state = running_raykite(project, exchange);
    std::string picks_file = args.picks_file;
    if (picks_file.empty() && state.picks) picks_file = state.picks->file;
    if (picks_file.empty()) {
        throw raykite_error("fit: raykite has no picks loaded; give --picks FILE");
    }
    const pick_table table = read_pick_table(picks_file, args.default_uncertainty_s);
    misfit_options options;
    options.first_arrivals = args.first_arrivals;
    for (const std::string& mapping : args.phase_mappings)
        add_phase_mapping(mapping, options.phase_map);
    fit_request request;
    request.layers =
        args.layers.empty() ? std::vector<int>{state.current_layer} : parse_fit_layers(args.layers);
    set_fit_params(args.params, request);

    const fit_report report =
        fit_layers(state.model, geometry_of(state), table.picks, options, request);
    const model_route route = plan_model_route(state.model, state.current_layer,
                                               state.steps.thickness_increment_km, report.model);
    nlohmann::ordered_json out = {
        {"picks_file", picks_file}, {"fit", fit_report_json(report)}, {"dry_run", args.dry_run}};
    out["commands"] = nlohmann::ordered_json::array();
    out["misses"] = nlohmann::ordered_json::array();
    for (const route_miss& m : route.misses) out["misses"].push_back(miss_line(m));
    if (!args.json) {
        std::cout << "fit of " << table.picks.size() << " picks of " << picks_file << ":\n"
                  << fit_report_table(report);
        for (const route_miss& m : route.misses) std::cout << miss_line(m) << '\n';
        std::cout.flush();
    }
    if (args.dry_run) {
        if (args.json) std::cout << out.dump(2) << '\n';
        if (!args.json) {
            for (const route_command& c : route.commands)
                std::cout << "would post " << command_line(c) << '\n';
        }
        return 0;
    }

    const route_posting posting = post_route(
        exchange, route.commands, args.timeout_seconds,
        args.json ? nullptr
                  : +[](const std::string& line) { std::cout << "posting " << line << std::endl; });
    out["commands"] = posting.posted;
    int status = 0;
    if (posting.refusal) {
        for (const std::string& line : posting.refusal->lines) std::cerr << line << '\n';
        std::cerr << "raykite-ctl: raykite refused " << posting.posted.back()
                  << "; the rest of the fit was not posted" << std::endl;
        status = refused_status;
    }
    const live_state now = running_raykite(project, exchange);
    const misfit_result held = misfit_of_model(now.model, geometry_of(now), table.picks, options);
    out["raykite_misfit"] = misfit_json(held);
    out["raykite_misfit"].erase("residuals");
    // Where raykite's model is not the one the route predicted (another front end may have
    // changed it meanwhile).
    const std::vector<std::string> changed = model_differences(now.model, route.reached);
    if (args.json) {
        out["not_as_posted"] = changed;
        std::cout << out.dump(2) << '\n';
    } else {
        for (const std::string& line : changed) std::cout << "warning: " << line << '\n';
        std::cout << "misfit of the model raykite holds now:\n" << misfit_table(held);
    }
    std::cout.flush();
    return status;
}

}  // namespace raykite::ctl
