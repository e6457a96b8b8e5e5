// Files of the tests: whole-file access, lock files and the captured terminal.
#pragma once

#include <filesystem>
#include <string>

#include "tests/common/scratch_directory.h"

namespace raykite::testing {

void write_file(const std::filesystem::path& path, const std::string& content);
std::string read_file(const std::filesystem::path& path);
bool file_exists(const std::filesystem::path& path);
// The files of `directory` whose names end in "_locked".
int lock_files_in(const std::string& directory);

// Standard output of everything run between construction and shown().
class captured_terminal {
  public:
    captured_terminal();
    ~captured_terminal();
    captured_terminal(const captured_terminal&) = delete;
    captured_terminal& operator=(const captured_terminal&) = delete;
    std::string shown();

  private:
    bool taken_ = false;
};

}  // namespace raykite::testing
