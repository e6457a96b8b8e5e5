// A fresh exchange directory under /tmp for one test, removed with everything in it after.
#pragma once

#include <string>

namespace raykite::testing {

class exchange_scratch {
  public:
    exchange_scratch();
    ~exchange_scratch();
    exchange_scratch(const exchange_scratch&) = delete;
    exchange_scratch& operator=(const exchange_scratch&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

void write_file(const std::string& path, const std::string& content);
std::string read_file(const std::string& path);
bool file_exists(const std::string& path);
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
