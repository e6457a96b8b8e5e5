// Whole-file input: everything an open file holds, read through its one descriptor, so that
// a file that is renamed into place whole is read as one version.
#pragma once

#include <string>

namespace raykite {

// Reads the open file `fd` to its end and closes it. A failed read closes it too and throws
// raykite_error "`failure`: the system's reason".
std::string read_and_close(int fd, const std::string& failure);

}  // namespace raykite
