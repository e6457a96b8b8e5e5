// Posting one command to raykite through the exchange files.
#pragma once

#include <optional>
#include <string>

namespace raykite::ctl {

// A value for the command's own exchange file.
struct command_value {
    std::string file;  // name in the exchange directory, e.g. "Vtop"
    std::string text;  // the field's text, already checked to read back as meant
};

// Posts command `number` in the exchange directory `exchange_dir`:
// 1. waits, up to `timeout_seconds` in all, until "change" no longer says "yes", that is
//    until raykite has taken the previous command, and a little longer, because raykite
//    resets "change" before it reads "option" and the command's value;
// 2. writes the value file, then "option", then "yes" into "change", each under its lock.
// Posts from several front ends at once are taken one after another. Throws raykite_error
// when an exchange file is missing, when no raykite takes the previous command in time, or
// when a lock stays held; nothing is then posted and no lock is left behind. Returns the
// time (seconds since 1970) just before the value was written: after raykite took the
// previous command, before it can take this one.
double post_command(const std::string& exchange_dir, int number,
                  const std::optional<command_value>& value, double timeout_seconds);

// True when the first line of "change" holds a posted command: "yes" followed by blanks
// only, as raykite reads it.
bool says_yes(const std::string& first_line);

}  // namespace raykite::ctl
