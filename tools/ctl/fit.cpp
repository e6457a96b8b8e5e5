/*
 * Carries out the fit and restore commands against the running raykite. Each first settles its
 * goal, a fitted model or one read from a file, then takes a route_lease, posts under it and turns
 * the outcome into text and an exit status. Lease notes and refusals go to standard error, which
 * keeps the JSON of a fit a single document on standard output.
 */
#include "tools/ctl/fit.h"

#include <iostream>
#include <nlohmann/json.hpp>

#include "analysis/misfit_report.h"
#include "analysis/phase_map.h"
#include "fit/fit_report_text.h"
#include "frontend/live_fit.h"
#include "frontend/raykite_process.h"
#include "frontend/route_lease.h"
#include "frontend/route_posting.h"
#include "model/model_file.h"

namespace raykite::ctl {
namespace {

// Kept apart from 1, which restore returns when all was accepted but the model still differs.
constexpr int refused_status = 2;

}  // namespace

// Returns 0 even when raykite ends up with values other than those posted; these show only as
// warnings, or under not_as_posted in the JSON.
int fit_live_model(const project_directories& dirs, const fit_arguments& args) {
    const std::string project = dirs.project.string();
    const std::string exchange = dirs.exchange.string();
    live_fit_request request;
    request.layers = args.layers;
    request.params = args.params;
    request.constraints = args.constraints;
    request.picks_file = args.picks_file;
    request.options = misfit_options_of(args.phase_mappings, args.first_arrivals, project);
    request.default_uncertainty_s = args.default_uncertainty_s;
    // The fit is worked out before the lease is taken, so the lease is not held during the
    // calculation.
    const live_fit fit = fit_live_state(running_raykite(project, exchange), request);

    nlohmann::ordered_json out = {{"picks_file", fit.picks_file},
                                  {"fit", fit_report_json(fit.report)},
                                  {"dry_run", args.dry_run}};
    // Both start as empty arrays so that the keys are present in every JSON result; a dry run
    // prints "commands" as [].
    out["commands"] = nlohmann::ordered_json::array();
    out["misses"] = nlohmann::ordered_json::array();
    for (const route_miss& m : fit.route.misses) out["misses"].push_back(miss_line(m));
    if (!args.json) {
        std::cout << "fit of " << fit.picks.size() << " picks of " << fit.picks_file << ":\n"
                  << fit_report_table(fit.report);
        for (const route_miss& m : fit.route.misses) std::cout << miss_line(m) << '\n';
        // Flushed so that the report is out before the lease is requested and anything goes to
        // standard error.
        std::cout.flush();
    }
    // Leaves before the lease is made, so a dry run neither takes one nor posts.
    if (args.dry_run) {
        if (args.json) std::cout << out.dump(2) << '\n';
        if (!args.json) {
            for (const route_command& c : fit.route.commands)
                std::cout << "would post " << command_line(c) << '\n';
        }
        return 0;
    }

    route_lease lease(project, exchange, "raykite-ctl", "fit", args.timeout_seconds);
    for (const std::string& note : lease.notes()) std::cerr << "raykite-ctl: " << note << '\n';
    // With JSON the callback is null, as progress lines would spoil the document. The unary plus
    // turns the lambda into a function pointer, which the conditional needs to find a common type
    // with nullptr.
    const posted_fit posted = post_live_fit(
        lease, fit, args.timeout_seconds,
        args.json ? nullptr
                  : +[](const std::string& line) { std::cout << "posting " << line << std::endl; });
    out["commands"] = posted.posting.posted;
    int status = 0;
    // No early return here: the commands before the refused one may have changed the model, so its
    // misfit is still reported and the status is returned at the end.
    if (posted.posting.refusal) {
        for (const std::string& line : posted.posting.refusal->lines) std::cerr << line << '\n';
        std::cerr << "raykite-ctl: raykite refused " << posted.posting.posted.back()
                  << "; the rest of the fit was not posted; " << posted.posting.cut_report
                  << std::endl;
        status = refused_status;
    }
    out["raykite_misfit"] = misfit_json(posted.misfit);
    // Readers of this output get the misfit without its residuals.
    out["raykite_misfit"].erase("residuals");
    if (args.json) {
        out["not_as_posted"] = posted.unequal;
        std::cout << out.dump(2) << '\n';
    } else {
        for (const std::string& line : posted.unequal) std::cout << "warning: " << line << '\n';
        std::cout << "misfit of the model raykite holds now:\n" << misfit_table(posted.misfit);
    }
    std::cout.flush();
    return status;
}

int restore_model_file(const project_directories& dirs, const std::string& model_file,
                       double timeout_seconds) {
    layer_model target;
    // Read before the lease is taken, so the lease is not held while the file is loaded.
    read_model_file(model_file, target);
    route_lease lease(dirs.project.string(), dirs.exchange.string(), "raykite-ctl", "restore",
                      timeout_seconds);
    for (const std::string& note : lease.notes()) std::cerr << "raykite-ctl: " << note << '\n';
    const posted_restore posted = post_restore(
        lease, target, 0, timeout_seconds,
        +[](const std::string& line) { std::cout << "posting " << line << std::endl; });
    // Unlike a fit, a refused restore ends at once, without listing the differences.
    if (posted.posting.refusal) {
        for (const std::string& line : posted.posting.refusal->lines) std::cerr << line << '\n';
        std::cerr << "raykite-ctl: raykite refused " << posted.posting.posted.back() << "; "
                  << posted.posting.cut_report << std::endl;
        return refused_status;
    }
    if (posted.differences.empty()) {
        std::cout << "raykite holds the model of " << model_file << " exactly" << std::endl;
        return 0;
    }
    std::cerr << "raykite-ctl: raykite does not hold the model of " << model_file
              << " exactly:\n";
    for (const std::string& line : posted.differences) std::cerr << "  " << line << '\n';
    return 1;
}

}  // namespace raykite::ctl
