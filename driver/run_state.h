// Everything one run of raykite knows, owned by main for the life of the process. Every
// buffer is sized once here, at start; nothing is allocated per command or per refresh.
#pragma once

#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "config/project_directories.h"
#include "engine/sweep_rays.h"
#include "exchange/post_note.h"
#include "model/layer_model.h"
#include "panel/load_trace_panel.h"
#include "picks/load_picks.h"

namespace raykite {

// A value variable that has never received anything from its exchange file.
constexpr float no_value = std::numeric_limits<float>::quiet_NaN();
constexpr int no_whole_value = std::numeric_limits<int>::min();

inline bool received(float value) { return !std::isnan(value); }

// Full paths (300-character blank-padded fields, as the exchange routines take them) of
// every file the program names, in the directories found once at start.
struct run_paths {
    project_directories directories;
    // Project directory ("RAYKITE").
    std::string config, parmmod, model_table, working_table, model_file, hidden_model_file;
    // Exchange directory ("RAYKITE_INVISIBLE").
    std::string layer, option, vtop_lower_layer, vbot, vtop, vbot_upper_layer, vincrement,
        vbotntop_factor, thickness, thickness_increment, change, clip, post;
};

// What the program read last from each exchange file that carries a value. Each starts
// without a value (NaN, or -1 for the layer number) and keeps the last one received.
struct command_values {
    int new_layer = -1;
    float clip = no_value;
    float vtop = no_value;              // m/s
    float vbot = no_value;              // m/s
    float vtop_lower_layer = no_value;  // m/s
    float vbot_upper_layer = no_value;  // m/s
    float vincrement = no_value;        // m/s
    float vbotntop_factor = no_value;
    float thickness = no_value;                // m
    int thickness_increment = no_whole_value;  // whole metres
};

// The trace panel: amp holds max_traces x max_samples amplitudes, trace index fastest.
struct trace_panel {
    std::vector<float> amp = std::vector<float>(std::size_t{max_traces} * max_samples);
    int ntr = 0;
    int ns = 0;
    int idtusec = 0;
    float dt = 0.0f;                                  // s
    float first_offset = 0.0f, trace_spacing = 0.0f;  // km
    float first_time = 0.0f;                          // s
    std::string file;  // the amplitude file, in the project directory; empty when none
};

// The picks: offsets and times of the digitized travel times.
struct pick_set {
    std::vector<float> xpick = std::vector<float>(max_picks);  // km
    std::vector<float> tpick = std::vector<float>(max_picks);  // s
    int npick = 0;
    std::string file;  // as the picks were read, relative to the working directory
};

// Travel-time points of the last sweep, and the buffers the drawing gathers them into.
struct ray_points {
    layer_flags irefl{};  // the reflectors of the last sweep
    int npts = 0;
    bool cut = false;  // the last sweep stopped at max_ray_points
    std::vector<int> ila = std::vector<int>(max_ray_points);
    std::vector<float> p = std::vector<float>(max_ray_points);  // s/km
    std::vector<float> x = std::vector<float>(max_ray_points);  // km
    std::vector<float> t = std::vector<float>(max_ray_points);  // s
    // Offsets and reduced times of the curves, one layer after the other; xa2 also takes
    // the reduced times of the picks.
    std::vector<float> xa1 = std::vector<float>(max_ray_points);
    std::vector<float> xa2 = std::vector<float>(max_ray_points);
    std::array<int, max_layers + 2> layer_count{};  // points per |ila|, element 1..24
    std::array<int, max_layers + 2> layer_start{};  // where each layer begins in xa1, xa2
};

// What the picture shows: the window, the reduction, the depths of source and receiver,
// the gray image's clip and placement, and the colours and model panel of the drawing.
struct view_state {
    // Offsets (km) at the left and right edge, reduced times (s) at the top and bottom edge.
    float xmin = 0.0f, xmax = 0.0f, tmin = 0.0f, tmax = 0.0f;
    float vred = 0.0f;                                 // km/s; 0 draws unreduced times
    float slowness = 0.0f;                             // s/km, 1/vred or 0
    float source_depth = 0.0f, receiver_depth = 0.0f;  // km
    float clip = 0.0f;                                 // trace amplitude
    std::array<float, 6> gray_transform{};
    // Velocity-depth staircase of the model panel, 2 vertices per shown layer.
    std::array<float, 2 * max_layers> staircase_v{};  // km/s
    std::array<float, 2 * max_layers> staircase_z{};  // km
    int branch_colour = 0;
};

// The run's dealings with the front end: the files, what start-up found wanted, the layer
// being edited with the edit steps, and the last command with its values.
struct session_state {
    run_paths paths;
    bool picks_wanted = false;
    bool traces_wanted = false;
    // --curves complete: the analysis's complete branches drawn instead of the sweep's
    // points (which are still swept and published).
    bool complete_curves = false;
    int current_layer = 1;
    float vincrement = 0.0f;           // km/s
    float thickness_increment = 0.0f;  // km
    float vtopnbot_factor = 1.0f;
    int command_number = -1;
    double command_taken_unix_s = 0.0;  // when "change" was seen saying yes
    std::string command_token;          // the front end's token of the command, if it gave one
    std::optional<route_step> command_route;  // the route it is a step of, if the note says
    command_values values;
};

struct run_state {
    layer_model model;
    view_state view;
    trace_panel panel;
    pick_set picks;
    ray_points rays;
    session_state session;
};

}  // namespace raykite
