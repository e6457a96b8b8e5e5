/*
 * Builds the JSON text the page draws for one live state. view_of parses and records the state
 * first, then prepares the model, loads the picks, computes the branches, reads the phase map and
 * works out the misfit, filling one json object as it goes. Those later steps share one try block,
 * so a raykite_error ends them, keeps what is already filled in and puts its text in the view's
 * error. The maker keeps the last pick table between calls, and picks_of compares the file's name
 * and change time to decide whether to read it again.
 */
#include "web/page_view.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <nlohmann/json.hpp>

#include "analysis/branch_colour.h"
#include "analysis/branches.h"
#include "analysis/misfit.h"
#include "analysis/misfit_report.h"
#include "analysis/phase_map.h"
#include "core/raykite_error.h"
#include "core/terminal.h"
#include "model/layer_model.h"

namespace raykite::web {
namespace {

using nlohmann::json;

const char* kind_name(branch_kind kind) {
    switch (kind) {
        case branch_kind::direct:
            return "direct";
        case branch_kind::turning:
            return "turning";
        case branch_kind::reflected:
            return "reflected";
        case branch_kind::head:
            return "head";
    }
    return "";
}

json branches_json(const std::vector<branch>& branches) {
    json list = json::array();
    for (const branch& b : branches) {
        // Parallel arrays: one index in x, t and p is one point of the branch, so the three must
        // grow together.
        std::vector<double> x, t, p;
        for (const branch_point& point : b.points) {
            x.push_back(point.x_km);
            t.push_back(point.t_s);
            p.push_back(point.p_s_per_km);
        }
        list.push_back({{"name", branch_name(b.id)},
                        {"kind", kind_name(b.id.kind)},
                        {"layer", b.id.layer},
                        {"colour", branch_colour(colour_index(b.id))},
                        {"x_km", x},
                        {"t_s", t},
                        {"p_s_per_km", p}});
    }
    return list;
}

// The project's phase map into the view: its file, every code of the picks or the map with
// its choice and number of picks, and the reason a file that cannot be read is not used.
phase_map phase_map_of(const live_state& state, const pick_table* picks, json& view) {
    json shown = {{"file", state.project_dir + "/" + std::string(phase_map_file_name)},
                  {"codes", json::array()},
                  {"error", nullptr}};
    phase_map map;
    try {
        // When this throws, map stays empty, so every code below shows as nearest and the misfit
        // runs with that same empty map. The error goes into the phase map's own entry and does
        // not stop view_of.
        map = read_project_phase_map(state.project_dir);
    } catch (const raykite_error& error) {
        shown["error"] = terminal_safe(error.message()) + "; every pick takes the nearest branch";
    }
    std::map<int, int> counts;
    // Codes of the map start at 0 so that they are listed even without picks. With codes 1 and 2
    // in the map and picks coded 1, 1 and 5, the counts are 1:2, 2:0 and 5:1, and code 5 shows as
    // nearest.
    for (const auto& [code, choice] : map) counts[code] = 0;
    if (picks) {
        for (const table_pick& p : picks->picks) ++counts[p.code];
    }
    for (const auto& [code, count] : counts) {
        const auto choice = map.find(code);
        shown["codes"].push_back(
            {{"code", code},
             {"picks", count},
             {"choice", choice == map.end() ? "nearest" : phase_choice_text(choice->second)}});
    }
    view["phase_map"] = shown;
    return map;
}

}  // namespace

std::string branch_colour(int colour_index) { return branch_hex(colour_index); }

const pick_table& page_view_maker::picks_of(const std::string& file) {
    struct stat status {};
    // Seconds and nanoseconds become one number, so two writes within the same second still
    // differ: 5 s and 20 ns give 5000000020.
    const long long changed_ns = ::stat(file.c_str(), &status) == 0
                                     ? status.st_mtim.tv_sec * 1000000000LL + status.st_mtim.tv_nsec
                                     : -1;
    if (file != picks_.file || changed_ns != picks_changed_ns_) {
        // Cleared before the read: if it throws, the stamp matches no real change time, and a file
        // that is there but refused is read again on the next call.
        picks_changed_ns_ = -1;
        picks_ = read_pick_table(file, default_pick_uncertainty_s);
        picks_changed_ns_ = changed_ns;
    }
    return picks_;
}

std::string page_view_maker::view_of(const live_state& state, const std::string& text) {
    json view = {{"state", json::parse(text)},
                 {"branches", json::array()},
                 {"misfit", nullptr},
                 {"phase_map", nullptr},
                 {"error", nullptr}};
    // Outside the try, so a state whose model or picks are refused still enters the history.
    history_.observe(state);
    view["history"] = history_.as_json();
    try {
        const analysis_model model =
            prepare_analysis_model(state.model, {state.source_depth_km, state.receiver_depth_km});
        const pick_table* picks = state.picks ? &picks_of(state.picks->file) : nullptr;
        // Offsets from 0: a window or picks at negative offsets (receivers on both sides of
        // the shot) reach as far as their distance from it.
        offset_range range{0.0, std::max({1.0, std::fabs(static_cast<double>(state.window.xmin_km)),
                                          std::fabs(static_cast<double>(state.window.xmax_km))})};
        // A window from -30 to 20 km gives a range up to 30, and a pick at -42.5 km widens it to
        // 42.5. The floor of 1.0 keeps the range from being empty.
        if (picks) {
            for (const table_pick& p : picks->picks) {
                range.max_km = std::max(range.max_km, std::fabs(p.x_km));
            }
        }
        const std::vector<branch> branches = complete_branches(model, range);
        view["branches"] = branches_json(branches);
        const phase_map map = phase_map_of(state, picks, view);
        if (picks) {
            const misfit_result result =
                misfit_of_picks(model, picks->picks, misfit_options_of(map));
            view["misfit"] = misfit_json(result);
            // What the page's readout shows beside the residual.
            for (std::size_t i = 0; i < result.residuals.size(); ++i) {
                // A residual without a branch has no computed time to show, so its entry gets
                // neither key. The index i relies on misfit_json listing the residuals in the
                // order of the result.
                if (!result.residuals[i].branch) continue;
                view["misfit"]["residuals"][i]["computed_s"] = result.residuals[i].computed_s;
                view["misfit"]["residuals"][i]["p_s_per_km"] = result.residuals[i].p_s_per_km;
            }
        }
    } catch (const raykite_error& error) {
        view["error"] = terminal_safe(error.message());
    }
    // With the replace handler, bytes that are not valid UTF-8, as a file name may hold, become
    // replacement characters; the default handler would throw.
    return view.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace raykite::web
