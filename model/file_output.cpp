/*
 * Puts a whole byte string on disk in one of two ways: through a temporary file renamed over the
 * target, or straight into a name that must still be free. Both hand their open descriptor to
 * write_and_close, which closes it even on failure, so the caller must not use it again. Errors
 * travel as errno values until the leftover file is removed; only then does fail turn them into an
 * exception.
 */
#include "model/file_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "project/raykite_error.h"

namespace raykite {
namespace {

[[noreturn]] void fail(const std::string& path, std::string_view what, int error) {
    throw raykite_error(path + ": " + std::string(what) + " (" + std::strerror(error) + ")");
}

// Writes all of `bytes` to `fd` and closes it; returns 0 or the errno of the first failure.
int write_and_close(int fd, std::string_view bytes) {
    int error = 0;
    while (!bytes.empty()) {
        // A write may accept only part of the bytes, so the accepted part is dropped and the rest
        // offered again.
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            error = errno;
            break;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    if (error == 0 && ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    return error;
}

// The permissions a new file would get, or those of the file being replaced.
mode_t file_mode(const std::string& path) {
    struct stat old {};
    if (::stat(path.c_str(), &old) == 0) return old.st_mode & 07777;
    // The mask can be read only by setting it, so it is put back at once; a mask of 022 gives
    // 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

}  // namespace

void replace_file(const std::string& path, std::string_view bytes) {
    const auto slash = path.rfind('/');
    // Beside the file, so that the rename stays within one file system.
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    std::string temporary = path.substr(0, start) + "." + path.substr(start) + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) fail(path, "cannot be written: no temporary file beside it", errno);
    // mkstemp creates its file with owner-only access, which the rename would otherwise carry over
    // to the target.
    const mode_t mode = file_mode(path);
    int error = ::fchmod(fd, mode) == 0 ? 0 : errno;
    if (error != 0) {
        ::close(fd);
    } else {
        error = write_and_close(fd, bytes);
    }
    if (error == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) error = errno;
    if (error != 0) {
        ::unlink(temporary.c_str());
        fail(path, "cannot be written", error);
    }
}

void create_new_file(const std::string& path, std::string_view bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (errno == EEXIST) fail(path, "cannot be created: the file already exists", errno);
        fail(path, "cannot be created", errno);
    }
    const int error = write_and_close(fd, bytes);
    if (error != 0) {
        ::unlink(path.c_str());
        fail(path, "cannot be written", error);
    }
}

}  // namespace raykite
