// The models raykite held, in the order they came, with the command that led to each, and
// where the live model stands among them. Every front end's edits appear, since the history
// follows the live state; it lives in the server, so a reloaded page finds it again.
#pragma once

#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "state/live_state.h"

namespace raykite::web {

struct history_entry {
    long sequence = 0;
    std::string command;  // that led to this model; empty for the first
    layer_model model;
    int current_layer = 1;
};

// True when the layers 1..nl of the two models hold the same velocities and thicknesses,
// bit for bit.
bool same_layers(const layer_model& a, const layer_model& b);

// The most entries a history keeps; the oldest go first.
inline constexpr std::size_t history_limit = 200;

class model_history {
  public:
    // `runs` tells whether the raykite that wrote a state still runs (by default: its
    // process, started when the state says, is alive).
    using liveness = std::function<bool(const live_state&)>;
    model_history();
    explicit model_history(liveness runs) : runs_(std::move(runs)) {}

    // The model of a new state. The history starts from a state of a raykite that runs:
    // until then, the state an ended run or a killed one left in the file is passed over.
    // The model of the entry at the cursor changes nothing; the
    // model of the entry just before or after it moves the cursor there (an undo or a redo,
    // from this server or from any front end); any other model drops the entries after the
    // cursor and becomes the newest.
    void observe(const live_state& state);

    // The entry an undo (-1) or a redo (+1) goes to; nothing at either end.
    std::optional<history_entry> step(int direction) const;

    // Starts an undo (-1) or redo (+1) posted under the route lease `lease`: the entry it
    // goes to, taken in the same hold of the lock that marks it as the restore's target, so
    // that a state seen meanwhile cannot make the history wait for another entry; nothing
    // at either end (no restore is started). While it posts its commands, the models on the
    // way (the states of its lease's steps) are not recorded; the model of the entry it
    // goes to moves the cursor there. Any other state seen meanwhile is another front
    // end's edit and is recorded as an entry. finish_restore records the model raykite
    // ended with, when the restore did not reach that entry.
    std::optional<history_entry> start_restore(int direction, const std::string& lease);
    void finish_restore(const live_state& state);

    // While the commands of a route (a fit's values) are posted under the route lease
    // `lease`, the models on the way are not recorded: the route's `end` model is recorded
    // as one entry, led to by `command`; another front end's edit seen meanwhile is recorded
    // as its own entry. finish_route records the model raykite ended with instead when the
    // route did not reach `end` (a refusal, or another edit in between).
    void start_route(const layer_model& end, const std::string& command, const std::string& lease);
    void finish_route(const live_state& state);

    // {"entries": [{"sequence", "command", "layers"}...], "cursor": N}; "layers" lists the
    // layers that differ from the entry before.
    nlohmann::json as_json() const;

  private:
    // A new state, the mutex held: the cursor moves, or the model is recorded.
    void take(const live_state& state);
    void record(const live_state& state, const std::string& command);
    // False for a state older than one already seen from the same raykite: the watcher may
    // hand over a state of a route's commands after the route recorded its end.
    bool newer(const live_state& state);

    liveness runs_;
    mutable std::mutex mutex_;
    std::vector<history_entry> entries_;
    std::size_t cursor_ = 0;
    std::optional<std::size_t> restoring_;  // the entry an undo or redo goes to
    std::string restore_lease_;             // the route lease its commands are posted under
    struct route_end {
        layer_model model;
        std::string command;
        std::string lease;
    };
    std::optional<route_end> route_;  // of the route being posted
    long seen_pid_ = 0;
    long seen_sequence_ = -1;
};

}  // namespace raykite::web
