// The front end's side of the lock protocol of the exchange files: the same lock files,
// taken and released by the same routines raykite uses, with the wait rule; but where
// raykite waits for ever, the front end gives up at a deadline and says which lock held it.
#pragma once

#include <signal.h>

#include <chrono>
#include <optional>
#include <string>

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

// The lock of one file, released when the object goes. While it is held, the signals that
// end a program from the terminal or by kill (interrupt, quit, hang-up, termination) wait,
// so that a raykite-ctl stopped at that moment still removes its lock first: a lock file
// left behind would keep raykite waiting for ever.
class held_lock {
  public:
    held_lock() = default;
    ~held_lock();
    held_lock(const held_lock&) = delete;
    held_lock& operator=(const held_lock&) = delete;

    // Waits while another party holds the lock of `path`; returns false when `limit`
    // passes first. Throws raykite_error at once when the lock file cannot be created for
    // any other reason (a missing directory, no permission).
    bool take(const std::string& path, const deadline& limit);
    // As take, but a deadline that passes is an error naming the lock file.
    void take_or_fail(const std::string& path, const deadline& limit);

  private:
    std::string lock_;           // empty while nothing is held
    sigset_t signals_before_{};  // the signal mask to restore on release
};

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

// Creates or (with `replace`) replaces the file `path` with `contents` under its lock: the
// contents go to a temporary file beside it, which then takes the file's name in one step,
// so that no reader ever sees a half-written file. Without `replace` an existing file is
// an error and is left alone. `mode` is the new file's permission bits.
void install_file_locked(const std::string& path, const std::string& contents, unsigned mode,
                         bool replace, const deadline& limit);

}  // namespace raykite
