/*
 * Works out how deep the shot and receivers lie below the datum, then shifts each pick's time by a
 * correction that depends on the mode. The checks on velocity and depths come before any
 * correction, and the depths, offsets, slopes and corrections share the index of gather.picks.
 * Only the ray mode needs a trial match against the model, to find its slopes.
 */
#include "survey/survey_statics.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/raykite_error.h"

namespace raykite {
namespace {

std::string depth_text(double km) {
    char text[48];
    std::snprintf(text, sizeof text, "%.3f m", km * 1000.0);
    return text;
}

}  // namespace

gather_statics statics_of(const gather_record& gather, const statics_settings& settings,
                          double datum_km, const layer_model& model,
                          const misfit_options& options) {
    const std::string who = "gather " + gather.name;
    const double v = settings.replacement_velocity_kmps;
    gather_statics s;
    // With the datum at 0.5 km, ground at 0.3 km and a shot 0.02 km deep, this gives 0.22 km.
    s.source_depth_km = datum_km - (gather.shot_elevation_km - gather.shot_depth_km);
    double shallowest = 0.0, deepest = 0.0;
    for (std::size_t k = 0; k < gather.picks.size(); ++k) {
        const double depth = datum_km - gather.picks[k].receiver_elevation_km;
        s.receiver_depth_km.push_back(depth);
        // The first pick sets both limits, as starting from 0 would distort the range of depths
        // lying all on one side of the datum. Without picks both stay 0.
        shallowest = k == 0 ? depth : std::min(shallowest, depth);
        deepest = k == 0 ? depth : std::max(deepest, depth);
    }
    const bool one_depth = deepest - shallowest <= 1e-6;
    const bool needs_velocity = settings.mode != statics_mode::model || !one_depth;
    if (needs_velocity && !(v > 0.0)) {
        throw raykite_error(
            who + (settings.mode == statics_mode::model
                       ? ": its receivers lie " + depth_text(shallowest) + " to " +
                             depth_text(deepest) +
                             " below the datum; give a replacement velocity for the difference"
                       : std::string(": ") + statics_mode_name(settings.mode) +
                             " statics need a replacement velocity"));
    }
    if (settings.mode == statics_mode::model) {
        if (s.source_depth_km < 0.0 || shallowest < 0.0) {
            throw raykite_error(who + ": the " + (s.source_depth_km < 0.0 ? "shot" : "receivers") +
                                " lie above the datum; set the datum at or above the highest "
                                "ground, or use vertical statics");
        }
        s.geometry = {s.source_depth_km, shallowest};
        // The depths are checked against the model here, not first when it is swept.
        try {
            // Called only for its exception; the prepared model is dropped.
            prepare_analysis_model(model, s.geometry);
        } catch (const raykite_error& fault) {
            throw raykite_error(who + ": " + fault.what());
        }
    }

    std::vector<table_pick> offsets;
    for (const gather_pick& p : gather.picks) {
        offsets.push_back({gather_offset_km(gather, p.receiver_x_km), p.t_s, p.uncertainty_s, p.code});
    }
    // The ray mode's slopes come from the picks reduced vertically first.
    std::vector<double> slowness(offsets.size(), 0.0);
    if (settings.mode == statics_mode::ray && !offsets.empty()) {
        std::vector<table_pick> reduced = offsets;
        for (std::size_t k = 0; k < reduced.size(); ++k) {
            reduced[k].t_s += (s.source_depth_km + s.receiver_depth_km[k]) / v;
        }
        // Both ends are at depth 0 here because the reduced times already refer to the datum.
        const misfit_result matched = misfit_of_model(model, {0.0, 0.0}, reduced, options);
        for (std::size_t k = 0; k < reduced.size(); ++k) {
            // A pick that matches no branch keeps slope 0, which makes its ray correction the
            // vertical one.
            if (matched.residuals[k].branch) slowness[k] = matched.residuals[k].p_s_per_km;
        }
    }
    for (std::size_t k = 0; k < offsets.size(); ++k) {
        double correction = 0.0;
        if (settings.mode == statics_mode::model) {
            // Depths of 0.10 and 0.16 km at 2 km/s give 0 and 0.03 s.
            if (!one_depth) correction = (s.receiver_depth_km[k] - shallowest) / v;
        } else if (settings.mode == statics_mode::vertical) {
            correction = (s.source_depth_km + s.receiver_depth_km[k]) / v;
        } else {
            // With v = 2 km/s and p = 0.3 s/km, q is 0.16, so 0.5 km of total depth gives 0.2 s
            // instead of the vertical 0.25 s.
            const double q = 1.0 / (v * v) - slowness[k] * slowness[k];
            if (q > 0.0) {
                correction = (s.source_depth_km + s.receiver_depth_km[k]) * std::sqrt(q);
            } else if (s.source_depth_km != 0.0 || s.receiver_depth_km[k] != 0.0) {
                // A pick with both ends on the datum has nothing to correct and is not counted.
                ++s.beyond_horizontal;
            }
        }
        s.correction_s.push_back(correction);
        // Starts from the unreduced pick, so the trial's vertical correction is not added as well.
        table_pick pick = offsets[k];
        pick.t_s += correction;
        s.picks.push_back(pick);
    }
    return s;
}

}  // namespace raykite
