// Work run in a child process that the test can give up on: a fault that makes the code
// under test block for good (an open() on a FIFO, a wait that ignores its timeout) shows as
// a failed check instead of a suite that never ends.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace raykite::testing {

// What `work` returned in a child process; "error: WHAT" when it threw, "blocked" when it
// had not ended after `limit` (the child is then killed), "died" when it ended otherwise.
std::string run_in_child(const std::function<std::string()>& work,
                         std::chrono::seconds limit = std::chrono::seconds(60));

// The number of a process that has ended: what a killed program leaves in its state or lease.
long gone_pid();

}  // namespace raykite::testing
