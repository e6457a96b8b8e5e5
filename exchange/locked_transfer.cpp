#include "exchange/locked_transfer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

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
    const int fd = ::open(lock_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return errno != 0 ? errno : EEXIST;
    ::close(fd);
    return 0;
}

void release_lock(const std::string& lock_path) {
    constexpr int attempts = 1000;  // 1 ms apart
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

opened_file open_existing(const std::string& path, open_purpose purpose, bool follow_link) {
    int flags = purpose == open_purpose::read ? O_RDONLY : (O_WRONLY | O_TRUNC);
    if (!follow_link) flags |= O_NOFOLLOW;
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) return {nullptr, errno != 0 ? errno : ENOENT};
    std::FILE* stream = ::fdopen(fd, purpose == open_purpose::read ? "r" : "w");
    if (stream == nullptr) {
        const int status = errno != 0 ? errno : EIO;
        ::close(fd);
        return {nullptr, status};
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
    return "cannot open " + path + ": " + std::strerror(status);
}

void pause_one_second() { ::sleep(1); }

void lock_wait::pause() {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (stale_reported_) return;
    struct stat status {};
    if (::lstat(lock_.c_str(), &status) != 0) return;
    const auto age = std::chrono::system_clock::now() -
                     std::chrono::system_clock::from_time_t(status.st_mtim.tv_sec);
    if (age < stale_lock_age) return;
    stale_reported_ = true;
    say("the lock file " + lock_ + " is older than " + std::to_string(stale_lock_age.count()) +
        " s; if no program is using it, remove it with 'raykite-ctl unlock'");
}

void check_lock_failure(const std::string& lock_path, int status) {
    if (status == EEXIST) return;
    throw raykite_error("cannot create the lock file " + lock_path + ": " + std::strerror(status));
}

open_retries::open_retries(const exchange_access& access) : access_(access) {}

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

std::optional<std::string> read_first_line(std::FILE* stream) {
    int c = std::fgetc(stream);
    if (c == EOF) return std::nullopt;
    std::string line;
    while (c != EOF && c != '\n') {
        line += static_cast<char>(c);
        c = std::fgetc(stream);
    }
    return line;
}

}  // namespace raykite
