/*
 * Serialises access to a shared file through a lock file and handles opening, closing and retrying
 * the guarded file. wait_for_lock repeats exchange_lock::take until the lock is held;
 * open_existing then yields the stream, exchange_stream closes it, and the lock is released before
 * open_retries pauses. Failures travel as status values, 0 for success and otherwise an errno or
 * the one negative status, until a step that cannot go on turns them into a raykite_error.
 */
#include "exchange/locked_transfer.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "core/file_input.h"
#include "core/raykite_error.h"
#include "core/terminal.h"

namespace raykite {

std::string lock_path_of(std::string_view path, std::size_t path_width) {
    std::string lock(trimmed(path.substr(0, path_width)));
    lock += "_locked";
    return std::string(trimmed(text_field(lock, path_width)));
}

std::string file_path_of(std::string_view path, std::size_t path_width) {
    return std::string(trimmed(path.substr(0, path_width)));
}

int take_lock(const std::string& lock_path) {
    // O_EXCL makes the test and the creation one step, so of two callers only one can succeed. The
    // lock outlives the descriptor, which is closed at once.
    const int fd = ::open(lock_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return errno != 0 ? errno : EEXIST;
    ::close(fd);
    return 0;
}

void release_lock(const std::string& lock_path) {
    constexpr int attempts = 1000;  // 1 ms apart
    // The 1000th failure throws before its sleep, so there are at most 999 sleeps of 1 ms.
    for (int attempt = 1; ::unlink(lock_path.c_str()) != 0; ++attempt) {
        const int status = errno;
        if (status == ENOENT) return;
        if (attempt == attempts) {
            throw raykite_error("cannot remove lock file " + lock_path + ": " +
                                std::strerror(status));
        }
        ::usleep(1000);
    }
}

exchange_lock::~exchange_lock() {
    if (!held()) return;
    try {
        release();
    } catch (const std::exception& error) {
        // A destructor that threw would end the program with the lock still there.
        try {
            say(error.what());
        } catch (...) {
        }
    }
    restore_signals();
}

// The stop signals are blocked before the lock file is created; in the other order a signal could
// end the program with the file just made. A lock already held is released first, which may throw.
// The mask belongs to the calling thread, so the matching release has to run on that thread.
int exchange_lock::take(const std::string& lock_path, bool hold_stop_signals) {
    if (held()) release();
    sigset_t before;
    if (hold_stop_signals) {
        sigset_t stop;
        sigemptyset(&stop);
        for (const int number : {SIGINT, SIGQUIT, SIGHUP, SIGTERM}) sigaddset(&stop, number);
        ::pthread_sigmask(SIG_BLOCK, &stop, &before);
    }
    const int status = take_lock(lock_path);
    if (status != 0) {
        // A failed try puts the mask back at once, so a program waiting through many tries can
        // still be stopped between them.
        if (hold_stop_signals) ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
        return status;
    }
    lock_ = lock_path;
    signals_held_ = hold_stop_signals;
    if (hold_stop_signals) signals_before_ = before;
    return 0;
}

void exchange_lock::release() {
    if (!held()) return;
    // lock_ is emptied before the removal is tried: when release_lock throws, held() is already
    // false and the destructor does not spend another second on the same file.
    const std::string lock = std::move(lock_);
    lock_.clear();
    try {
        release_lock(lock);
    } catch (...) {
        restore_signals();
        throw;
    }
    // Signals that came during the hold are delivered here, so the lock file has to be gone first.
    restore_signals();
}

void exchange_lock::restore_signals() noexcept {
    if (!signals_held_) return;
    signals_held_ = false;
    ::pthread_sigmask(SIG_SETMASK, &signals_before_, nullptr);
}

namespace {

// How long ago the lock file was made or last touched; nothing when it is not there.
std::optional<std::chrono::system_clock::duration> lock_age(const std::string& lock_path) {
    // lstat looks at the name itself, not at the target of a link. The modification time stays
    // that of the creation unless something touches the file, and a time in the future gives a
    // negative age, which counts as fresh.
    struct stat status {};
    if (::lstat(lock_path.c_str(), &status) != 0) return std::nullopt;
    const auto made = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(status.st_mtim.tv_sec) +
            std::chrono::nanoseconds(status.st_mtim.tv_nsec)));
    return std::chrono::system_clock::now() - made;
}

}  // namespace

bool clear_stale_lock(const std::string& lock_path) {
    const auto age = lock_age(lock_path);
    // An age of 9.9 s is left alone, exactly 10 s is cleared. A file already gone also gives
    // false, and wait_for_lock simply tries again.
    if (!age || *age < stale_lock_age) return false;
    if (::unlink(lock_path.c_str()) != 0) return false;
    say("the lock file " + lock_path + " was older than " +
        std::to_string(stale_lock_age.count()) +
        " s, left by a program that was killed while it held it; it is removed");
    return true;
}

// The first try comes before any look at the deadline, so a free lock is taken even when the
// deadline has passed.
bool wait_for_lock(exchange_lock& held, const std::string& lock_path,
                   const exchange_access& access) {
    lock_wait wait(lock_path, access.stale_notice);
    bool noticed = false;
    for (int status = held.take(lock_path, access.hold_stop_signals); status != 0;
         status = held.take(lock_path, access.hold_stop_signals)) {
        check_lock_failure(lock_path, status);
        if (!access.lock_notice.empty() && !noticed) {
            say(access.lock_notice, status);
            noticed = true;
        }
        if (access.on_lock == lock_rule::give_up) return false;
        if (std::chrono::steady_clock::now() >= access.lock_deadline) return false;
        // After a removal take is tried again without a pause; another party may still get there
        // first, and then the wait goes on.
        if (access.clear_stale_lock && clear_stale_lock(lock_path)) continue;
        wait.pause();
    }
    return true;
}

exchange_stream::~exchange_stream() {
    if (stream_ != nullptr) std::fclose(stream_);
}

// stream_ is cleared first, so that the destructor cannot close the same stream twice. ferror is
// asked before fclose because the stream is gone afterwards. fclose writes out what is still
// buffered, so a full disk may show only here.
int exchange_stream::close() {
    std::FILE* stream = stream_;
    stream_ = nullptr;
    if (stream == nullptr) return 0;
    errno = 0;
    const bool failed_before = std::ferror(stream) != 0;
    const int error_before = errno;
    if (std::fclose(stream) != 0) return errno != 0 ? errno : EIO;
    if (failed_before) return error_before != 0 ? error_before : EIO;
    return 0;
}

std::string transfer_failure_message(const std::string& path, open_purpose purpose, int status) {
    return std::string(purpose == open_purpose::read ? "cannot read " : "cannot write ") + path +
           ": " + std::strerror(status);
}

opened_file open_existing(const std::string& path, open_purpose purpose, bool follow_link) {
    // No flag asks for creation, so a missing file comes back as ENOENT. For write, O_TRUNC
    // empties the file before the transfer has written anything.
    int flags = purpose == open_purpose::read    ? O_RDONLY
                : purpose == open_purpose::update ? O_RDWR
                                                  : (O_WRONLY | O_TRUNC);
    if (!follow_link) flags |= O_NOFOLLOW;
    // Non-blocking, so that a FIFO in the file's place is refused here rather than waited on
    // in open() for a writer (or, for writing, a reader) that never comes.
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        const int status = errno != 0 ? errno : ENOENT;
        // A FIFO opened for writing with no reader.
        return {nullptr, status == ENXIO ? not_regular_file_status : status};
    }
    // The check is made on the open descriptor, so it concerns the very file that will be used
    // even if the path is replaced meanwhile.
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        // A directory is refused as reading it would be, by the routine's open rule.
        return {nullptr, S_ISDIR(status.st_mode) ? EISDIR : not_regular_file_status};
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    const char* stream_mode = purpose == open_purpose::read     ? "r"
                              : purpose == open_purpose::update ? "r+"
                                                                : "w";
    std::FILE* stream = ::fdopen(fd, stream_mode);
    if (stream == nullptr) {
        const int error = errno != 0 ? errno : EIO;
        ::close(fd);
        return {nullptr, error};
    }
    return {stream, 0};
}

std::string open_failure_message(const std::string& path, int status, bool follow_link) {
    if (status == ELOOP && !follow_link) {
        return path +
               " is a symbolic link; exchange files are never opened through a link "
               "(remove it and let 'raykite-ctl init --exchange-only --force' make the "
               "file again)";
    }
    if (status == not_regular_file_status) {
        // This status is no errno value for strerror, so the path is looked at again; the file may
        // have gone since, hence the fallback text.
        struct stat kind {};
        const std::string what =
            ::lstat(path.c_str(), &kind) == 0 ? file_kind_text(kind.st_mode) : "not a regular file";
        return path + " is " + what +
               ", not a regular file; it is not opened (remove it and let 'raykite-ctl init "
               "--exchange-only --force' make the file again)";
    }
    return "cannot open " + path + ": " + std::strerror(status);
}

void pause_one_second() { ::sleep(1); }

void lock_wait::pause() {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (stale_reported_ || !stale_notice_) return;
    const auto age = lock_age(lock_);
    if (!age || *age < stale_lock_age) return;
    stale_reported_ = true;
    say("the lock file " + lock_ + " is older than " + std::to_string(stale_lock_age.count()) +
        " s; if no program is using it, remove it with 'raykite-ctl unlock'");
}

void check_lock_failure(const std::string& lock_path, int status) {
    if (status == EEXIST) return;
    throw raykite_error("cannot create the lock file " + lock_path + ": " + std::strerror(status));
}

// access is kept by reference and must outlive this object. The limit counts from construction,
// which in locked_transfer includes the time spent waiting for the lock.
open_retries::open_retries(const exchange_access& access) : access_(access) {}

// Asked before after_failure raises failures_: a routine without a pause prints on its first
// failure only, one with a pause prints at each.
bool open_retries::notice_due() const {
    const bool pauses = access_.pause_after_open_failure || access_.open_retry_pause.count() > 0;
    return pauses || failures_ == 0;
}

void open_retries::after_failure(const std::string& path, int status) {
    ++failures_;
    // Only a file not there yet can come while the routine waits.
    if (status != ENOENT) {
        throw raykite_error(open_failure_message(path, status, access_.follow_link));
    }
    const auto waited = std::chrono::steady_clock::now() - start_;
    // The limit is tested before the pause, so the stop can come later than the limit by a pause
    // and a try. A limit of 2500 ms is printed as 2.5.
    if (access_.open_retry_limit.count() > 0 && waited >= access_.open_retry_limit) {
        const auto seconds = std::chrono::duration<double>(access_.open_retry_limit).count();
        char limit[32];
        std::snprintf(limit, sizeof limit, "%g", seconds);
        throw raykite_error(path + " is still missing after " + limit + " s of retries (" +
                            std::strerror(status) + ")");
    }
    if (access_.pause_after_open_failure) {
        pause_one_second();
    } else if (access_.open_retry_pause.count() > 0) {
        std::this_thread::sleep_for(access_.open_retry_pause);
    } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// A file that starts with a line end gives an empty line, not nothing. A read error ends the line
// as the end of the file does; exchange_stream::close reports it afterwards.
std::optional<std::string> read_first_line(std::FILE* stream) {
    int c = std::fgetc(stream);
    if (c == EOF) return std::nullopt;
    std::string line;
    while (c != EOF && c != '\n') {
        line += static_cast<char>(c);
        if (line.size() == first_line_limit) break;
        c = std::fgetc(stream);
    }
    return line;
}

}  // namespace raykite
