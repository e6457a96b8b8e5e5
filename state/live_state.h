// The live state raykite publishes for its front ends: one JSON file, "state.json" in the
// exchange directory, replaced as a whole after start-up and after every command. raykite
// only writes it; front ends only read it. This is the one definition of its fields, used
// by the writer and by every reader.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/post_note.h"
#include "model/layer_model.h"

namespace raykite {

constexpr std::string_view live_state_name = "state.json";
constexpr int live_state_version = 1;

struct live_window {
    float xmin_km = 0.0f, xmax_km = 0.0f, tmin_s = 0.0f, tmax_s = 0.0f;
};

struct live_steps {
    float vincrement_kmps = 0.0f;
    float thickness_increment_km = 0.0f;
    float vtopnbot_factor = 1.0f;
};

struct live_picks {
    std::string file;  // absolute
    int count = 0;
};

struct live_panel {
    std::string file;  // absolute
    int ntr = 0, ns = 0;
    float dt_s = 0.0f;
    float first_offset_km = 0.0f, trace_spacing_km = 0.0f, first_time_s = 0.0f;
};

// The last command raykite carried out: what it printed for it, line by line without line
// ends, and whether it refused it. taken_unix_s is when raykite took it from "change", so a
// front end can tell its own command from one taken before it was posted.
struct live_command {
    int number = 0;
    std::string name;  // empty for a number no command has
    std::vector<std::string> lines;
    bool refused = false;
    double taken_unix_s = 0.0;
    // The token the front end posted it with ("post" exchange file); empty for a post of
    // the plain protocol. A front end knows its command carried out by this, not by a clock.
    std::string post;
    // The command's place in the route it was posted as a step of (the "post" note's route
    // part); nothing for a single command.
    std::optional<route_step> route;
};

struct live_state {
    long sequence = 0;  // grows by one with every write
    long pid = 0;
    // The run's own name, chosen at random at its start: a command is posted to it by name,
    // and no later raykite carries out a command posted to an earlier one.
    std::string instance;
    double started_unix_s = 0.0;
    bool ended = false;  // raykite ended normally (command 99)
    std::string project_dir, exchange_dir;
    layer_model model;
    int current_layer = 1;
    live_window window;
    float vred_kmps = 0.0f;
    float reduction_slowness_s_per_km = 0.0f;
    float clip = 0.0f;
    float source_depth_km = 0.0f, receiver_depth_km = 0.0f;
    live_steps steps;
    std::optional<live_picks> picks;
    std::optional<live_panel> panel;
    std::optional<live_command> last_command;
    bool curves_cut = false;  // the last sweep stopped at its capacity of ray points
};

// `state` as JSON, and as the text of the file. Every float is written as the double of the
// single-precision value, so that a reader converting it back to float gets the same bits.
nlohmann::ordered_json live_state_json(const live_state& state);
std::string live_state_text(const live_state& state);

// The state in `text`; throws raykite_error naming `source` when it is not JSON, not a
// raykite state of this version, or lacks a field.
live_state parse_live_state(std::string_view text, const std::string& source);

// The path of the state file in the exchange directory.
std::string live_state_path(const std::string& exchange_dir);

// The most a state file holds: the model of max_layers layers and a command's lines are far
// less; a larger file is no state raykite wrote.
constexpr std::size_t live_state_limit_bytes = 16u << 20;

// The state in the exchange directory, or nothing when raykite has never written one there.
// Throws raykite_error when the file exists but cannot be read or parsed, or is no regular
// file of at most live_state_limit_bytes (a FIFO is refused, never waited on).
std::optional<live_state> read_live_state(const std::string& exchange_dir);

}  // namespace raykite
