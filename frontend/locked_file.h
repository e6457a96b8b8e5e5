// The front end's side of the lock protocol of the exchange files: the one protocol raykite
// uses (exchange/locked_transfer), with the wait rule; but where raykite waits for ever, the
// front end gives up at a deadline and says which lock held it. While a front end holds a
// lock, the signals that end a program from the terminal or by kill wait, so that a front
// end stopped at that moment still removes its lock first: a lock file left behind would
// keep raykite waiting for ever.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "exchange/locked_transfer.h"

namespace raykite {

using deadline_clock = std::chrono::steady_clock;

// The end of a wait, and the timeout it came from (for the messages).
struct deadline {
    deadline_clock::time_point at;
    double seconds = 0.0;
};

deadline deadline_after(double seconds);
bool passed(const deadline& limit);
// A short pause between two looks at a file or a lock.
void short_pause();

// The front end's access to an exchange file: wait for the lock until the deadline, the
// signals that end a program held back meanwhile; never wait for a file.
exchange_access front_end_access(open_purpose purpose, const deadline& limit);
// The one line of a lock of the file `path` still held at the deadline.
std::string lock_timeout_message(const std::string& path, const deadline& limit);

// The first line of the existing file `path`, without its line end, read under its lock;
// nothing when the lock was not free before the deadline. Throws raykite_error when the
// file cannot be opened or read.
std::optional<std::string> try_read_first_line_locked(const std::string& path,
                                                      const deadline& limit);
// As above, but a lock held past the deadline is an error naming the lock file.
std::string read_first_line_locked(const std::string& path, const deadline& limit);

// Replaces the contents of the existing file `path` with `line` and a line end, under its
// lock. Throws raykite_error when the lock stays held past the deadline or the file cannot
// be opened or written.
void write_line_locked(const std::string& path, const std::string& line, const deadline& limit);

// Reads the first line of the existing file `path` and, when `change` gives a new line for
// it, replaces the file's contents with that line and a line end, all in one hold of its
// lock, so that no other front end acts between the look and the change. Throws
// raykite_error as write_line_locked does.
void update_line_locked(const std::string& path, const deadline& limit,
                        const std::function<std::optional<std::string>(const std::string&)>& change);

// Creates the file `path` holding an empty line when it is missing (an exchange directory
// made before the file existed); one made meanwhile by another front end is left alone.
void ensure_file_locked(const std::string& path, const deadline& limit);

// Creates or (with `replace`) replaces the file `path` with `contents` under its lock: the
// contents go to a temporary file beside it, which then takes the file's name in one step,
// so that no reader ever sees a half-written file. Without `replace` an existing file is
// an error and is left alone. `mode` is the new file's permission bits.
void install_file_locked(const std::string& path, const std::string& contents, unsigned mode,
                         bool replace, const deadline& limit);

}  // namespace raykite
