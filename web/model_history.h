// The models raykite held and the picks the page edits on the traces, in the order they
// came, with the command that led to each, and where the live model and picks stand among
// them. Every front end's edits appear, since the history follows the live state; the page's
// pick edits are entries of their own. It lives in the server, so a reloaded page finds it
// again.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "state/live_state.h"

namespace raykite::web {

// What an entry changed from the one before: raykite's model, or the page's picks table.
enum class entry_kind { model, picks };

// The picks table an entry holds (the JSON list of web/pick_editing.h) and its number: 0 for
// the picks file as first read, which `picks` is null for until someone asks for it.
struct picks_table {
    long id = 0;
    std::shared_ptr<const nlohmann::json> picks;
};

struct history_entry {
    long sequence = 0;    // of raykite's state the entry holds the model of
    std::string command;  // that led to this entry; empty for the first
    layer_model model;
    int current_layer = 1;
    entry_kind kind = entry_kind::model;
    picks_table picks;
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

    // The picks table at the cursor; `read_file` gives the picks file's table the first
    // time one is asked for before any pick edit.
    picks_table picks(const std::function<nlohmann::json()>& read_file);

    // A pick edit: the cursor's model with `picks`, led to by `command`, becomes the newest
    // entry (those after the cursor are dropped). Throws raykite_error (not_ready) before
    // raykite's first state.
    picks_table record_picks(nlohmann::json picks, const std::string& command);

    // The undo (-1) or redo (+1) of a pick edit: when the entry it takes back or makes again
    // is one, the cursor moves to the entry it goes to; nothing otherwise.
    struct picks_step {
        std::string command;  // of the pick edit taken back or made again
        picks_table now;      // the picks at the cursor
    };
    std::optional<picks_step> step_picks(int direction);

    // Grows with every change of what as_json gives; `tell` is called after a pick edit or
    // its undo or redo, which no new state of raykite announces.
    long version() const;
    void on_change(std::function<void()> tell);

    // {"entries": [{"sequence", "command", "kind", "layers"}...], "cursor": N, "picks": ID,
    // "version": V}; "layers" lists the layers that differ from the entry before, "kind" is
    // "model" or "picks", "picks" the number of the picks table at the cursor.
    nlohmann::json as_json() const;

  private:
    // A new state, the mutex held: the cursor moves, or the model is recorded.
    void take(const live_state& state);
    void record(const live_state& state, const std::string& command);
    // The entry added last, kept within the limit, the cursor on it.
    void push(history_entry entry);
    void told() const;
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
    long version_ = 0;
    long last_picks_id_ = 0;
    std::function<void()> tell_;
};

}  // namespace raykite::web
