// A fit of layers of the model raykite holds to the session's picks, and the posting of the
// fitted values to raykite: what raykite-ctl fit and raykite-web's Fit button share.
#pragma once

#include <string>
#include <vector>

#include "analysis/misfit.h"
#include "fit/fit_request.h"
#include "state/live_state.h"
#include "frontend/model_route.h"
#include "frontend/route_posting.h"
#include "picks/pick_table.h"

namespace raykite {

struct live_fit_request {
    std::string layers;               // "3", "3,4" or "all"; empty: all
    std::vector<std::string> constraints;  // add_fit_constraint texts
    std::string params = "vt,vb,dz";  // which of vt, vb, dz move
    std::string picks_file;           // empty: the picks raykite loaded
    misfit_options options;
    double default_uncertainty_s = default_pick_uncertainty_s;  // for picks that give none
};

struct live_fit {
    live_state start;  // the state whose model was fitted
    std::string picks_file;
    std::vector<table_pick> picks;
    misfit_options options;
    fit_report report;
    model_route route;  // from the start state to the fitted model
};

// The source and receiver depths of the state.
shot_geometry geometry_of(const live_state& state);

// Fits the state's model; posts nothing. Throws raykite_error when there are no picks, the
// request cannot be read, or the fit refuses it.
live_fit fit_live_state(const live_state& state, const live_fit_request& request);

struct posted_fit {
    route_posting posting;
    live_state now;                    // the state after the last command
    misfit_result misfit;              // of the picks to the model raykite then holds
    std::vector<std::string> unequal;  // where that model is not the route's (model_differences)
};

// Posts the fit's route to the raykite running in the lease's project as the route of
// `lease` (of kind "fit"), command by command, each waited for within `timeout_seconds`; a
// refusal ends it (posting.refusal). `before_each` is as post_route's. Throws raykite_error,
// posting nothing, when no raykite runs there or its model is no longer the one fitted
// (another edit came in between), and as post_route does.
posted_fit post_live_fit(route_lease& lease, const live_fit& fit, double timeout_seconds,
                         void (*before_each)(const std::string& line) = nullptr);

// "layer 3 vt: raykite holds 5.7661, the fit gave 5.766123 km/s".
std::string miss_line(const route_miss& miss);

}  // namespace raykite
