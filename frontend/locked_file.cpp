/*
 * Reads, rewrites and creates exchange files under raykite's lock, giving up at a deadline. Reads
 * and line changes work on the file in place through locked_transfer, while install_file_locked
 * holds the lock itself and swaps in a finished file. Both take their waiting rules from
 * front_end_access. A lock that stays held comes back as false, which becomes an error with
 * lock_timeout_message, except in try_read_first_line_locked, which returns nothing.
 */
#include "frontend/locked_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

#include "core/file_output.h"
#include "core/raykite_error.h"
#include "core/text_field.h"
#include "exchange/locked_transfer.h"

namespace raykite {
namespace {

// The lock path exactly as raykite forms it, in a 255-character field; a path too long for
// that field would give raykite a different, cut lock name, so it is refused.
std::string lock_of(const std::string& path) {
    // The suffix takes 7 characters, so in a field of 255 a path of 248 still fits and one of 249
    // is refused.
    const std::size_t suffix = std::string_view("_locked").size();
    if (path.size() + suffix > exchange_path_width) {
        throw raykite_error("path " + path + " is longer than the " +
                            std::to_string(exchange_path_width - suffix) +
                            " characters raykite's exchange routines can lock");
    }
    return lock_path_of(path, exchange_path_width);
}

std::string seconds_text(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", seconds);
    return text;
}

}  // namespace

std::string lock_timeout_message(const std::string& path, const deadline& limit) {
    return "the lock file " + lock_of(path) + " is still there after " +
           seconds_text(limit.seconds) +
           " s; if no program is using it, remove it with 'raykite-ctl unlock'";
}

exchange_access front_end_access(open_purpose purpose, const deadline& limit) {
    exchange_access access;
    access.on_lock = lock_rule::wait;
    // A fixed point in time, not a duration, so several calls given the same deadline share one
    // wait.
    access.lock_deadline = limit.at;
    access.stale_notice = false;
    access.hold_stop_signals = true;
    access.on_open = open_rule::fail;
    access.purpose = purpose;
    return access;
}

// The cast turns fractional seconds into the clock's whole ticks. Zero or negative seconds give a
// deadline that has already passed. The seconds are kept just for the message.
deadline deadline_after(double seconds) {
    const auto span = std::chrono::duration_cast<deadline_clock::duration>(
        std::chrono::duration<double>(seconds));
    return {deadline_clock::now() + span, seconds};
}

bool passed(const deadline& limit) { return deadline_clock::now() >= limit.at; }

void short_pause() { std::this_thread::sleep_for(std::chrono::milliseconds(2)); }

std::optional<std::string> try_read_first_line_locked(const std::string& path,
                                                      const deadline& limit) {
    // Called for its check alone: it throws on a path too long to lock before the transfer begins.
    lock_of(path);
    std::string line;
    const bool read = locked_transfer(
        path, front_end_access(open_purpose::read, limit),
        // A file without any line reads as an empty line.
        [&](std::FILE* stream) { line = read_first_line(stream).value_or(""); }, [](int) {});
    if (!read) return std::nullopt;
    return line;
}

std::string read_first_line_locked(const std::string& path, const deadline& limit) {
    std::optional<std::string> line = try_read_first_line_locked(path, limit);
    if (!line) throw raykite_error(lock_timeout_message(path, limit));
    return *line;
}

void write_line_locked(const std::string& path, const std::string& line, const deadline& limit) {
    lock_of(path);
    const std::string text = line + "\n";
    const bool written = locked_transfer(
        path, front_end_access(open_purpose::write, limit),
        [&](std::FILE* stream) {
            // A short write need not set errno, so EIO stands in when it is 0.
            if (std::fwrite(text.data(), 1, text.size(), stream) != text.size()) {
                throw raykite_error(
                    transfer_failure_message(path, open_purpose::write, errno != 0 ? errno : EIO));
            }
        },
        [](int) {});
    if (!written) throw raykite_error(lock_timeout_message(path, limit));
}

void update_line_locked(const std::string& path, const deadline& limit,
                        const std::function<std::optional<std::string>(const std::string&)>& change) {
    lock_of(path);
    const bool done = locked_transfer(
        path, front_end_access(open_purpose::update, limit),
        [&](std::FILE* stream) {
            // The change function runs with the lock held, so it should be quick. When it returns
            // nothing the file is left as it was, and the call still counts as done.
            const std::optional<std::string> line = change(read_first_line(stream).value_or(""));
            if (!line) return;
            const std::string text = *line + "\n";
            // The stream has just been read, so it must go back to the start before writing.
            // Without the truncation a shorter line would leave a tail: "no" over "yes" would end
            // in an extra line end. The flush brings a failed write to light here, while it can
            // still be reported.
            if (std::fseek(stream, 0, SEEK_SET) != 0 || ::ftruncate(::fileno(stream), 0) != 0 ||
                std::fwrite(text.data(), 1, text.size(), stream) != text.size() ||
                std::fflush(stream) != 0) {
                throw raykite_error(
                    transfer_failure_message(path, open_purpose::write, errno != 0 ? errno : EIO));
            }
        },
        [](int) {});
    if (!done) throw raykite_error(lock_timeout_message(path, limit));
}

void ensure_file_locked(const std::string& path, const deadline& limit) {
    struct stat status {};
    // Returns for anything already under that name, and for lookup errors other than a missing
    // file; the caller's next use of the file reports those.
    if (::lstat(path.c_str(), &status) == 0 || errno != ENOENT) return;
    try {
        // Without replace, so a file that appears after the look above is not overwritten with an
        // empty line.
        install_file_locked(path, "\n", 0600, false, limit);
    } catch (const raykite_error&) {
        // Made meanwhile by another front end, or it cannot be made: the use that follows
        // says which.
    }
}

void install_file_locked(const std::string& path, const std::string& contents, unsigned mode,
                         bool replace, const deadline& limit) {
    exchange_lock held;
    // The lock is taken before the temporary file is made, so a timeout leaves nothing to clear
    // away.
    if (!wait_for_lock(held, lock_of(path), front_end_access(open_purpose::write, limit))) {
        throw raykite_error(lock_timeout_message(path, limit));
    }
    replacement_file file(path, mode);
    file.write(contents);
    // Whether the name is free is decided by commit_as_new itself, not by an earlier look that
    // could be out of date by now.
    if (replace) {
        file.commit();
    } else if (!file.commit_as_new()) {
        throw raykite_error(path + " already exists; use --force to replace it");
    }
    // Released after the commit, so the next holder of the lock finds the new contents.
    held.release();
}

}  // namespace raykite
