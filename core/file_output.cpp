#include "core/file_output.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>

#include "core/raykite_error.h"

namespace raykite {
namespace {

constexpr std::string_view temporary_suffix = "XXXXXX";  // mkstemp's letters and digits

// Beside the target, so that the rename stays within one file system; hidden, so that a
// listing of the project does not show it; marked ".partial-", so that a leftover is told
// from the user's own files (".raykite.out.backup") by its name.
std::string temporary_pattern(const std::string& target) {
    const auto slash = target.rfind('/');
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    return target.substr(0, start) + "." + target.substr(start) + ".partial-" +
           std::string(temporary_suffix);
}

// Whether `name` is `prefix` followed by mkstemp's six letters and digits.
bool is_temporary_name(std::string_view name, std::string_view prefix) {
    if (name.size() != prefix.size() + temporary_suffix.size() || !name.starts_with(prefix)) {
        return false;
    }
    for (const char c : name.substr(prefix.size())) {
        if (std::isalnum(static_cast<unsigned char>(c)) == 0) return false;
    }
    return true;
}

// Creates the temporary file as mkstemp does, but with `mode` for the kernel to apply the
// umask to: the umask is never changed, not even for a moment, so threads writing files at
// the same time all get their own permissions right.
int create_temporary(std::string& pattern, unsigned mode) {
    static constexpr char letters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device random;
    const std::size_t start = pattern.size() - temporary_suffix.size();
    for (int attempt = 0; attempt < 100; ++attempt) {
        for (std::size_t k = start; k < pattern.size(); ++k) {
            pattern[k] = letters[random() % (sizeof letters - 1)];
        }
        const int fd = ::open(pattern.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC,
                              static_cast<mode_t>(mode & 07777));
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

}  // namespace

replacement_file::replacement_file(const std::string& target, unsigned mode)
    : target_(target), temporary_(temporary_pattern(target)) {
    fd_ = create_temporary(temporary_, mode);
    if (fd_ < 0) {
        const int error = errno;
        temporary_.clear();
        fail("cannot be written: no temporary file beside it", error);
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
        if (written <= 0) fail("cannot be written", written < 0 ? errno : EIO);
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

// Gives the temporary file the permissions of the file it replaces (a new file has its own
// from its creation), flushes it to disk and closes it.
void replacement_file::finish() {
    struct stat existing {};
    const int fd = fd_;
    fd_ = -1;
    int error = 0;
    if (::stat(target_.c_str(), &existing) == 0 &&
        ::fchmod(fd, existing.st_mode & 07777) != 0) {
        error = errno;
    }
    if (error == 0 && ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error != 0) fail("cannot be written", error);
}

void replacement_file::commit() {
    finish();
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) fail("cannot be written", errno);
    temporary_.clear();
}

bool replacement_file::commit_as_new() {
    finish();
    // link() refuses an existing name, so a file that appeared meanwhile is never replaced.
    if (::link(temporary_.c_str(), target_.c_str()) != 0) {
        if (errno == EEXIST) return false;
        fail("cannot be created", errno);
    }
    return true;
}

void replacement_file::fail(std::string_view what, int error) {
    throw raykite_error(target_ + ": " + std::string(what) + " (" + std::strerror(error) + ")");
}

void replace_file(const std::string& path, std::string_view bytes, unsigned mode) {
    replacement_file file(path, mode);
    file.write(bytes);
    file.commit();
}

std::vector<std::string> remove_leftover_temporaries(const std::string& target) {
    const std::string pattern = temporary_pattern(target);
    const auto slash = pattern.rfind('/');
    const std::string directory = slash == std::string::npos ? "." : pattern.substr(0, slash);
    std::string_view prefix(pattern);
    prefix.remove_prefix(slash == std::string::npos ? 0 : slash + 1);
    prefix.remove_suffix(temporary_suffix.size());
    std::vector<std::string> removed;
    DIR* listing = ::opendir(directory.c_str());
    if (listing == nullptr) return removed;
    while (const dirent* entry = ::readdir(listing)) {
        if (!is_temporary_name(entry->d_name, prefix)) continue;
        const std::string path = directory + "/" + entry->d_name;
        struct stat status {};
        // Only files: a link or a directory of that name is not one of this writer's.
        if (::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
            ::unlink(path.c_str()) == 0) {
            removed.push_back(path);
        }
    }
    ::closedir(listing);
    return removed;
}

void create_new_file(const std::string& path, std::string_view bytes) {
    replacement_file file(path);
    file.write(bytes);
    if (!file.commit_as_new()) {
        throw raykite_error(path + ": cannot be created: the file already exists (" +
                            std::strerror(EEXIST) + ")");
    }
}

}  // namespace raykite
