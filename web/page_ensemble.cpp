/*
 * Turns the page's JSON settings into a sampling run, and the run's result into one JSON report.
 * page_ensemble_request_of validates the settings with no model at hand; page_ensemble then builds
 * the request for the live model, checks the layer numbers against it, samples, and adds the
 * density, the fan and the picks file's name. Both go through ensemble_request_of, so a setting it
 * refuses is refused before sampling starts. Nothing is kept between calls.
 */
#include "web/page_ensemble.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "analysis/analysis_model.h"
#include "analysis/branches.h"
#include "core/raykite_error.h"
#include "ensemble/ensemble_json.h"
#include "ensemble/ensemble_summaries.h"
#include "fit/fit_parameters.h"
#include "fit/fit_request.h"
#include "picks/pick_table.h"

namespace raykite::web {
namespace {

using nlohmann::json;

// Points of one fan curve at most: the fan is drawn faint and thin, a coarser line serves.
constexpr std::size_t fan_points = 400;

// The value is compared as a double, so 2000.0 passes like 2000, while 2000.5 is refused because
// floor changes it. The field must be present, since operator[] on a const json does not cope with
// a missing key; the caller passes only names it has just met in the body.
std::size_t whole_number(const json& body, const char* name, double low, double high) {
    const json& value = body[name];
    if (!value.is_number() || value.get<double>() != std::floor(value.get<double>()) ||
        value.get<double>() < low || value.get<double>() > high) {
        char range[64];
        std::snprintf(range, sizeof range, "%.0f to %.0f", low, high);
        throw raykite_error(std::string("ensemble: ") + name + " is a whole number from " + range);
    }
    // The range check comes first: with low at 0 or more, no negative value reaches this unsigned
    // cast.
    return static_cast<std::size_t>(value.get<double>());
}

json fan_of(const ensemble_result& result, const live_state& state, offset_range range,
            std::size_t wanted) {
    json fan = json::array();
    const std::size_t chains = result.chains.size();
    const std::size_t kept = result.common_kept;
    if (chains == 0 || kept == 0 || wanted == 0) return fan;
    const std::size_t total = chains * kept;
    const std::size_t n = std::min(wanted, total);
    for (std::size_t i = 0; i < n; ++i) {
        // Evenly through the pooled states, chain after chain.
        const std::size_t at = (2 * i + 1) * total / (2 * n);
        // Pooled states are numbered chain after chain, so the quotient is the chain and the
        // remainder the state within it. With 4 chains of 250 states and 40 models wanted, i runs
        // from at = 12 to at = 987, the middles of 40 equal parts; i = 24 gives 612, which is
        // chain 2, state 112.
        const layer_model model = sampled_model(result, at / kept, at % kept);
        try {
            const analysis_model prepared =
                prepare_analysis_model(model, {state.source_depth_km, state.receiver_depth_km});
            for (const branch& b : complete_branches(prepared, range)) {
                // For a branch of fewer than 400 points the division gives 0; the max raises it to
                // 1, without which the loop below would not advance.
                const std::size_t step = std::max<std::size_t>(1, b.points.size() / fan_points);
                json x = json::array(), t = json::array();
                for (std::size_t k = 0; k < b.points.size(); k += step) {
                    x.push_back(b.points[k].x_km);
                    t.push_back(b.points[k].t_s);
                }
                // The stride can miss the last point, and the curve would then stop short of the
                // branch's end. With 1000 points and step 2 the loop ends at index 998, so 999 is
                // added here. The size test comes first because size() - 1 wraps round for an
                // empty branch.
                if (b.points.size() > 1 && (b.points.size() - 1) % step != 0) {
                    x.push_back(b.points.back().x_km);
                    t.push_back(b.points.back().t_s);
                }
                fan.push_back({{"branch", branch_name(b.id)}, {"x_km", x}, {"t_s", t}});
            }
        } catch (const raykite_error&) {
            // A sampled model lies within the prior, which holds only models the analysis
            // takes; should one fail, the fan is drawn without it.
        }
    }
    return fan;
}

// Shares are rounded to four decimals, which shortens the text: 0.123456 is sent as 0.1235, and a
// share below 0.00005 as 0.
json density_json(const velocity_depth_density& d) {
    json share = json::array();
    for (const double s : d.share) share.push_back(std::round(s * 1e4) / 1e4);
    return {{"max_depth_km", d.max_depth_km},   {"min_speed_kmps", d.min_speed_kmps},
            {"max_speed_kmps", d.max_speed_kmps}, {"depth_cells", d.depth_cells},
            {"speed_cells", d.speed_cells},     {"models", d.models},
            {"share", share}};
}

}  // namespace

page_ensemble_request page_ensemble_request_of(const json& body) {
    if (!body.is_object()) {
        throw raykite_error("an ensemble is asked for as {\"models\": N, \"chains\": K, ...}");
    }
    // Starts from the struct's defaults, so a field left out of the body keeps its default.
    // fan_models has no field here and stays at its default.
    page_ensemble_request asked;
    for (const auto& [key, value] : body.items()) {
        if (key == "models") {
            asked.models = whole_number(body, "models", 100, 1e9);
        } else if (key == "chains") {
            asked.chains = static_cast<int>(whole_number(body, "chains", 1, 64));
        } else if (key == "seed") {
            // whole_number reads through a double, which holds whole numbers up to this bound
            // exactly, so a seed is not rounded on the way.
            asked.seed = whole_number(body, "seed", 0, 9007199254740991.0);
        } else if (key == "burn_in") {
            // Written as a negated range so that a NaN would be refused too. 1 itself is excluded,
            // as burn-in would then take the whole chain.
            if (!value.is_number() || !(value.get<double>() >= 0.0 && value.get<double>() < 1.0)) {
                throw raykite_error("ensemble: burn_in is a share of each chain from 0 up to 1");
            }
            asked.burn_in_fraction = value.get<double>();
        } else if (key == "layers" || key == "params") {
            if (!value.is_string()) throw raykite_error("ensemble: " + key + " is given as text");
            const std::string text = value.get<std::string>();
            (key == "layers" ? asked.layers : asked.params) = text.empty() ? (key == "layers" ? "all" : "vt,vb,dz") : text;
        } else {
            throw raykite_error("ensemble: unknown field \"" + key + "\"");
        }
    }
    // The result is dropped. The model is not known here, so the layer count of 1 is arbitrary,
    // and page_ensemble checks the layer numbers against the real count.
    ensemble_request_of(asked, 1);  // refuses what the fit's readers refuse, before any work
    return asked;
}

ensemble_request ensemble_request_of(const page_ensemble_request& asked, int layers) {
    ensemble_request request;
    // As raykite-curves: every layer named, none held for want of picks.
    if (asked.layers == "all") {
        for (int i = 1; i <= layers; ++i) request.parameters.layers.push_back(i);
    } else {
        request.parameters.layers = parse_fit_layers(asked.layers);
    }
    // The parameters are filled in before the check, which looks at layers and parameters
    // together.
    set_fit_params(asked.params, request.parameters);
    check_ensemble_constraints(request.parameters);
    request.evaluations = asked.models;
    request.chains = asked.chains;
    request.seed = asked.seed;
    request.burn_in_fraction = asked.burn_in_fraction;
    return request;
}

json page_ensemble(const live_state& state, const page_ensemble_request& asked,
                   const misfit_options& options, const ensemble_controls& controls) {
    if (!state.picks) throw raykite_error("ensemble: raykite has no picks loaded");
    const pick_table table = read_pick_table(state.picks->file, default_pick_uncertainty_s);
    const ensemble_request request = ensemble_request_of(asked, state.model.nl);
    for (const int layer : request.parameters.layers) {
        if (layer < 1 || layer > state.model.nl) {
            throw raykite_error("ensemble: layer " + std::to_string(layer) + " is not one of the " +
                                std::to_string(state.model.nl) + " layers");
        }
    }
    const ensemble_result result =
        run_ensemble(state.model, {state.source_depth_km, state.receiver_depth_km}, table.picks,
                     options, request, controls);
    json report = ensemble_json(result);
    report["density"] = density_json(velocity_depth_density_of(result, 20000, 120, 120));
    // Offsets count as distances from the shot, and the largest sets the range: a window from -50
    // to 20 km gives 50, and a pick at -80 km widens it to 80. The floor of 1 km keeps the range
    // from being empty.
    offset_range range{0.0, std::max({1.0, std::fabs(double(state.window.xmin_km)),
                                      std::fabs(double(state.window.xmax_km))})};
    for (const table_pick& p : table.picks) range.max_km = std::max(range.max_km, std::fabs(p.x_km));
    report["fan"] = fan_of(result, state, range, asked.fan_models);
    // Counts the models drawn from the pool, including one fan_of left out because the analysis
    // refused it.
    report["fan_models"] = std::min(asked.fan_models, result.chains.size() * result.common_kept);
    report["picks_file"] = state.picks->file;
    return report;
}

}  // namespace raykite::web
