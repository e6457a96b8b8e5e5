// Decisions of this program where the run's inputs leave it open:
// - A model of 0 layers leaves nothing to draw or edit: the run is refused at start, before
//   the graphics device opens.
// - A configuration that cannot be read (locked by another party, missing) gives no
//   settings: the run says so in one line and starts from the defaults of
//   unreadable_config_settings() instead of undefined values.
// - A trace panel larger than the program's 5000 x 4000 amplitudes is refused rather than
//   read past the end of the panel.
#include "driver/start_up.h"

#include <array>
#include <cmath>
#include <optional>
#include <span>

#include "config/raykite_settings.h"
#include "core/file_output.h"
#include "core/raykite_error.h"
#include "core/terminal.h"
#include "core/text_field.h"
#include "driver/command_loop.h"
#include "exchange/exchange_files.h"
#include "model/impossible_layer.h"
#include "model/strata_setup.h"
#include "panel/rdata.h"
#include "panel/take_panel_size.h"

namespace raykite {
namespace {

constexpr int picks_channel = 21;

// Settings of a run whose configuration could not be read: no picks, no traces, clip 1,
// reduction at 8 km/s, a window of 0..100 km and -1..10 s, layer 1, factor 1, a velocity
// step of 0.1 km/s and a thickness step of 0.1 km; zero offsets and depths.
raykite_settings unreadable_config_settings() {
    raykite_settings settings;
    settings.clip = 1.0f;
    settings.vred_kmps = 8.0f;
    settings.xmax_km = 100.0f;
    settings.tmin_s = -1.0f;
    settings.tmax_s = 10.0f;
    settings.layer = 1;
    settings.vtopnbot_factor = 1.0f;
    settings.vincrement_kmps = 0.1f;
    settings.thickness_increment_km = 0.1f;
    return settings;
}

void take_trace_panel(const std::string& parmmod, trace_panel& panel) {
    take_panel_size(parmmod, panel.ntr, panel.ns, panel.idtusec);
    if (panel.ntr > max_traces || panel.ns > max_samples) {
        throw raykite_error(std::string(trimmed(parmmod)) + ": a panel of " +
                            std::to_string(panel.ntr) + " traces by " + std::to_string(panel.ns) +
                            " samples exceeds the capacity of " + std::to_string(max_traces) +
                            " by " + std::to_string(max_samples));
    }
    panel.dt = static_cast<float>(panel.idtusec) * 1e-6f;
    float amp_min = 0.0f;
    float amp_max = 0.0f;
    rdata(panel.amp, max_traces, max_samples, panel.ntr, panel.ns, amp_min, amp_max);
}

// Places sample j of trace i at offset x0 + (i-1)dx and reduced time
// t0 + (j-1)dt - s(x0 + (i-1)dx), in pggray's convention.
std::array<float, 6> gray_transform_of(const trace_panel& panel, float s) {
    const float x0 = panel.first_offset;
    const float dx = panel.trace_spacing;
    std::array<float, 6> tr{};
    tr[0] = x0 - dx;
    tr[1] = dx;
    tr[2] = 0.0f;
    tr[3] = panel.first_time - panel.dt - s * (x0 - dx);
    tr[4] = -(s * dx);
    tr[5] = panel.dt;
    return tr;
}

// The window, the reduction and the depths the settings give.
view_state view_of(const raykite_settings& settings) {
    view_state view;
    view.source_depth = settings.source_depth_km;
    view.receiver_depth = settings.receiver_depth_km;
    view.vred = settings.vred_kmps;
    view.xmin = settings.xmin_km;
    view.xmax = settings.xmax_km;
    view.tmin = settings.tmin_s;
    view.tmax = settings.tmax_s;
    return view;
}

void take_session_settings(const raykite_settings& settings, session_state& session) {
    session.picks_wanted = settings.picks_wanted;
    session.traces_wanted = settings.traces_wanted;
    session.current_layer = settings.layer;
    session.vtopnbot_factor = settings.vtopnbot_factor;
    session.vincrement = settings.vincrement_kmps;
    session.thickness_increment = settings.thickness_increment_km;
}

// Temporary files of the model writer that a killed run left beside its outputs.
void remove_leftovers(const run_paths& paths) {
    for (const std::string* target :
         {&paths.model_file, &paths.hidden_model_file, &paths.model_table, &paths.working_table}) {
        for (const std::string& path : remove_leftover_temporaries(std::string(trimmed(*target)))) {
            say("removed " + path + ", left over from an interrupted save");
        }
    }
}

}  // namespace

std::string path_in(std::string_view directory, std::string_view name) {
    return join_path(directory, text_field(name, name_width), path_width);
}

void build_paths(run_paths& paths) {
    paths.directories = find_project_directories();
    const std::string project = paths.directories.project.string();
    paths.config = path_in(project, "raykite.config");
    paths.parmmod = path_in(project, "parmmod");
    paths.model_table = path_in(project, "model.txt");
    paths.working_table = path_in(project, "working_model.txt");
    paths.model_file = path_in(project, "raykite.out");
    paths.hidden_model_file = path_in(project, ".raykite.out");

    const std::string exchange = paths.directories.exchange.string();
    paths.layer = path_in(exchange, "layer");
    paths.option = path_in(exchange, "option");
    paths.vtop_lower_layer = path_in(exchange, "Vtop_lower_layer");
    paths.vbot = path_in(exchange, "Vbot");
    paths.vtop = path_in(exchange, "Vtop");
    paths.vbot_upper_layer = path_in(exchange, "Vbot_upper_layer");
    paths.vincrement = path_in(exchange, "Vincrement");
    paths.vbotntop_factor = path_in(exchange, "VbotNtop_factor");
    paths.thickness = path_in(exchange, "thickness_m");
    // The thickness step of command 15 travels in its own file beside the others.
    paths.thickness_increment = path_in(exchange, "thickness_increment_m");
    locate_polled_files(paths);
}

raykite_settings take_settings(const std::string& config) {
    std::optional<raykite_settings> read = read_raykite_settings(config);
    if (read) return *read;
    say(std::string(trimmed(config)) + " could not be read; the run starts from default settings");
    return unreadable_config_settings();
}

void start_up(run_state& state, canvas& plot) {
    build_paths(state.session.paths);
    remove_leftovers(state.session.paths);
    const raykite_settings settings = take_settings(state.session.paths.config);
    take_session_settings(settings, state.session);
    state.view = view_of(settings);
    state.panel.first_time = settings.first_time_s;
    state.panel.first_offset = settings.first_offset_km;
    state.panel.trace_spacing = settings.trace_spacing_km;

    if (state.session.picks_wanted) {
        std::string pick_file = text_field("???", name_width);
        pick_set& picks = state.picks;
        load_picks(std::span(picks.xpick), std::span(picks.tpick), picks.npick, pick_file,
                   picks_channel, 1);
        picks.file = std::string(trimmed(pick_file));
    }
    if (state.session.traces_wanted) {
        take_trace_panel(state.session.paths.parmmod, state.panel);
        state.panel.file = std::string(trimmed(settings.base_file));
        state.view.clip = settings.clip;
    }

    view_state& view = state.view;
    view.slowness = view.vred != 0.0f ? 1.0f / view.vred : 0.0f;
    view.gray_transform = gray_transform_of(state.panel, view.slowness);

    layer_model& model = state.model;
    strata_setup(model.vt, model.vb, model.dz, model.vst, model.vsb, model.rhot, model.rhob,
                 model.nl);
    if (model.nl < 1) {
        throw raykite_error("the model has no layers: there is nothing to draw or edit");
    }
    // A model file with such a layer is refused by its reader; this is the typed model.
    if (const auto impossible = impossible_layer(model)) {
        throw raykite_error("the model cannot be used: " + *impossible);
    }
    if (state.session.current_layer <= 0) state.session.current_layer = 1;
    if (state.session.current_layer > model.nl) state.session.current_layer = model.nl;

    plot.pgbegin(0, " ", 1, 1);
    plot.pgpaper(10.75f, 0.75f);
    plot.pgask(false);
}

}  // namespace raykite
