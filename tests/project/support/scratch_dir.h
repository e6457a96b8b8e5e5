// A fresh directory under /tmp for one test, removed with everything in it afterwards.
#pragma once

#include <string>

namespace raykite::testing {

class scratch_dir {
  public:
    scratch_dir();
    ~scratch_dir();
    scratch_dir(const scratch_dir&) = delete;
    scratch_dir& operator=(const scratch_dir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

// Sets an environment variable (or unsets it for nullptr) and restores it when it ends.
class scoped_environment {
  public:
    scoped_environment(const char* name, const char* value);
    ~scoped_environment();
    scoped_environment(const scoped_environment&) = delete;
    scoped_environment& operator=(const scoped_environment&) = delete;

  private:
    std::string name_;
    bool was_set_ = false;
    std::string old_value_;
};

}  // namespace raykite::testing
