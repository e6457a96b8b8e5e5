// Posting one command to the raykite of the project and waiting for what it printed for it:
// the one way raykite-ctl's commands and its fit post.
#pragma once

#include <optional>

#include "frontend/live_state.h"
#include "tools/ctl/directories.h"
#include "tools/ctl/post_command.h"

namespace raykite::ctl {

struct posted_command {
    double posted_unix_s = 0.0;
    // Nothing when not waited for, or when a later command replaced raykite's lines before
    // they were read.
    std::optional<live_command> reply;
};

// Posts command `number` with `value` and, with `wait`, waits for raykite to carry it out,
// all within `timeout_seconds`. Throws raykite_error as post_command and wait_for_reply do.
posted_command post_and_wait(const ctl_directories& dirs, int number,
                             const std::optional<command_value>& value, double timeout_seconds,
                             bool wait);

}  // namespace raykite::ctl
