// Whole-file input: everything an open file holds, read through its one descriptor, so that
// a file that is renamed into place whole is read as one version.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace raykite {

// Reads the open file `fd` to its end and closes it. A failed read closes it too and throws
// raykite_error "`failure`: the system's reason".
std::string read_and_close(int fd, const std::string& failure);

// The whole of the file at `path`, which must be a regular file of at most `limit_bytes`;
// nothing when there is no file of that name. The open never blocks (a FIFO or a device
// put in the file's place is refused, not waited on) and never follows a symbolic link
// unless `follow_link`. Throws raykite_error naming the file for anything else: a link, a
// FIFO, a directory, a file larger than the limit, a failed read.
std::optional<std::string> read_regular_file(const std::string& path, std::size_t limit_bytes,
                                             bool follow_link = false);

// What a file of mode `st_mode` is, in words, for a message refusing it ("a FIFO").
std::string file_kind_text(unsigned st_mode);

}  // namespace raykite
