/*
 * Posts one command and, if asked, waits for its reply, passing the time of posting on to the
 * wait.
 */
#include "tools/ctl/post_and_wait.h"

#include <chrono>

#include "frontend/raykite_process.h"

namespace raykite::ctl {

posted_command post_and_wait(const ctl_directories& dirs, int number,
                             const std::optional<command_value>& value, double timeout_seconds,
                             bool wait) {
    // Fixed before posting, so both steps share the time: if posting takes 2 of 5 seconds, 3
    // remain for the reply.
    const auto until = std::chrono::steady_clock::now() +
                       std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                           std::chrono::duration<double>(timeout_seconds));
    posted_command posted;
    posted.posted_unix_s = post_command(dirs.exchange, number, value, timeout_seconds);
    if (wait) posted.reply = wait_for_reply(dirs.exchange, number, posted.posted_unix_s, until);
    return posted;
}

}  // namespace raykite::ctl
