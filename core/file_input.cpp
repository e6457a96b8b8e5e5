/*
 * Reads whole files into strings through a single descriptor. read_regular_file opens the path,
 * checks type and size on the open descriptor, and hands that descriptor to the loop it shares
 * with read_and_close. Because the checks and the reading use the same open file, a rename in
 * between cannot swap in another one. The loop takes over the descriptor and closes it, so callers
 * must not close it again.
 */
#include "core/file_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/raykite_error.h"

namespace raykite {

namespace {

// Reads fd to its end and closes it on every path; more than limit_bytes is refused with
// too_long, never gathered.
std::string read_all_and_close(int fd, const std::string& failure, std::size_t limit_bytes,
                               const std::string& too_long) {
    std::string text;
    char buffer[16384];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        // A signal arrived before any byte was read; nothing is lost by trying again.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            // Saved first, because close may overwrite errno.
            const int error = errno;
            ::close(fd);
            throw raykite_error(failure + ": " + std::strerror(error));
        }
        if (got == 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
        // Tested after the append, so text can pass the limit by at most one buffer before the
        // refusal; exactly limit_bytes is accepted.
        if (text.size() > limit_bytes) {
            ::close(fd);
            throw raykite_error(too_long);
        }
    }
    ::close(fd);
    return text;
}

}  // namespace

std::string read_and_close(int fd, const std::string& failure) {
    // No string can outgrow max_size, so the limit never applies here and the second message is
    // only a filler.
    return read_all_and_close(fd, failure, std::string().max_size(), failure);
}

std::string file_kind_text(unsigned st_mode) {
    // The mask drops the permission bits: 0100644 is compared as 0100000, a regular file.
    switch (st_mode & S_IFMT) {
        case S_IFREG:
            return "a regular file";
        case S_IFDIR:
            return "a directory";
        case S_IFIFO:
            return "a FIFO";
        case S_IFSOCK:
            return "a socket";
        case S_IFCHR:
            return "a character device";
        case S_IFBLK:
            return "a block device";
        case S_IFLNK:
            return "a symbolic link";
        default:
            return "not a regular file";
    }
}

std::optional<std::string> read_regular_file(const std::string& path, std::size_t limit_bytes,
                                             bool follow_link) {
    // O_NONBLOCK lets the open of a FIFO without a writer return at once, so that the type check
    // below can refuse it.
    int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;
    if (!follow_link) flags |= O_NOFOLLOW;
    const int fd = ::open(path.c_str(), flags);
    if (fd < 0) {
        const int error = errno;
        // With follow_link, a link whose target is gone also counts as no file.
        if (error == ENOENT) return std::nullopt;
        // O_NOFOLLOW concerns the last component of the path only; links among the directories
        // before it are still followed.
        if (error == ELOOP && !follow_link) {
            throw raykite_error(path + " is a symbolic link; it is never read through one");
        }
        throw raykite_error(path + " cannot be opened: " + std::strerror(error));
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        const int error = errno;
        ::close(fd);
        throw raykite_error(path + " cannot be read: " + std::strerror(error));
    }
    if (!S_ISREG(status.st_mode)) {
        ::close(fd);
        throw raykite_error(path + " is " + file_kind_text(status.st_mode) +
                            ", not a regular file; it is not read");
    }
    if (static_cast<unsigned long long>(status.st_size) > limit_bytes) {
        ::close(fd);
        throw raykite_error(path + " holds " + std::to_string(status.st_size) +
                            " bytes, more than the " + std::to_string(limit_bytes) +
                            " such a file can hold; it is not read");
    }
    // The size can still grow while the file is read: what goes beyond the limit is refused
    // as well, never gathered.
    return read_all_and_close(fd, path + " cannot be read", limit_bytes,
                              path + " grew past the " + std::to_string(limit_bytes) +
                                  " bytes such a file can hold while it was read; it is not read");
}

}  // namespace raykite
