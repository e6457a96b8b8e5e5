// The project and exchange directories, found as raykite finds them: from RAYKITE and
// RAYKITE_INVISIBLE, the working directory and <project>/.raykite when they are unset.
#pragma once

#include <string>

namespace raykite {

struct ctl_directories {
    std::string project;  // no trailing blanks
    std::string exchange;
};

ctl_directories find_directories();

}  // namespace raykite
