// The lock protocol that guards every exchange file, written once.
//
// One call: form the lock path (the file's path, trailing blanks removed, then "_locked"),
// take the lock by creating that file exclusively (mode 0600, nothing written into it), open
// the exchange file without creating it, transfer the value, close, remove the lock file.
// The lock is never held across a call or during a pause. A failed creation of the lock
// file, for whatever reason, follows the routine's lock rule: wait (retry at once) or give up
// (return without touching the file). A failed open prints the routine's open notices,
// releases the lock, pauses when the routine's rule says so, and starts over, or, for the
// configuration reader, gives up.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "core/text_field.h"

namespace raykite {

enum class lock_rule { wait, give_up };
enum class open_rule { retry, give_up };
enum class open_purpose { read, write };

struct exchange_access {
    lock_rule on_lock = lock_rule::wait;
    // The notice printed with the failed creation's status before waiting or giving up;
    // empty for none.
    std::string_view lock_notice;
    open_rule on_open = open_rule::retry;
    // Pause one second after a failed open, with the lock released, before retrying.
    bool pause_after_open_failure = false;
    open_purpose purpose = open_purpose::read;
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
// An existing file opened, never created: the stream, or null with the failure's errno.
struct opened_file {
    std::FILE* stream = nullptr;
    int status = 0;
};
opened_file open_existing(const std::string& path, open_purpose purpose);
void pause_one_second();

// Runs the protocol on the exchange file at `path`. `transfer(FILE*)` reads or writes the
// value; `on_open_failure(status)` prints the routine's open notices. Returns true when the
// value was transferred, false when the routine gave up (on the lock, or on the open).
template <class Transfer, class OpenFailure>
bool locked_transfer(std::string_view path, const exchange_access& access, Transfer&& transfer,
                     OpenFailure&& on_open_failure) {
    const std::string file = file_path_of(path, access.path_width);
    const std::string lock = lock_path_of(path, access.path_width);
    for (;;) {
        const int lock_status = take_lock(lock);
        if (lock_status != 0) {
            if (!access.lock_notice.empty()) {
                std::printf(" %.*s %d\n", static_cast<int>(access.lock_notice.size()),
                            access.lock_notice.data(), lock_status);
                std::fflush(stdout);
            }
            if (access.on_lock == lock_rule::give_up) return false;
            continue;
        }
        const opened_file opened = open_existing(file, access.purpose);
        std::FILE* stream = opened.stream;
        if (stream == nullptr) {
            on_open_failure(opened.status);
            release_lock(lock);
            if (access.on_open == open_rule::give_up) return false;
            if (access.pause_after_open_failure) pause_one_second();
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
