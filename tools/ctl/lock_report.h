// `raykite-ctl status` and `raykite-ctl unlock`: what the exchange files say, and the lock
// files a crashed front end may have left behind.
#pragma once

#include "config/project_directories.h"

namespace raykite::ctl {

// Prints the directories, the change flag with the time since it was written, the last
// command number and every lock file with its age. Files whose lock stays held for
// `timeout_seconds`, or half a second if that is shorter, are shown as locked.
void show_status(const project_directories& dirs, double timeout_seconds);

// Removes the lock files in the project and exchange directories that are older than
// `older_than_seconds` (which must be positive); younger ones are left and named.
void remove_stale_locks(const project_directories& dirs, double older_than_seconds);

}  // namespace raykite::ctl
