#include "web/model_history.h"

#include "core/raykite_error.h"
#include "frontend/raykite_process.h"

namespace raykite::web {

model_history::model_history()
    : runs_([](const live_state& state) { return process_alive(state.pid, state.started_unix_s); }) {}

// Compares exactly, without tolerance, over layers 1 to nl. Nothing else in a state counts, so a
// change of the current layer alone makes no entry.
bool same_layers(const layer_model& a, const layer_model& b) {
    if (a.nl != b.nl) return false;
    for (int i = 1; i <= a.nl; ++i) {
        if (a.vt[i] != b.vt[i] || a.vb[i] != b.vb[i] || a.dz[i] != b.dz[i]) return false;
    }
    return true;
}

namespace {

// Whether `state` answers a step of the route posted under `lease`.
bool of_route(const live_state& state, const std::string& lease) {
    return state.last_command && state.last_command->route &&
           state.last_command->route->lease == lease;
}

}  // namespace

std::optional<history_entry> model_history::start_restore(int direction,
                                                          const std::string& lease) {
    std::lock_guard lock(mutex_);
    if (direction < 0 && cursor_ > 0) restoring_ = cursor_ - 1;
    if (direction > 0 && cursor_ + 1 < entries_.size()) restoring_ = cursor_ + 1;
    if (!restoring_) return std::nullopt;
    restore_lease_ = lease;
    return entries_[*restoring_];
}

void model_history::finish_restore(const live_state& state) {
    std::lock_guard lock(mutex_);
    // Cleared before take(), which would otherwise ignore a final model that differs from the
    // target instead of recording it.
    restoring_.reset();
    newer(state);  // the state raykite ended with, whether or not the watcher saw it
    take(state);
}

void model_history::start_route(const layer_model& end, const std::string& command,
                                const std::string& lease) {
    std::lock_guard lock(mutex_);
    route_ = route_end{end, command, lease};
}

void model_history::finish_route(const live_state& state) {
    std::lock_guard lock(mutex_);
    if (!route_) return;  // the watcher saw the route's end
    const std::string command = route_->command;
    route_.reset();
    newer(state);
    record(state, command);
}

bool model_history::newer(const live_state& state) {
    // Sequences are compared only within one pid; a state from another process is accepted
    // whatever its number.
    if (state.pid == seen_pid_ && state.sequence <= seen_sequence_) return false;
    seen_pid_ = state.pid;
    seen_sequence_ = state.sequence;
    return true;
}

void model_history::observe(const live_state& state) {
    std::lock_guard lock(mutex_);
    // The history starts from the raykite of this run: the last state of an ended run, or
    // of one that was killed, left in the file, is not where it starts.
    if (entries_.empty() && (state.ended || !runs_(state))) return;
    if (!newer(state)) return;
    if (route_) {
        // Not a step of the route: an edit of another front end that came in between.
        if (!of_route(state, route_->lease)) {
            take(state);
            return;
        }
        if (!same_layers(route_->model, state.model)) return;
        const std::string command = route_->command;
        route_.reset();
        record(state, command);
        return;
    }
    take(state);
}

void model_history::take(const live_state& state) {
    if (restoring_ && of_route(state, restore_lease_)) {
        if (same_layers(entries_[*restoring_].model, state.model) && cursor_ != *restoring_) {
            cursor_ = *restoring_;
            ++version_;
        }
        return;
    }
    if (restoring_) {
        // Another front end's edit during the restore is an entry of its own; a redo's
        // target after the cursor goes with the entries the edit replaces.
        if (*restoring_ > cursor_ && !same_layers(entries_[cursor_].model, state.model)) {
            restoring_.reset();
        }
        record(state, state.last_command ? state.last_command->name : "");
        return;
    }
    // A step to a neighbour by its model never changes the picks: a pick edit keeps the
    // model of the entry before it, so the cursor's own model matches first.
    if (!entries_.empty()) {
        if (same_layers(entries_[cursor_].model, state.model)) return;
        if (cursor_ > 0 && same_layers(entries_[cursor_ - 1].model, state.model)) {
            --cursor_;
            ++version_;
            return;
        }
        if (cursor_ + 1 < entries_.size() &&
            same_layers(entries_[cursor_ + 1].model, state.model)) {
            ++cursor_;
            ++version_;
            return;
        }
    }
    record(state, entries_.empty() || !state.last_command ? "" : state.last_command->name);
}

void model_history::record(const live_state& state, const std::string& command) {
    picks_table picks;
    if (!entries_.empty()) {
        if (same_layers(entries_[cursor_].model, state.model)) return;
        picks = entries_[cursor_].picks;
    }
    push({state.sequence, command, state.model, state.current_layer, entry_kind::model, picks});
}

void model_history::push(history_entry entry) {
    if (!entries_.empty()) entries_.resize(cursor_ + 1);
    entries_.push_back(std::move(entry));
    ++version_;
    // Only the newest entries are kept, so that neither the server's memory nor the history
    // sent to every page with each state grows without end over a long session.
    if (entries_.size() > history_limit) {
        const std::size_t dropped = entries_.size() - history_limit;
        entries_.erase(entries_.begin(), entries_.begin() + static_cast<std::ptrdiff_t>(dropped));
        if (restoring_) {
            restoring_ = *restoring_ >= dropped ? std::optional(*restoring_ - dropped) : std::nullopt;
        }
    }
    cursor_ = entries_.size() - 1;
}

// Returns a copy of the neighbour and leaves cursor_ alone; the cursor moves once a state with
// that model arrives.
std::optional<history_entry> model_history::step(int direction) const {
    std::lock_guard lock(mutex_);
    if (direction < 0 && cursor_ > 0) return entries_[cursor_ - 1];
    if (direction > 0 && cursor_ + 1 < entries_.size()) return entries_[cursor_ + 1];
    return std::nullopt;
}

picks_table model_history::picks(const std::function<nlohmann::json()>& read_file) {
    std::lock_guard lock(mutex_);
    if (entries_.empty()) {
        throw raykite_error(error_kind::not_ready, "raykite has not written its live state yet");
    }
    if (!entries_[cursor_].picks.picks) {
        // Every entry without a table holds the file's as it was before the first edit.
        const auto read = std::make_shared<const nlohmann::json>(read_file());
        for (history_entry& entry : entries_) {
            if (!entry.picks.picks) entry.picks = {0, read};
        }
    }
    return entries_[cursor_].picks;
}

picks_table model_history::record_picks(nlohmann::json picks, const std::string& command) {
    picks_table table;
    {
        std::lock_guard lock(mutex_);
        if (entries_.empty()) {
            throw raykite_error(error_kind::not_ready, "raykite has not written its live state yet");
        }
        history_entry entry = entries_[cursor_];
        entry.command = command;
        entry.kind = entry_kind::picks;
        entry.picks = {++last_picks_id_, std::make_shared<const nlohmann::json>(std::move(picks))};
        table = entry.picks;
        push(std::move(entry));
    }
    told();
    return table;
}

std::optional<model_history::picks_step> model_history::step_picks(int direction) {
    picks_step step;
    {
        std::lock_guard lock(mutex_);
        // The entry taken back is the cursor's; the one made again the next.
        const std::size_t edit = direction < 0 ? cursor_ : cursor_ + 1;
        if ((direction < 0 && cursor_ == 0) || edit >= entries_.size() ||
            entries_[edit].kind != entry_kind::picks) {
            return std::nullopt;
        }
        step.command = entries_[edit].command;
        cursor_ = direction < 0 ? cursor_ - 1 : edit;
        step.now = entries_[cursor_].picks;
        ++version_;
    }
    told();
    return step;
}

long model_history::version() const {
    std::lock_guard lock(mutex_);
    return version_;
}

void model_history::on_change(std::function<void()> tell) {
    std::lock_guard lock(mutex_);
    tell_ = std::move(tell);
}

void model_history::told() const {
    std::function<void()> tell;
    {
        std::lock_guard lock(mutex_);
        tell = tell_;
    }
    if (tell) tell();
}

nlohmann::json model_history::as_json() const {
    std::lock_guard lock(mutex_);
    nlohmann::json entries = nlohmann::json::array();
    for (std::size_t k = 0; k < entries_.size(); ++k) {
        nlohmann::json layers = nlohmann::json::array();
        if (k > 0) {
            const layer_model& a = entries_[k - 1].model;
            const layer_model& b = entries_[k].model;
            for (int i = 1; i <= std::max(a.nl, b.nl); ++i) {
                if (i > a.nl || i > b.nl || a.vt[i] != b.vt[i] || a.vb[i] != b.vb[i] ||
                    a.dz[i] != b.dz[i]) {
                    layers.push_back(i);
                }
            }
        }
        entries.push_back({{"sequence", entries_[k].sequence},
                           {"command", entries_[k].command},
                           {"kind", entries_[k].kind == entry_kind::picks ? "picks" : "model"},
                           {"layers", layers}});
    }
    const long picks = entries_.empty() ? 0 : entries_[cursor_].picks.id;
    return {{"entries", entries}, {"cursor", cursor_}, {"picks", picks}, {"version", version_}};
}

}  // namespace raykite::web
