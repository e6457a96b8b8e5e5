// Decisions of this program about the live state:
// - It is written after start-up and after every command taken, whatever the command led
//   to: a refresh, a redraw, or (for the step commands) straight back to polling. So every
//   command's lines, a refusal included, reach the front ends.
// - A state file that cannot be written does not stop the run, which may hold unsaved
//   edits: one line on standard error says so, and the next write tries again.
#include "driver/live_state.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "commands/command_table.h"
#include "frontend/raykite_process.h"
#include "project/file_output.h"
#include "project/project_config.h"
#include "project/raykite_error.h"
#include "project/text_field.h"

namespace raykite {
namespace {

std::string directory_of(const char* key) {
    std::string directory;
    project_config(text_field(key, path_width), directory);
    return std::string(trimmed(directory));
}

std::string absolute_path(const std::string& path) {
    return std::filesystem::absolute(path).lexically_normal().string();
}

// The lines of `text`, without their line ends; a last line without one counts too.
std::vector<std::string> lines_of(std::string_view text) {
    std::vector<std::string> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        lines.emplace_back(text.substr(0, end));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

}  // namespace

live_state live_state_of(const run_state& state, const live_state& header) {
    live_state live = header;
    live.model = state.model;
    live.current_layer = state.current_layer;
    live.window = {state.xmin, state.xmax, state.tmin, state.tmax};
    live.vred_kmps = state.vred;
    live.reduction_slowness_s_per_km = state.slowness;
    live.clip = state.clip;
    live.source_depth_km = state.source_depth;
    live.receiver_depth_km = state.receiver_depth;
    live.steps = {state.vincrement, state.thickness_increment, state.vtopnbot_factor};
    if (live.picks) live.picks->count = state.npick;
    if (live.panel) {
        live.panel->ntr = state.panel.ntr;
        live.panel->ns = state.panel.ns;
        live.panel->dt_s = state.panel.dt;
        live.panel->first_offset_km = state.first_offset;
        live.panel->trace_spacing_km = state.trace_spacing;
        live.panel->first_time_s = state.first_time;
    }
    live.curves_cut = state.rays.cut;
    return live;
}

live_state_publisher::live_state_publisher(const run_state& state) {
    header_.pid = static_cast<long>(::getpid());
    header_.started_unix_s = unix_now_s();
    header_.project_dir = absolute_path(directory_of("RAYKITE"));
    header_.exchange_dir = absolute_path(directory_of("RAYKITE_INVISIBLE"));
    if (state.picks_wanted) header_.picks = live_picks{absolute_path(state.pick_file), 0};
    if (state.traces_wanted) {
        live_panel panel;
        panel.file =
            absolute_path(header_.project_dir + "/" + std::string(trimmed(state.base_file)));
        header_.panel = panel;
    }
    path_ = live_state_path(header_.exchange_dir);
}

void live_state_publisher::command_taken(int number, double taken_unix_s) {
    transcript_.clear();
    header_.last_command =
        live_command{number, std::string(ctl::command_name(number)), {}, false, taken_unix_s};
}

void live_state_publisher::publish(const run_state& state, bool ended) {
    ++header_.sequence;
    header_.ended = ended;
    if (header_.last_command) {
        header_.last_command->lines = lines_of(transcript_.text());
        header_.last_command->refused = transcript_.refused();
    }
    try {
        replace_file(path_, live_state_text(live_state_of(state, header_)), 0600);
        write_failed_ = false;
    } catch (const raykite_error& error) {
        if (!write_failed_) {
            std::fprintf(stderr, "raykite: the live state is not published: %s\n", error.what());
        }
        write_failed_ = true;
    }
}

}  // namespace raykite
