// The page's own files: a request path is served only when it names a regular file inside
// one of the server's folders, after every symbolic link is followed.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace raykite::web {

// The full path of `request_path` (relative, as it came after the route's prefix) inside
// `folder`, or nothing for a path that is empty, absolute, holds "..", a backslash, a
// percent sign or a control character, or that leads, through links, out of the folder or
// to anything but a regular file.
std::optional<std::string> file_in_folder(const std::string& folder, std::string_view request_path);

// The content type of a served file from its name; empty for a kind the server never serves.
std::string_view content_type_of(std::string_view name);

}  // namespace raykite::web
