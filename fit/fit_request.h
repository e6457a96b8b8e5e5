// What a fit of layers to picks is asked to do, and what it reports. The request names the
// layers and which of vt, vb and dz move; the report gives the misfit before and after, every
// parameter's change and standard error, and why the solver stopped.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "analysis/misfit.h"
#include "model/layer_model.h"

namespace raykite {

struct fit_request {
    std::vector<int> layers;  // 1..nl, each once
    bool fit_vt = true;
    bool fit_vb = true;
    bool fit_dz = true;
    // A layer that is constant at the start (vt and vb within same_speed_kmps) moves as one
    // velocity, vt = vb, and stays constant; with this set its vt and vb move apart.
    bool free_constant_layers = false;
    // Damping towards the starting values: every parameter adds ((p - p0) / prior)^2 to the
    // objective. Zero or less turns the damping of that kind off.
    double prior_speed_kmps = 1.0;
    double prior_thickness_km = 10.0;
    // Bounds: velocities stay above min_speed_kmps, thicknesses at or above
    // min_thickness_km (one metre, the smallest step of raykite's thickness step).
    double min_speed_kmps = 0.01;
    double min_thickness_km = 0.001;
    // Rounds of matching: the picks are matched to branches, the solver runs with that
    // matching held, then the picks are matched again; this many rounds at most.
    int max_rounds = 5;
    int max_evaluations_per_round = 400;
};

enum class fit_parameter_kind { vt, vb, v, dz };  // v: vt and vb of a constant layer together

struct fit_parameter_change {
    int layer = 0;
    fit_parameter_kind kind = fit_parameter_kind::vt;
    double start = 0.0;                  // km/s or km
    double end = 0.0;                    // as the model holds it (single precision)
    double standard_error = 0.0;         // from the pick uncertainties as given
    double scaled_standard_error = 0.0;  // times sqrt(chi2/dof) when that is above 1
    bool at_bound = false;
};

struct fit_report {
    layer_model start_model;
    layer_model model;  // the fitted model
    misfit_result before;
    misfit_result after;
    double chi2_before = 0.0;  // sum of (residual / uncertainty)^2 over the matched picks
    double chi2_after = 0.0;
    double damping_after = 0.0;  // the damping terms' share of the final objective
    int degrees_of_freedom = 0;  // picks used minus parameters
    std::vector<fit_parameter_change> parameters;
    int rounds = 0;
    int evaluations = 0;  // of the model's branches, derivatives included
    std::string stop_reason;
};

// "vt", "vb", "vt=vb", "dz".
std::string parameter_name(fit_parameter_kind kind);

// "3" or "3,4,5" as layer numbers; throws raykite_error naming `text` otherwise.
std::vector<int> parse_fit_layers(std::string_view text);

// "vt,vb,dz", any of them in any order, as the parameters `request` fits; throws
// raykite_error naming `text` for anything else or an empty list.
void set_fit_params(std::string_view text, fit_request& request);

}  // namespace raykite
