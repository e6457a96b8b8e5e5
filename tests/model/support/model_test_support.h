// Scratch directories, whole-file access and captured standard output for the model tests.
#pragma once

#include <functional>
#include <string>

namespace raykite::testing {

// A fresh directory under the system's temporary directory, removed with all it holds.
class scratch_directory {
  public:
    scratch_directory();
    ~scratch_directory();
    scratch_directory(const scratch_directory&) = delete;
    scratch_directory& operator=(const scratch_directory&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

std::string file_bytes(const std::string& path);
void write_bytes(const std::string& path, const std::string& bytes);

// What `action` writes to standard output (through stdio or straight to descriptor 1).
std::string captured_stdout(const std::function<void()>& action);

}  // namespace raykite::testing
