#include "core/file_input.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/raykite_error.h"

namespace raykite {

std::string read_and_close(int fd, const std::string& failure) {
    std::string text;
    char buffer[16384];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            const int error = errno;
            ::close(fd);
            throw raykite_error(failure + ": " + std::strerror(error));
        }
        if (got == 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return text;
}

}  // namespace raykite
