// The project and exchange directories, found as raykite finds them: from RAYKITE and
// RAYKITE_INVISIBLE, the working directory and <project>/.raykite when they are unset.
#pragma once

#include <string>

namespace raykite::ctl {

struct ctl_directories {
    std::string project;  // no trailing blanks
    std::string exchange;
};

// The directories of an existing project. A project directory without raykite.config is
// refused (raykite_error) before anything is made in it.
ctl_directories find_directories();

// The directories of a project being made; a missing exchange directory is made.
ctl_directories find_new_directories();

}  // namespace raykite::ctl
