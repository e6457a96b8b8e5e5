// Decisions of this program about the live state:
// - It is written after start-up and after every command taken, whatever the command led
//   to: a refresh, a redraw, or (for the step commands) straight back to polling. So every
//   command's lines, a refusal included, reach the front ends.
// - A state file that cannot be written does not stop the run, which may hold unsaved
//   edits: one line on standard error says so, and the next write tries again.
#include "driver/live_state.h"

#include <unistd.h>

#include <cstdio>
#include <random>
#include <filesystem>

#include "commands/command_table.h"
#include "core/file_output.h"
#include "core/raykite_error.h"
#include "core/unix_time.h"
#include "exchange/post_note.h"

namespace raykite {
namespace {

std::string absolute_path(const std::filesystem::path& path) {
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
    const session_state& session = state.session;
    live.current_layer = session.current_layer;
    const view_state& view = state.view;
    live.window = {view.xmin, view.xmax, view.tmin, view.tmax};
    live.vred_kmps = view.vred;
    live.reduction_slowness_s_per_km = view.slowness;
    live.clip = view.clip;
    live.source_depth_km = view.source_depth;
    live.receiver_depth_km = view.receiver_depth;
    live.steps = {session.vincrement, session.thickness_increment, session.vtopnbot_factor};
    if (live.picks) live.picks->count = state.picks.npick;
    if (live.panel) {
        const trace_panel& panel = state.panel;
        live.panel->ntr = panel.ntr;
        live.panel->ns = panel.ns;
        live.panel->dt_s = panel.dt;
        live.panel->first_offset_km = panel.first_offset;
        live.panel->trace_spacing_km = panel.trace_spacing;
        live.panel->first_time_s = panel.first_time;
    }
    live.curves_cut = state.rays.cut;
    return live;
}

live_state_publisher::live_state_publisher(const run_state& state) {
    header_.pid = static_cast<long>(::getpid());
    header_.started_unix_s = unix_now_s();
    const project_directories& directories = state.session.paths.directories;
    header_.project_dir = absolute_path(directories.project);
    header_.exchange_dir = absolute_path(directories.exchange);
    if (state.session.picks_wanted) header_.picks = live_picks{absolute_path(state.picks.file), 0};
    if (state.session.traces_wanted) {
        live_panel panel;
        panel.file = absolute_path(directories.project / state.panel.file);
        header_.panel = panel;
    }
    path_ = live_state_path(header_.exchange_dir);
    post_path_ = header_.exchange_dir + "/" + std::string(post_file_name);
    std::random_device random;
    char instance[17];
    std::snprintf(instance, sizeof instance, "%08x%08x", random(), random());
    header_.instance = instance;
    // A run killed while it replaced the state leaves the writer's temporary file; it is
    // no file of the user's, so it goes without a word.
    remove_leftover_temporaries(path_);
}

void live_state_publisher::command_taken(int number, double taken_unix_s,
                                         const std::string& token,
                                         const std::optional<route_step>& route) {
    transcript_.clear();
    header_.last_command = live_command{
        number, std::string(command_name(number)), {}, false, taken_unix_s, token, route};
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
        tell_poster(error.what());
    }
}

void live_state_publisher::tell_poster(const std::string& reason) {
    if (!header_.last_command || header_.last_command->post.empty()) return;
    std::string why = reason;
    const std::vector<std::string>& lines = header_.last_command->lines;
    if (!lines.empty()) why += "; its last line: " + lines.back();
    try {
        put_post_note({post_note::kind::unpublished, {}, header_.last_command->post, why, {}},
                      post_path_);
    } catch (const raykite_error& error) {
        std::fprintf(stderr, "raykite: the front end is not told: %s\n", error.what());
    }
}

}  // namespace raykite
