// The models raykite held, in the order they came, with the command that led to each, and
// where the live model stands among them. Every front end's edits appear, since the history
// follows the live state; it lives in the server, so a reloaded page finds it again.
#pragma once

#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "frontend/live_state.h"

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

class model_history {
  public:
    // The model of a new state. The model of the entry at the cursor changes nothing; the
    // model of the entry just before or after it moves the cursor there (an undo or a redo,
    // from this server or from any front end); any other model drops the entries after the
    // cursor and becomes the newest.
    void observe(const live_state& state);

    // The entry an undo (-1) or a redo (+1) goes to; nothing at either end.
    std::optional<history_entry> step(int direction) const;

    // While an undo or redo posts its commands, the models on the way are not recorded; the
    // model of the entry it goes to moves the cursor there. finish_restore records the
    // model raykite ended with, when the restore did not reach that entry.
    void start_restore(int direction);
    void finish_restore(const live_state& state);

    // {"entries": [{"sequence", "command", "layers"}...], "cursor": N}; "layers" lists the
    // layers that differ from the entry before.
    nlohmann::json as_json() const;

  private:
    mutable std::mutex mutex_;
    std::vector<history_entry> entries_;
    std::size_t cursor_ = 0;
    std::optional<std::size_t> restoring_;  // the entry an undo or redo goes to
};

}  // namespace raykite::web
