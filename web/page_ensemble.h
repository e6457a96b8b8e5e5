// The ensemble the page shows for raykite's model and picks: the report raykite-curves
// --ensemble --json prints, with the velocity-depth density and a thinned set of sampled
// models' branches (the fan drawn under the live curves).
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "ensemble/ensemble_request.h"
#include "ensemble/ensemble_sampler.h"
#include "state/live_state.h"

namespace raykite::web {

struct page_ensemble_request {
    std::string layers = "all";  // as the fit's --fit-layers
    std::string params = "vt,vb,dz";
    std::size_t models = 20000;
    int chains = 4;
    std::uint64_t seed = 1;
    double burn_in_fraction = 0.5;  // of each chain, adapting and not kept
    std::size_t fan_models = 40;  // sampled models whose branches make the fan
};

// Reads the body {"models", "chains", "seed", "burn_in", "layers", "params"} (every field
// optional);
// throws raykite_error with one line for a field it cannot use.
page_ensemble_request page_ensemble_request_of(const nlohmann::json& body);

// The ensemble's request as raykite-curves --ensemble makes it from the same settings, for a
// model of `layers` layers.
ensemble_request ensemble_request_of(const page_ensemble_request& asked, int layers);

// Samples the state's model against its picks matched by `options` and gives
// {ensemble_json's fields..., "density": {"max_depth_km", "min_speed_kmps", "max_speed_kmps",
//  "depth_cells", "speed_cells", "models", "share" (row after row from the top)},
//  "fan": [{"branch", "x_km": [...], "t_s": [...]}], "fan_models"}.
nlohmann::json page_ensemble(const live_state& state, const page_ensemble_request& asked,
                             const misfit_options& options, const ensemble_controls& controls);

}  // namespace raykite::web
