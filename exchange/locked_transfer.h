// The lock protocol that guards every exchange file, written once.
//
// One call: form the lock path (the file's path, trailing blanks removed, then "_locked"),
// take the lock by creating that file exclusively (mode 0600, nothing written into it), open
// the exchange file without creating it, transfer the value, close, remove the lock file.
// The lock is never held across a call or during a pause.
//
// A lock held by the other side (the creation fails with EEXIST) follows the routine's lock
// rule: wait, with a short sleep between tries, or give up (return without touching the
// file). Any other failure to create the lock (a read-only or missing directory, no
// permission) stops the program with a raykite_error naming the lock file and the error.
// A lock file older than stale_lock_age is reported once per wait with the way to clear it.
//
// A failed open releases the lock and follows the routine's open rule: retry, or give up.
// A missing file is retried after the routine's pause (a short sleep when it has none); an
// exchange file that is a symbolic link, or any other failure of a retried open, stops the
// program with a raykite_error naming the file. Notices printed at every try of a wait are
// printed once per wait, unless the routine pauses between tries.
#pragma once

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "core/raykite_error.h"
#include "core/text_field.h"

namespace raykite {

enum class lock_rule { wait, give_up };
enum class open_rule { retry, give_up };
enum class open_purpose { read, write };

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
};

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
// An existing file opened, never created and, unless `follow_link`, never through a
// symbolic link (ELOOP): the stream, or null with the failure's errno.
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
    explicit lock_wait(const std::string& lock_path) : lock_(lock_path) {}
    void pause();

  private:
    const std::string& lock_;
    bool stale_reported_ = false;
};

// What the creation of the lock file with `status` means: EEXIST is a held lock (returns
// false); anything else stops the program naming the lock file.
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
        lock_wait wait(lock);
        bool noticed = false;
        int lock_status = take_lock(lock);
        for (; lock_status != 0; lock_status = take_lock(lock)) {
            check_lock_failure(lock, lock_status);
            if (!access.lock_notice.empty() && !noticed) {
                std::printf(" %.*s %d\n", static_cast<int>(access.lock_notice.size()),
                            access.lock_notice.data(), lock_status);
                std::fflush(stdout);
                noticed = true;
            }
            if (access.on_lock == lock_rule::give_up) return false;
            wait.pause();
        }
        const opened_file opened = open_existing(file, access.purpose, access.follow_link);
        std::FILE* stream = opened.stream;
        const int open_status = opened.status;
        if (stream == nullptr) {
            if (retries.notice_due()) on_open_failure(open_status);
            release_lock(lock);
            if (open_status == ELOOP && !access.follow_link) {
                throw raykite_error(open_failure_message(file, open_status, false));
            }
            if (access.on_open == open_rule::give_up) return false;
            retries.after_failure(file, open_status);
            continue;
        }
        transfer(stream);
        std::fclose(stream);
        release_lock(lock);
        return true;
    }
}

// The first line of `stream` without its line end ("\n" only; a carriage return stays);
// nothing when the file holds no line at all.
std::optional<std::string> read_first_line(std::FILE* stream);

}  // namespace raykite
