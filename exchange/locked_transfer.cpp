#include "exchange/locked_transfer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/raykite_error.h"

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

opened_file open_existing(const std::string& path, open_purpose purpose) {
    const int flags = purpose == open_purpose::read ? O_RDONLY : (O_WRONLY | O_TRUNC);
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

void pause_one_second() { ::sleep(1); }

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
