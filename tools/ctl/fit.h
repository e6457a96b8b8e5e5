// `raykite-ctl fit`: fits layers of the model raykite holds to the session's picks, prints
// the report and, unless it is a dry run, posts the fitted values to raykite command by
// command, waiting for each, then prints the misfit of the model raykite then holds.
#pragma once

#include <string>
#include <vector>

#include "config/project_directories.h"
#include "picks/pick_table.h"

namespace raykite::ctl {

struct fit_arguments {
    std::string layers;               // "3", "3,4" or "all"; empty: all
    std::vector<std::string> constraints;  // --constraint texts (add_fit_constraint)
    std::string params = "vt,vb,dz";  // which of vt, vb, dz move
    bool dry_run = false;             // report only, post nothing
    bool json = false;
    std::string picks_file;  // empty: the picks raykite loaded
    std::vector<std::string> phase_mappings;
    bool first_arrivals = false;
    double default_uncertainty_s = default_pick_uncertainty_s;  // for picks that give none
    double timeout_seconds = 5.0;                               // per command posted
};

// Returns the exit status: 0, or 2 when raykite refused a command of the route (the
// commands after it are not posted). Throws raykite_error when no raykite runs in the
// project, there are no picks, or the fit refuses the request.
int fit_live_model(const project_directories& dirs, const fit_arguments& args);

// `raykite-ctl restore FILE`: takes raykite to the model of the binary model file FILE (the
// model kept before a route, raykite-before-route.out), exactly where raykite's steps allow,
// under the route lease. Returns the exit status: 0 when raykite then holds it exactly, 2
// when raykite refused a command, 1 when it holds another model (the differences said).
int restore_model_file(const project_directories& dirs, const std::string& model_file,
                       double timeout_seconds);

}  // namespace raykite::ctl
