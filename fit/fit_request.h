// What a fit of layers to picks is asked to do, and what it reports. The request names the
// layers (or all of them), which of vt, vb and dz move, and the constraints the fitted model
// keeps; the report gives the misfit before and after, every parameter's change, standard
// error and correlations, what was held and why the solver stopped.
#pragma once

#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/misfit.h"
#include "model/layer_model.h"

namespace raykite {

enum class fit_parameter_kind { vt, vb, v, dz };  // v: vt and vb of a constant layer together

// One value of one layer, as a user names it: "3.vt", "5.dz".
struct parameter_key {
    int layer = 0;
    fit_parameter_kind kind = fit_parameter_kind::vt;

    auto operator<=>(const parameter_key&) const = default;
};

// Bounds of one value, km/s or km (the texts a user writes are in m/s and m).
struct parameter_limit {
    parameter_key key;
    double lower = -std::numeric_limits<double>::infinity();
    double upper = std::numeric_limits<double>::infinity();
};

enum class fit_loss { squares, huber, cauchy };

struct fit_request {
    std::vector<int> layers;  // 1..nl, each once
    bool all_layers = false;  // every layer, those the picks do not see held
    bool fit_vt = true;
    bool fit_vb = true;
    bool fit_dz = true;
    // A layer that is constant at the start (vt and vb within same_speed_kmps) moves as one
    // velocity, vt = vb, and stays constant; with this set its vt and vb move apart.
    bool free_constant_layers = false;
    std::vector<int> constant_layers;  // these move as one velocity whatever their start
    // Damping towards the starting values: every parameter adds ((p - p0) / prior)^2 to the
    // objective. Zero or less turns the damping of that kind off.
    double prior_speed_kmps = 1.0;
    double prior_thickness_km = 10.0;
    // Bounds for every velocity and thickness, and per value (limits, fixed).
    double min_speed_kmps = 0.1;
    double max_speed_kmps = 12.0;
    double min_thickness_km = 0.0;
    double max_thickness_km = std::numeric_limits<double>::infinity();
    std::vector<parameter_limit> limits;
    std::vector<parameter_key> fixed;
    // The velocity never decreases with depth across the base of these layers (vt of the
    // next >= vb), or anywhere in the model (also inside each layer). By default a fitted
    // model keeps every such order the start has; allow_inversions drops that default.
    std::vector<int> no_decrease_below;
    bool no_decrease_anywhere = false;
    bool allow_inversions = false;
    // The loss of a residual r in uncertainties: r^2, Huber's (r^2 inside loss_scale, linear
    // beyond) or Cauchy's (loss_scale^2 ln(1 + (r / loss_scale)^2)), for outlying picks.
    fit_loss loss = fit_loss::squares;
    double loss_scale = 1.5;
    // Rounds of matching: the picks are matched to branches, the solver runs with that
    // matching held, then the picks are matched again; this many rounds at most.
    int max_rounds = 20;
    int max_evaluations = 3000;
    // Restarts at most, and the seed of their perturbations: a fit of one layer restarts from
    // its best model perturbed (1-3 % in velocity, 5 % in thickness) when the solver stalls;
    // a joint fit always from four draws of the covariance at its best model, and from more
    // while that fits poorly and the last draw gained.
    int restarts = 6;
    unsigned restart_seed = 1;
    // A chi2 map over a grid of a pair of fitted values (the others held at the fit).
    std::optional<std::pair<parameter_key, parameter_key>> map_pair;
    int map_points = 21;
    // Derivatives by central differences instead of the exact ones (for comparison).
    bool finite_differences = false;
};

struct fit_parameter_change {
    int layer = 0;
    fit_parameter_kind kind = fit_parameter_kind::vt;
    double start = 0.0;                  // km/s or km
    double end = 0.0;                    // as the model holds it (single precision)
    double standard_error = 0.0;         // from the pick uncertainties as given
    double scaled_standard_error = 0.0;  // times sqrt(chi2/dof) when that is above 1
    double resolution = 0.0;             // diagonal of the resolution matrix: 1 the picks alone
    double lower = 0.0;                  // its bounds in the fit
    double upper = 0.0;
    bool at_bound = false;  // ends on a bound or on a constraint with a neighbour
    bool held = false;      // fixed, or held because no matched pick depends on it
};

// Delta chi2 over a grid of two fitted values, the others held at the fitted model.
struct chi2_map {
    parameter_key x;
    parameter_key y;
    std::vector<double> x_values;
    std::vector<double> y_values;
    std::vector<std::vector<double>> delta_chi2;  // [y][x]
    // Delta chi2 of 2.30 and 6.18 bound the joint 1- and 2-sigma regions of two values.
    double one_sigma = 2.30;
    double two_sigma = 6.18;
};

// Why a fit stopped: the solver's reasons, and the matching of picks to branches still
// changing (a round that re-matching undid, or rounds that ran out while it changed).
enum class fit_stop { converged, bound, no_descent, evaluations, matching_changed };

// "converged", "bound", "no descent", "evaluations", "matching changed".
std::string fit_stop_name(fit_stop stop);

struct fit_report {
    layer_model start_model;
    layer_model model;  // the fitted model
    misfit_result before;
    misfit_result after;
    double chi2_before = 0.0;  // sum of (residual / uncertainty)^2 over the matched picks
    double chi2_after = 0.0;
    double damping_after = 0.0;  // the damping terms' share of the final objective
    // The chi2 of the picks the model leaves uncovered (before.uncovered, after.uncovered),
    // which the fit counts too: each is timed on the tangent at the end of the branch it last
    // lay on (never covered: the candidate branch whose tangent passes nearest), a branch
    // gone altogether charges lost_branch_residual uncertainties.
    double uncovered_chi2_before = 0.0;
    double uncovered_chi2_after = 0.0;
    int degrees_of_freedom = 0;  // picks used minus parameters
    std::vector<fit_parameter_change> parameters;
    std::vector<std::vector<double>> correlation;  // of `parameters`, in their order
    std::vector<std::string> held;  // values asked for that no matched pick depends on
    std::optional<chi2_map> map;
    int rounds = 0;
    int evaluations = 0;       // sets of residuals computed (central differences' included)
    int restarts = 0;          // perturbed starts tried
    bool restart_won = false;  // the kept model came from one of them
    std::map<std::string, int> rejected_rounds;  // by reason
    fit_stop stop = fit_stop::converged;
    std::string stop_reason;  // the stop in words, with what was held
};

// "vt", "vb", "vt=vb", "dz".
std::string parameter_name(fit_parameter_kind kind);

// "layer 3 vt".
std::string parameter_label(parameter_key key);

// "3" or "3,4,5" as layer numbers, or "all"; throws raykite_error naming `text` otherwise.
std::vector<int> parse_fit_layers(std::string_view text);
void set_fit_layers(std::string_view text, fit_request& request);

// "vt,vb,dz", any of them in any order, as the parameters `request` fits; throws
// raykite_error naming `text` for anything else or an empty list.
void set_fit_params(std::string_view text, fit_request& request);

// "3.vt" (vt, vb, v or dz): throws raykite_error naming `text` otherwise.
parameter_key parse_parameter_key(std::string_view text);

// One constraint of a user, the texts of raykite-curves, raykite-ctl fit and the page:
//   bound=3.vt:5800:6400   bounds in m/s or m (either side may be empty)
//   fixed=3.dz             held at its start
//   constant=3             layer 3 moves as one velocity
//   no-decrease=3          vt of layer 4 >= vb of layer 3;  no-decrease=all  everywhere
//   inversions             drop the default that keeps the start's order of velocities
//   loss=huber[:K] | cauchy[:K] | squares
//   restarts=N
//   map=5.dz,5.vb[:N]      a chi2 map of the pair on N x N points
// Throws raykite_error naming the text for anything else.
void add_fit_constraint(std::string_view text, fit_request& request);

}  // namespace raykite
