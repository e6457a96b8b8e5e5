// Decisions of this program where the run's inputs leave it open:
// - A model of 0 layers leaves nothing to draw or edit: the run is refused at start, before
//   the graphics device opens.
// - A configuration that cannot be read (locked by another party, missing) gives no
//   settings: the run says so in one line and starts from the defaults of
//   unreadable_config_settings() instead of undefined values.
// - A trace panel larger than the program's 5000 x 4000 amplitudes is refused rather than
//   read past the end of the panel.
#include "driver/start_up.h"

#include <cmath>
#include <optional>
#include <span>

#include "config/raykite_settings.h"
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

void take_trace_panel(run_state& state, const raykite_settings& settings) {
    const std::string& parmmod = state.paths.parmmod;
    trace_panel& panel = state.panel;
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
    state.clip = settings.clip;
}

// Places sample j of trace i at offset x0 + (i-1)dx and reduced time
// t0 + (j-1)dt - s(x0 + (i-1)dx), in pggray's convention.
void set_gray_transform(run_state& state) {
    const float x0 = state.first_offset;
    const float dx = state.trace_spacing;
    const float s = state.slowness;
    auto& tr = state.gray_transform;
    tr[0] = x0 - dx;
    tr[1] = dx;
    tr[2] = 0.0f;
    tr[3] = state.first_time - state.panel.dt - s * (x0 - dx);
    tr[4] = -(s * dx);
    tr[5] = state.panel.dt;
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

raykite_settings take_settings(run_state& state) {
    std::optional<raykite_settings> read = read_raykite_settings(state.paths.config);
    if (!read) {
        say(std::string(trimmed(state.paths.config)) +
            " could not be read; the run starts from default settings");
        read = unreadable_config_settings();
    }
    const raykite_settings& settings = *read;
    state.picks_wanted = settings.picks_wanted;
    state.traces_wanted = settings.traces_wanted;
    state.first_time = settings.first_time_s;
    state.first_offset = settings.first_offset_km;
    state.trace_spacing = settings.trace_spacing_km;
    state.source_depth = settings.source_depth_km;
    state.receiver_depth = settings.receiver_depth_km;
    state.vred = settings.vred_kmps;
    state.xmin = settings.xmin_km;
    state.xmax = settings.xmax_km;
    state.tmin = settings.tmin_s;
    state.tmax = settings.tmax_s;
    state.current_layer = settings.layer;
    state.vtopnbot_factor = settings.vtopnbot_factor;
    state.vincrement = settings.vincrement_kmps;
    state.thickness_increment = settings.thickness_increment_km;
    return *read;
}

void start_up(run_state& state, canvas& plot) {
    build_paths(state.paths);
    const raykite_settings settings = take_settings(state);

    if (state.picks_wanted) {
        std::string pick_file = text_field("???", name_width);
        load_picks(std::span(state.xpick), std::span(state.tpick), state.npick, pick_file,
                   picks_channel, 1);
    }
    if (state.traces_wanted) take_trace_panel(state, settings);

    state.slowness = state.vred != 0.0f ? 1.0f / state.vred : 0.0f;
    set_gray_transform(state);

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
    if (state.current_layer <= 0) state.current_layer = 1;
    if (state.current_layer > model.nl) state.current_layer = model.nl;

    plot.pgbegin(0, " ", 1, 1);
    plot.pgpaper(10.75f, 0.75f);
    plot.pgask(false);
}

}  // namespace raykite
