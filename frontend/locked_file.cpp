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

// Holds back the signals that would end the program, keeping the mask before in `before`.
void hold_stop_signals(sigset_t& before) {
    sigset_t stop;
    sigemptyset(&stop);
    for (const int number : {SIGINT, SIGQUIT, SIGHUP, SIGTERM}) sigaddset(&stop, number);
    ::sigprocmask(SIG_BLOCK, &stop, &before);
}

// Restores the mask; a signal that came meanwhile takes effect now.
void release_stop_signals(const sigset_t& before) { ::sigprocmask(SIG_SETMASK, &before, nullptr); }

std::string lock_timeout_message(const std::string& path, const deadline& limit) {
    return "the lock file " + lock_of(path) + " is still there after " +
           seconds_text(limit.seconds) +
           " s; if no program is using it, remove it with 'raykite-ctl unlock'";
}

}  // namespace

deadline deadline_after(double seconds) {
    const auto span = std::chrono::duration_cast<deadline_clock::duration>(
        std::chrono::duration<double>(seconds));
    return {deadline_clock::now() + span, seconds};
}

bool passed(const deadline& limit) { return deadline_clock::now() >= limit.at; }

void short_pause() { std::this_thread::sleep_for(std::chrono::milliseconds(2)); }

bool held_lock::take(const std::string& path, const deadline& limit) {
    const std::string lock = lock_of(path);
    for (;;) {
        sigset_t before;
        hold_stop_signals(before);
        const int status = take_lock(lock);
        if (status == 0) {
            lock_ = lock;
            signals_before_ = before;
            return true;
        }
        release_stop_signals(before);
        if (status != EEXIST) {
            throw raykite_error("cannot create the lock file " + lock + ": " +
                                std::strerror(status));
        }
        if (passed(limit)) return false;
        short_pause();
    }
}

void held_lock::take_or_fail(const std::string& path, const deadline& limit) {
    if (!take(path, limit)) throw raykite_error(lock_timeout_message(path, limit));
}

held_lock::~held_lock() {
    if (lock_.empty()) return;
    release_lock(lock_);
    release_stop_signals(signals_before_);
}

std::optional<std::string> try_read_first_line_locked(const std::string& path,
                                                      const deadline& limit) {
    held_lock lock;
    if (!lock.take(path, limit)) return std::nullopt;
    const opened_file opened = open_existing(path, open_purpose::read);
    if (opened.stream == nullptr) {
        throw raykite_error(open_failure_message(path, opened.status, false));
    }
    // A file without any line reads as an empty line.
    std::string line = read_first_line(opened.stream).value_or("");
    const bool failed = std::ferror(opened.stream) != 0;
    std::fclose(opened.stream);
    if (failed) throw raykite_error("cannot read " + path);
    return line;
}

std::string read_first_line_locked(const std::string& path, const deadline& limit) {
    std::optional<std::string> line = try_read_first_line_locked(path, limit);
    if (!line) throw raykite_error(lock_timeout_message(path, limit));
    return *line;
}

void write_line_locked(const std::string& path, const std::string& line, const deadline& limit) {
    held_lock lock;
    lock.take_or_fail(path, limit);
    const opened_file opened = open_existing(path, open_purpose::write);
    std::FILE* stream = opened.stream;
    if (stream == nullptr) {
        throw raykite_error(open_failure_message(path, opened.status, false));
    }
    const bool written = std::fputs(line.c_str(), stream) >= 0 && std::fputc('\n', stream) != EOF;
    const bool flushed = std::fflush(stream) == 0;
    const bool closed = std::fclose(stream) == 0;
    if (!written || !flushed || !closed) throw raykite_error("cannot write " + path);
}

void install_file_locked(const std::string& path, const std::string& contents, unsigned mode,
                         bool replace, const deadline& limit) {
    held_lock lock;
    lock.take_or_fail(path, limit);
    replacement_file file(path, mode);
    file.write(contents);
    if (replace) {
        file.commit();
    } else if (!file.commit_as_new()) {
        throw raykite_error(path + " already exists; use --force to replace it");
    }
}

}  // namespace raykite
