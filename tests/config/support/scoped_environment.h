// Environment settings that a project-services test changes and restores.
#pragma once

#include <string>

#include "tests/common/scratch_directory.h"

namespace raykite::testing {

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
