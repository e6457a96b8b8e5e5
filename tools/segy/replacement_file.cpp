/*
 * Bytes go to a temporary file in the target's directory, and commit() syncs it to disk before the
 * rename puts it in the target's place. Until then the destructor unlinks the temporary file; an
 * emptied temporary_ marks the commit as done.
 */
#include "tools/segy/replacement_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "project/raykite_error.h"

namespace raykite {

replacement_file::replacement_file(const std::string& target, unsigned mode)
    : target_(target), temporary_(target + ".tmp-" + std::to_string(::getpid())) {
    fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                 static_cast<mode_t>(mode));
    if (fd_ < 0) fail("cannot create");
    struct stat existing {};
    if (::stat(target_.c_str(), &existing) == 0 && ::fchmod(fd_, existing.st_mode & 07777) != 0) {
        // The destructor does not run when a constructor throws, so the cleanup is done here;
        // errno is saved because close and unlink may change it before fail() reads it.
        const int error = errno;
        ::close(fd_);
        ::unlink(temporary_.c_str());
        errno = error;
        fail("cannot set the mode of");
    }
}

replacement_file::~replacement_file() {
    if (fd_ >= 0) ::close(fd_);
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

void replacement_file::write(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) fail("cannot write");
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

void replacement_file::commit() {
    const int fd = fd_;
    // Cleared first so that the destructor cannot close the descriptor again when a step below
    // throws.
    fd_ = -1;
    if (::fsync(fd) != 0 || ::close(fd) != 0) fail("cannot write");
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) fail("cannot replace");
    temporary_.clear();
}

void replacement_file::fail(const char* what) {
    throw raykite_error(std::string(what) + " " + target_ + ": " + std::strerror(errno));
}

}  // namespace raykite
