// raykite's side of the live state: after start-up and after every command it replaces
// "state.json" in the exchange directory with the model, the view, the steps and what the
// last command printed. raykite never reads the file back.
#pragma once

#include <string>

#include "core/terminal.h"
#include "driver/run_state.h"
#include "state/live_state.h"

namespace raykite {

// The live state of the run as it stands; `header` gives what does not come from the run
// (sequence, process, directories, file names, the last command).
live_state live_state_of(const run_state& state, const live_state& header);

class live_state_publisher {
  public:
    // After start-up: the process, the directories and the files the run has loaded.
    explicit live_state_publisher(const run_state& state);

    // A command has been taken from "change" at `taken_unix_s`: from now on its terminal
    // lines are kept.
    void command_taken(int number, double taken_unix_s, const std::string& token = {},
                       const std::optional<route_step>& route = {});
    // Replaces the state file with the run as it stands and the last command's lines.
    // `ended` marks the normal end of the run. When the state cannot be written, a command
    // posted with a token has that said in its "post" note, so that its front end learns it.
    void publish(const run_state& state, bool ended = false);
    // This run's own name for the front ends, chosen at random at start.
    const std::string& instance() const { return header_.instance; }

  private:
    void tell_poster(const std::string& reason);
    live_state header_;
    std::string path_;
    std::string post_path_;
    terminal_transcript transcript_;
    bool write_failed_ = false;  // said once, until a write succeeds again
};

}  // namespace raykite
