// The raykite a front end talks to, as its live state shows it: whether it still runs in
// this project, and the reply to a command posted to it.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "core/unix_time.h"
#include "frontend/post_command.h"
#include "state/live_state.h"

namespace raykite {

// True when process `pid` exists and started no later than `started_unix_s` (give or take
// the clock's rounding), so that a process that later got the same number does not count.
bool process_alive(long pid, double started_unix_s);

// The state of the raykite that runs in `project_dir` with `exchange_dir`. Throws
// raykite_error with one line starting "no raykite runs in PROJECT" when there is none:
// no state, an ended one, a process that is gone, or the state of another project.
live_state running_raykite(const std::string& project_dir, const std::string& exchange_dir);

// As running_raykite, but waits until `until` for a raykite to start and publish its state.
live_state await_running_raykite(const std::string& project_dir, const std::string& exchange_dir,
                                 std::chrono::steady_clock::time_point until);

// Waits until the state shows command `number`, posted with `receipt`, carried out, and
// returns that state: its last command holds what raykite printed for it. The command is
// known by the token raykite echoes (by the time it was taken for a raykite of the plain
// protocol). Nothing comes back when the command was carried out but a later one replaced
// the state before it was read. Throws raykite_error when raykite ends, dies or is replaced
// first, when it carried the command out but could not publish its state, or when `until`
// passes; a command raykite has not taken by then is withdrawn, and the message says
// whether it was.
std::optional<live_state> wait_for_reply(const std::string& exchange_dir, int number,
                                         const post_receipt& receipt,
                                         std::chrono::steady_clock::time_point until);

// Posts command `number` with `value` (post_command, as `step` of a route when given) and
// waits for raykite's reply to it (wait_for_reply), both within `timeout_seconds`: the one
// way a front end posts a command and reads what raykite printed for it. Throws
// raykite_error as those two do.
std::optional<live_state> post_and_wait(const std::string& exchange_dir, int number,
                                        const std::optional<command_value>& value,
                                        double timeout_seconds,
                                        const std::optional<route_step>& step = std::nullopt);

}  // namespace raykite
