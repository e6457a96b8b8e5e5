/*
 * Prints the model and view that a raykite process last published, as text for a reader or as one
 * JSON object for a program. The state is read once and handed by const reference to the misfit
 * and to the chosen printer, so model, window and misfit describe the same moment. The misfit is
 * worked out before any output, so an exception while reading picks or phase map comes before the
 * first printed line.
 */
#include "tools/ctl/show.h"

#include <iostream>

#include "analysis/misfit.h"
#include "analysis/misfit_report.h"
#include "analysis/phase_map.h"
#include "core/raykite_error.h"
#include "core/terminal.h"
#include "state/live_state.h"
#include "frontend/raykite_process.h"
#include "model/list_strata.h"

namespace raykite::ctl {
namespace {

// The published end is tested first, so the pid is looked up only for a raykite that never
// announced one; "gone" means it vanished without doing so. The start time goes with the pid
// because the system reuses pids.
std::string run_text(const live_state& state) {
    const std::string process = "process " + std::to_string(state.pid);
    if (state.ended) return process + ", ended";
    if (!process_alive(state.pid, state.started_unix_s)) return process + ", gone";
    return process + ", running";
}

// The misfit of the picks raykite loaded, or of `picks_file` when it is given.
struct picks_misfit {
    std::string file;
    misfit_result result;
};

// Only the file name comes from the live state: the picks are read from disk again, so edits made
// since raykite loaded them count here. Without a name from either source there is no misfit,
// which is not an error.
std::optional<picks_misfit> misfit_of(const live_state& state, const std::string& picks_file,
                                      const misfit_options& options) {
    std::string file = picks_file;
    if (file.empty() && state.picks) file = state.picks->file;
    if (file.empty()) return std::nullopt;
    const pick_table table = read_pick_table(file, default_pick_uncertainty_s);
    return picks_misfit{file, misfit_of_model(state.model,
                                              {static_cast<double>(state.source_depth_km),
                                               static_cast<double>(state.receiver_depth_km)},
                                              table.picks, options)};
}

void show_table(const live_state& state, const std::optional<picks_misfit>& misfit) {
    std::cout << "raykite: " << run_text(state) << '\n' << "project: " << state.project_dir << '\n';
    // list_strata is given no stream, so the lines above are flushed first to stay ahead of its
    // listing.
    std::cout.flush();
    const layer_model& m = state.model;
    // The listing raykite itself prints.
    list_strata(m.nl, m.vt, m.vb, m.dz, m.vst, m.vsb, m.rhot, m.rhob);
    const live_window& w = state.window;
    std::cout << "current layer: " << state.current_layer << '\n'
              << "window: x " << free_real(w.xmin_km) << " to " << free_real(w.xmax_km)
              << " km, reduced time " << free_real(w.tmin_s) << " to " << free_real(w.tmax_s)
              << " s, reduction velocity " << free_real(state.vred_kmps) << " km/s\n";
    // A step of a route: which route, and how far it came.
    if (state.last_command && state.last_command->route) {
        std::cout << "last command: " << state.last_command->name << ", "
                  << route_step_text(*state.last_command->route) << '\n';
    }
    if (state.picks) {
        std::cout << "picks loaded by raykite: " << state.picks->file << " (" << state.picks->count
                  << ")\n";
    }
    if (misfit) std::cout << "misfit of " << misfit->file << ":\n" << misfit_table(misfit->result);
}

// "running" false with "ended" false is the case that run_text calls "gone".
void show_json(const live_state& state, const std::optional<picks_misfit>& misfit) {
    const nlohmann::ordered_json all = live_state_json(state);
    nlohmann::ordered_json shown = {
        {"project_dir", state.project_dir},
        {"pid", state.pid},
        {"running", !state.ended && process_alive(state.pid, state.started_unix_s)},
        {"ended", state.ended},
    };
    // at() throws on a key that live_state_json does not supply, so a renamed key fails here
    // instead of silently becoming null.
    for (const char* key : {"model", "current_layer", "window", "vred_kmps", "picks"}) {
        shown[key] = all.at(key);
    }
    // Set before the test so that the key is present, as null, when there is no misfit.
    shown["misfit"] = nullptr;
    if (misfit) {
        shown["misfit"] = {{"picks_file", misfit->file}};
        shown["misfit"].update(misfit_json(misfit->result));
    }
    // Bytes that are not valid UTF-8, possible in a file path, are replaced; the default handler
    // would throw.
    std::cout << shown.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace)
              << '\n';
}

}  // namespace

void show_live_state(const project_directories& dirs, bool json, const std::string& picks_file) {
    // A state left behind by a raykite that has ended is still shown.
    const std::optional<live_state> state = read_live_state(dirs.exchange.string());
    if (!state) {
        throw raykite_error("no raykite has published its state in " + dirs.exchange.string() +
                            " (start raykite in " + dirs.project.string() + ")");
    }
    // The picks are matched to branches by the project's phase map.
    const std::optional<picks_misfit> misfit =
        misfit_of(*state, picks_file, misfit_options_of(read_project_phase_map(dirs.project.string())));
    if (json) {
        show_json(*state, misfit);
    } else {
        show_table(*state, misfit);
    }
}

}  // namespace raykite::ctl
