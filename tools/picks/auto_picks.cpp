/*
 * Picks arrivals on the traces of a gather and writes picks as CSV text. Each trace gets a search
 * window, either a blind one from the picker settings or one centred on the time a model predicts
 * for a named branch, and all traces then go to pick_gather in a single call. Traces without a
 * prediction drop out before that call, so a list of indices leads from each onset back to its
 * trace.
 */
#include "tools/picks/auto_picks.h"

#include <cmath>
#include <cstdio>

#include "analysis/analysis_model.h"
#include "analysis/branch_id.h"
#include "analysis/branches.h"
#include "core/raykite_error.h"
#include "model/model_file.h"
#include "picking/first_breaks.h"
#include "gather/read_gather.h"

namespace raykite {
namespace {

// The predicted time of `name` at every offset, or nothing where the branch does not reach.
std::vector<std::optional<double>> predicted_times(const auto_request& request,
                                                   const std::vector<gather_trace>& traces) {
    // The name is checked before the model file is read, so a mistyped branch is reported first.
    const std::optional<branch_id> id = branch_of_name(request.guided_branch);
    if (!id) {
        throw raykite_error("--guided: no branch is called \"" + request.guided_branch +
                            "\" (direct, turn-N, refl-N or head-N)");
    }
    layer_model layers;
    read_model_file(request.model, layers);
    const analysis_model model = prepare_analysis_model(layers, {});
    // Offsets are signed metres and the branches need a distance in kilometres: traces at -12000 m
    // and 8000 m give a reach of 12 km.
    double reach_km = 0.0;
    for (const gather_trace& trace : traces) reach_km = std::max(reach_km, std::fabs(trace.offset_m) / 1000.0);
    const std::vector<branch> branches =
        complete_branches(model, {0.0, std::min(reach_km, max_analysis_offset_km)});
    // Points into `branches`, which must stay alive and unchanged while the times are taken.
    const branch* chosen = nullptr;
    for (const branch& b : branches) {
        if (b.id == *id) chosen = &b;
    }
    if (chosen == nullptr) {
        throw raykite_error(request.model + ": the model has no branch " + request.guided_branch +
                            " at the gather's offsets");
    }
    std::vector<std::optional<double>> times;
    // Adds one entry per trace, empty where the branch does not arrive, because auto_picks looks
    // up times by trace index.
    for (const gather_trace& trace : traces) {
        const std::optional<arrival> a = earliest_arrival(*chosen, std::fabs(trace.offset_m) / 1000.0);
        times.push_back(a ? std::optional<double>(a->t_s) : std::nullopt);
    }
    return times;
}

}  // namespace

auto_result auto_picks(const auto_request& request) {
    seg2_placing placing;
    if (!request.shots_file.empty()) placing.shots = read_station_table(request.shots_file);
    if (!request.receivers_file.empty()) placing.receivers = read_station_table(request.receivers_file);
    placing.corrections = request.corrections;
    const gather_file gather(request.gather, false, placing);
    const gather_layout& layout = gather.layout();
    const double interval_s = layout.interval_us * 1e-6;

    auto_result result;
    // Without a request the sampling interval decides: 250 us is 0.00025 s and gives shallow, 2000
    // us is 0.002 s and gives crustal.
    result.settings = request.settings.empty() ? (interval_s < 0.001 ? "shallow" : "crustal")
                                               : request.settings;
    picker_settings settings;
    if (result.settings == "shallow") {
        settings = shallow_picker_settings();
    } else if (result.settings == "crustal") {
        settings = crustal_picker_settings();
    } else {
        throw raykite_error("--settings takes shallow or crustal, not " + request.settings);
    }
    // The overrides must follow the choice of preset, which assigns the whole of `settings`.
    if (request.air_speed_mps) settings.air_speed_mps = *request.air_speed_mps;
    if (request.curve_pieces) settings.curve_segments = *request.curve_pieces;
    std::vector<std::optional<double>> predicted;
    if (!request.guided_branch.empty()) predicted = predicted_times(request, layout.traces);

    // Sized once for all traces, so no inner vector changes place while later ones are read; a
    // skipped trace leaves its slot empty.
    std::vector<std::vector<float>> samples(layout.traces.size());
    std::vector<picker_trace> traces;
    std::vector<std::size_t> kept;  // the gather's trace of each picker trace
    for (std::size_t k = 0; k < layout.traces.size(); ++k) {
        const gather_trace& trace = layout.traces[k];
        search_window window = blind_window(trace.delay_s, layout.samples * interval_s, settings);
        if (!predicted.empty()) {
            // The branch does not reach this trace: its samples are not read and it gets no pick,
            // though result.traces still counts it.
            if (!predicted[k]) continue;
            // Replaces the blind window entirely: a prediction of 1.2 s with a half width of 0.1 s
            // searches 1.1 to 1.3 s.
            window = {*predicted[k] - request.guided_half_s, *predicted[k] + request.guided_half_s};
        }
        gather.read_samples(static_cast<int>(k), samples[k]);
        traces.push_back({samples[k], trace.delay_s, trace.offset_m, window});
        kept.push_back(k);
    }
    if (!predicted.empty()) settings = guided_settings(settings, request.guided_half_s);
    const std::vector<std::optional<onset>> onsets = pick_gather(traces, interval_s, settings);
    result.traces = static_cast<int>(layout.traces.size());
    // Onset j belongs to picker trace j, not to gather trace j. If trace 1 of three had no
    // prediction, kept is {0, 2} and onsets[1] belongs to gather trace 2.
    for (std::size_t j = 0; j < onsets.size(); ++j) {
        if (!onsets[j]) continue;
        const gather_trace& trace = layout.traces[kept[j]];
        auto_pick pick;
        pick.shot = trace.shot_station;
        // Outside seg2 the trace index plus one serves as the receiver number, so index 0 gives 1.
        pick.receiver = layout.seg2 ? trace.receiver_station : trace.index + 1;
        pick.offset_m = trace.offset_m;
        pick.t_s = onsets[j]->t_s;
        pick.uncertainty_s = onsets[j]->uncertainty_s;
        result.picks.push_back(pick);
    }
    return result;
}

// An empty list gives the header line alone.
std::string auto_picks_csv(const std::vector<auto_pick>& picks) {
    std::string text = "shot,receiver,offset_m,t_s,uncertainty_s\n";
    // The two integers take at most 11 characters each, which leaves over 130 for the three reals;
    // snprintf would cut a longer line, not overrun the buffer.
    char line[160];
    for (const auto_pick& pick : picks) {
        std::snprintf(line, sizeof line, "%d,%d,%.3f,%.6f,%.6f\n", pick.shot, pick.receiver,
                      pick.offset_m, pick.t_s, pick.uncertainty_s);
        text += line;
    }
    return text;
}

}  // namespace raykite
