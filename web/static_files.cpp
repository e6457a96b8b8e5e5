/*
 * Maps a request path to a file on disk and a file name to its content type. The path is first
 * checked as text, then the folder and the joined path are both resolved through links and
 * compared. Only a regular file below the resolved folder is returned.
 */
#include "web/static_files.h"

#include <sys/stat.h>

#include <array>
#include <climits>
#include <cstdlib>
#include <utility>

namespace raykite::web {
namespace {

// `realpath` allocates the result, which is freed here, and fails for a path that does not exist.
std::optional<std::string> real_path(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return std::nullopt;
    std::string result(resolved);
    std::free(resolved);
    return result;
}

bool plain_relative(std::string_view path) {
    if (path.empty() || path.front() == '/') return false;
    for (char c : path) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f || c == '\\' || c == '%') {
            return false;
        }
    }
    std::size_t start = 0;
    // The `<=` gives a trailing slash one more, empty part, so "a/" is refused just as "a//b" is.
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string_view part = path.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") return false;
        start = end + 1;
    }
    return true;
}

}  // namespace

std::optional<std::string> file_in_folder(const std::string& folder,
                                          std::string_view request_path) {
    if (!plain_relative(request_path)) return std::nullopt;
    const std::optional<std::string> root = real_path(folder);
    if (!root) return std::nullopt;
    const std::optional<std::string> file = real_path(*root + "/" + std::string(request_path));
    // The slash after the root matters: without it, root "/srv/www" would also accept
    // "/srv/www-old/x".
    if (!file || !file->starts_with(*root + "/")) return std::nullopt;
    struct stat status {};
    if (::stat(file->c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    return file;
}

// The match is case-sensitive: "plot.png" has a type, "plot.PNG" gets the empty one.
std::string_view content_type_of(std::string_view name) {
    constexpr std::array<std::pair<std::string_view, std::string_view>, 6> types{{
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".png", "image/png"},
        {".svg", "image/svg+xml"},
        {".json", "application/json"},
    }};
    for (const auto& [ending, type] : types) {
        if (name.ends_with(ending)) return type;
    }
    return {};
}

}  // namespace raykite::web
