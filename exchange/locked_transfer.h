// The lock protocol that guards every exchange file, written once, for raykite and for every
// front end alike.
//
// One call: form the lock path (the file's path, trailing blanks removed, then "_locked"),
// take the lock by creating that file exclusively (mode 0600, nothing written into it), open
// the exchange file without creating it, transfer the value, close, remove the lock file.
// The lock is never held across a call or during a pause (but for the post note's, see
// post_note_hold). The lock and the open file are held by objects that give them back also
// when the transfer throws, so that no failure leaves a lock file that would block both
// sides.
//
// A lock held by the other side (the creation fails with EEXIST) follows the routine's lock
// rule: wait, with a short sleep between tries, until the lock is free or the routine's
// deadline passes, or give up (return without touching the file). Any other failure to
// create the lock (a read-only or missing directory, no permission) stops the program with a
// raykite_error naming the lock file and the error. A lock file older than stale_lock_age is
// reported once per wait with the way to clear it.
//
// Only a regular file is an exchange file: the open never blocks, and a FIFO, a device or a
// directory in its place is refused with a raykite_error naming it. A failed open releases
// the lock and follows the routine's open rule: retry, give up, or fail at once. A missing
// file is retried after the routine's pause (a short sleep when it has none); an exchange
// file that is a symbolic link, or any other failure of a retried open, stops the program
// with a raykite_error naming the file. Notices printed at every try of a wait are printed
// once per wait, unless the routine pauses between tries. A read or write that fails, the
// close included, stops the program with a raykite_error naming the file. Every line the
// protocol prints goes through the terminal (core/terminal), so that it is in the transcript
// of the command it belongs to.
#pragma once

#include <signal.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "core/raykite_error.h"
#include "core/terminal.h"
#include "core/text_field.h"

namespace raykite {

enum class lock_rule { wait, give_up };
// fail: a file that cannot be opened is an error at once (a front end, which never waits for
// an exchange file to appear).
enum class open_rule { retry, give_up, fail };
// update: read, then possibly rewrite, in one hold of the lock (a front end withdrawing its
// own post).
enum class open_purpose { read, write, update };

// A lock file this old is most likely left behind by a program that was killed.
inline constexpr std::chrono::seconds stale_lock_age{10};

struct exchange_access {
    lock_rule on_lock = lock_rule::wait;
    // The notice printed with the failed creation's status before waiting or giving up;
    // empty for none.
    std::string_view lock_notice;
    open_rule on_open = open_rule::retry;
    // Pause one second after a failed open, with the lock released, before retrying.
    bool pause_after_open_failure = false;
    // For a file that may never come: the pause between retried opens, and the time after
    // which a file still missing stops the program; zero for none.
    std::chrono::milliseconds open_retry_pause{0};
    std::chrono::milliseconds open_retry_limit{0};
    open_purpose purpose = open_purpose::read;
    // Files of the project (configuration, panel) may be links the user made; the files of
    // the exchange directory, which the front end shares, are never opened through one.
    bool follow_link = false;
    // Characters of the path field used, and the width the lock path is formed in.
    std::size_t path_width = exchange_path_width;
    // A waiting lock rule gives up when this time passes (a front end's timeout); never by
    // default.
    std::chrono::steady_clock::time_point lock_deadline = std::chrono::steady_clock::time_point::max();
    // Whether a lock file older than stale_lock_age is reported during the wait (a front
    // end names the lock in its own timeout message instead).
    bool stale_notice = true;
    // Hold back the signals that end a program from the terminal or by kill (interrupt,
    // quit, hang-up, termination) while the lock is held, so that a front end stopped at
    // that moment still removes its lock first; a signal that came meanwhile takes effect
    // once the lock is released.
    bool hold_stop_signals = false;
    // Remove a lock file older than stale_lock_age instead of waiting on it (clear_stale_lock).
    // Only raykite does so, and only for the files of this system's own programs (the post
    // note), whose holders hold their lock for one whole-file write.
    bool clear_stale_lock = false;
};

// Status of an open refused because the path is no regular file (a FIFO, a device).
inline constexpr int not_regular_file_status = -2;

// The lock path of `path` as used by the protocol.
std::string lock_path_of(std::string_view path, std::size_t path_width);

// The protocol's steps, which locked_transfer runs in order; a front end that must give up
// at a deadline runs them itself.
std::string file_path_of(std::string_view path, std::size_t path_width);
// 0 when this call created the lock file, else the failed creation's errno.
int take_lock(const std::string& lock_path);
// Removes the lock file, repeating while removal fails; a lock file already gone is removed.
// A lock file that still cannot be removed after about a second would block both sides for
// good: that stops the program with a raykite_error naming it.
void release_lock(const std::string& lock_path);

// The lock of one exchange file while this object holds it. The destructor removes a lock
// still held and never throws: a lock file that cannot be removed is then said on the
// terminal with its path (release() is the way that reports it as an error).
class exchange_lock {
  public:
    exchange_lock() = default;
    ~exchange_lock();
    exchange_lock(const exchange_lock&) = delete;
    exchange_lock& operator=(const exchange_lock&) = delete;

    // Creates the lock file `lock_path`: 0 when this object now holds it, else the failed
    // creation's errno (EEXIST: held by another party).
    int take(const std::string& lock_path, bool hold_stop_signals = false);
    // Removes the lock file (release_lock); the lock counts as released also when that throws.
    void release();
    bool held() const { return !lock_.empty(); }

  private:
    void restore_signals() noexcept;
    std::string lock_;  // empty while nothing is held
    bool signals_held_ = false;
    sigset_t signals_before_{};
};

// Removes the lock file `lock_path` when it is older than stale_lock_age, saying so in one
// line: true when it did. Its holder was killed: a lock of this system's own files is held
// only for a few system calls. One party alone may clear a lock this way (raykite, of which
// one runs per exchange directory), so that no two clearers can remove each other's fresh
// lock.
bool clear_stale_lock(const std::string& lock_path);

// Waits for the lock `lock_path` by `access`'s lock rule, holding it in `held` on success.
// False when the routine gives up (a give-up rule finding it held, or a deadline passed).
bool wait_for_lock(exchange_lock& held, const std::string& lock_path, const exchange_access& access);

// An open exchange file, closed when the object goes.
class exchange_stream {
  public:
    explicit exchange_stream(std::FILE* stream) : stream_(stream) {}
    ~exchange_stream();
    exchange_stream(const exchange_stream&) = delete;
    exchange_stream& operator=(const exchange_stream&) = delete;
    std::FILE* get() const { return stream_; }
    // Closes the file: 0, or the error of the close or of a read or write before it.
    int close();

  private:
    std::FILE* stream_;
};

// The one line of a read or write of `path` that failed with `status`.
std::string transfer_failure_message(const std::string& path, open_purpose purpose, int status);
// An existing regular file opened without blocking, never created and, unless
// `follow_link`, never through a symbolic link (ELOOP): the stream, or null with the
// failure's errno (not_regular_file_status for a FIFO, a device or a directory).
struct opened_file {
    std::FILE* stream = nullptr;
    int status = 0;
};
opened_file open_existing(const std::string& path, open_purpose purpose, bool follow_link = false);
// The one line of a failed open of `path` with `status`; a link not followed is named so.
std::string open_failure_message(const std::string& path, int status, bool follow_link);
void pause_one_second();

// One wait on a lock held by the other side: sleeps a few milliseconds per try and says
// once when the lock file has been there longer than stale_lock_age.
class lock_wait {
  public:
    explicit lock_wait(const std::string& lock_path, bool stale_notice = true)
        : lock_(lock_path), stale_notice_(stale_notice) {}
    void pause();

  private:
    const std::string& lock_;
    bool stale_notice_;
    bool stale_reported_ = false;
};

// What the creation of the lock file with `status` means: EEXIST is a held lock (it
// returns, and the caller waits for the lock); anything else stops the program naming the
// lock file.
void check_lock_failure(const std::string& lock_path, int status);

// Retries of a failed open within one call.
class open_retries {
  public:
    explicit open_retries(const exchange_access& access);
    // Whether the routine's open notices are printed for this failure.
    bool notice_due() const;
    // Stops the program on a failure that waiting cannot mend, or on a missing file past
    // the routine's limit; otherwise pauses as the routine says. The lock is released.
    void after_failure(const std::string& path, int status);

  private:
    const exchange_access& access_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    int failures_ = 0;
};

// The open, the transfer and the close of the protocol, its lock held by the caller: 0 when
// the value was transferred, else the failed open's status (nothing was transferred). A
// read or write that fails, the close included, throws naming the file.
template <class Transfer>
int transfer_in_hold(const std::string& file, const exchange_access& access, Transfer&& transfer) {
    const opened_file opened = open_existing(file, access.purpose, access.follow_link);
    if (opened.stream == nullptr) return opened.status;
    exchange_stream stream(opened.stream);
    transfer(stream.get());
    if (const int status = stream.close(); status != 0) {
        throw raykite_error(transfer_failure_message(file, access.purpose, status));
    }
    return 0;
}

// Whether a failed open with `status` is refused at once whatever the open rule: a link in
// an exchange file's place, a FIFO or a device.
inline bool open_refused(int status, const exchange_access& access) {
    return (status == ELOOP && !access.follow_link) || status == not_regular_file_status;
}

// Runs the protocol on the exchange file at `path`. `transfer(FILE*)` reads or writes the
// value; `on_open_failure(status)` prints the routine's open notices. Returns true when the
// value was transferred, false when the routine gave up (on the lock, or on the open).
template <class Transfer, class OpenFailure>
bool locked_transfer(std::string_view path, const exchange_access& access, Transfer&& transfer,
                     OpenFailure&& on_open_failure) {
    const std::string file = file_path_of(path, access.path_width);
    const std::string lock = lock_path_of(path, access.path_width);
    open_retries retries(access);
    for (;;) {
        exchange_lock held;
        if (!wait_for_lock(held, lock, access)) return false;
        const int open_status = transfer_in_hold(file, access, transfer);
        if (open_status == 0) {
            held.release();
            return true;
        }
        if (retries.notice_due()) on_open_failure(open_status);
        held.release();
        if (open_refused(open_status, access) || access.on_open == open_rule::fail) {
            throw raykite_error(open_failure_message(file, open_status, access.follow_link));
        }
        if (access.on_open == open_rule::give_up) return false;
        retries.after_failure(file, open_status);
    }
}

// The first line of `stream` without its line end ("\n" only; a carriage return stays);
// nothing when the file holds no line at all. At most first_line_limit characters are read:
// no field is that wide, and a huge file in an exchange file's place is not gathered.
inline constexpr std::size_t first_line_limit = 4096;
std::optional<std::string> read_first_line(std::FILE* stream);

}  // namespace raykite
