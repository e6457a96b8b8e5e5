// Decisions of this program where the run's inputs leave it open:
// - A model of 0 layers leaves nothing to draw or edit: the run is refused at start, before
//   the graphics device opens.
// - A configuration that cannot be read (locked by another party, missing) leaves its
//   results untouched. They start as NaN here, so the run notices, says so in one line and
//   starts from the defaults of default_setting() instead of undefined values.
// - A trace panel larger than the program's 5000 x 4000 amplitudes is refused rather than
//   read past the end of the panel.
#include "driver/start_up.h"

#include <cmath>
#include <span>

#include "exchange/exchange_files.h"
#include "model/strata_setup.h"
#include "project/project_config.h"
#include "project/raykite_error.h"
#include "project/rdata.h"
#include "project/terminal.h"
#include "project/text_field.h"

namespace raykite {
namespace {

constexpr float m2km = 0.001f;
constexpr int picks_channel = 21;

// Settings of a run whose configuration could not be read, by result number: no picks, no
// traces, clip 1, reduction at 8 km/s, a window of 0..100 km and -1..10 s, layer 1, factor
// 1, a velocity step of 0.1 km/s and a thickness step of 0.1 km.
float default_setting(int index) {
    switch (index) {
        case 3:
            return 1.0f;  // clip
        case 9:
            return 8.0f;  // vred, km/s
        case 11:
            return 100.0f;  // xmax, km
        case 12:
            return -1.0f;  // tmin, s
        case 13:
            return 10.0f;  // tmax, s
        case 16:
            return 1.0f;  // layer
        case 17:
            return 1.0f;  // vtopnbot_factor
        case 18:
            return 0.1f;  // vincrement, km/s
        case 19:
            return 0.1f;  // thickness_increment, km
        default:
            return 0.0f;  // picks and traces not wanted, zero offsets and depths
    }
}

std::string directory_of(const char* key) {
    std::string directory;
    project_config(text_field(key, path_width), directory);
    return directory;
}

void take_trace_panel(run_state& state) {
    const std::string parmmod = path_in(directory_of("RAYKITE"), "parmmod");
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
    state.clip = state.results[3];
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
    const std::string project = directory_of("RAYKITE");
    paths.config = path_in(project, "raykite.config");
    paths.parmmod = path_in(project, "parmmod");
    paths.model_table = path_in(project, "model.txt");
    paths.working_table = path_in(project, "working_model.txt");
    paths.model_file = path_in(project, "raykite.out");
    paths.hidden_model_file = path_in(project, ".raykite.out");

    std::string exchange = directory_of("RAYKITE_INVISIBLE");
    paths.layer = path_in(exchange, "layer");
    paths.option = path_in(exchange, "option");
    exchange = directory_of("RAYKITE_INVISIBLE");
    paths.vtop_lower_layer = path_in(exchange, "Vtop_lower_layer");
    exchange = directory_of("RAYKITE_INVISIBLE");
    paths.vbot = path_in(exchange, "Vbot");
    exchange = directory_of("RAYKITE_INVISIBLE");
    paths.vtop = path_in(exchange, "Vtop");
    exchange = directory_of("RAYKITE_INVISIBLE");
    paths.vbot_upper_layer = path_in(exchange, "Vbot_upper_layer");
    exchange = directory_of("RAYKITE_INVISIBLE");
    paths.vincrement = path_in(exchange, "Vincrement");
    paths.vbotntop_factor = path_in(exchange, "VbotNtop_factor");
    paths.thickness = path_in(exchange, "thickness_m");
    // The thickness step of command 15 travels in its own file beside the others.
    paths.thickness_increment = path_in(exchange, "thickness_increment_m");
}

void take_settings(run_state& state) {
    settings_results& results = state.results;
    results.fill(std::numeric_limits<float>::quiet_NaN());
    load_raykite_settings(state.base_file, results, state.paths.config);
    bool complete = true;
    for (int index = 1; index <= 19; ++index) {
        if (std::isnan(results[index])) {
            complete = false;
            results[index] = default_setting(index);
        }
    }
    if (!complete) {
        say(std::string(trimmed(state.paths.config)) +
            " could not be read; the run starts from default settings");
    }

    state.picks_wanted = static_cast<int>(results[1]) == 1;
    state.traces_wanted = static_cast<int>(results[2]) == 1;
    state.first_time = results[4];
    state.first_offset = results[5];
    state.trace_spacing = results[6];
    state.source_depth = results[7];
    state.receiver_depth = results[8];
    state.vred = results[9];
    state.xmin = results[10];
    state.xmax = results[11];
    state.tmin = results[12];
    state.tmax = results[13];
    state.current_layer = static_cast<int>(results[16]);
    state.vtopnbot_factor = results[17];
    state.vincrement = results[18];
    state.thickness_increment = results[19];
}

void start_up(run_state& state, canvas& plot) {
    build_paths(state.paths);
    take_settings(state);

    if (state.picks_wanted) {
        std::string pick_file = text_field("???", name_width);
        load_picks(std::span(state.xpick), std::span(state.tpick), state.npick, pick_file,
                   picks_channel, 1);
        state.pick_file = std::string(trimmed(pick_file));
    }
    if (state.traces_wanted) take_trace_panel(state);

    state.slowness = state.vred != 0.0f ? 1.0f / state.vred : 0.0f;
    set_gray_transform(state);

    layer_model& model = state.model;
    strata_setup(model.vt, model.vb, model.dz, model.vst, model.vsb, model.rhot, model.rhob,
                 model.nl);
    if (model.nl < 1) {
        throw raykite_error("the model has no layers: there is nothing to draw or edit");
    }
    if (state.current_layer <= 0) state.current_layer = 1;
    if (state.current_layer > model.nl) state.current_layer = model.nl;

    plot.pgbegin(0, " ", 1, 1);
    plot.pgpaper(10.75f, 0.75f);
    plot.pgask(false);
}

}  // namespace raykite
