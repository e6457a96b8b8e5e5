// A fresh directory under the system's temporary directory for one test, removed with
// everything in it afterwards (also when a test made it read-only).
#pragma once

#include <string>

namespace raykite::testing {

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

}  // namespace raykite::testing
