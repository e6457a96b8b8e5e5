// The project and exchange directories of a run, found once. RAYKITE gives the project
// directory, RAYKITE_INVISIBLE the exchange directory; unset or empty, the project directory
// is the working directory and the exchange directory is ".raykite" inside it. A missing
// exchange directory is made (mode 0700, the last component only). A directory longer than
// the program's 300-character path field stops the program (raykite_error) rather than
// being cut.
#pragma once

#include <filesystem>

namespace raykite {

struct project_directories {
    std::filesystem::path project;
    std::filesystem::path exchange;
};

project_directories find_project_directories();

// As find_project_directories, for a front end that talks to an existing project: a project
// directory without raykite.config is refused (raykite_error) before anything is made in it.
project_directories find_existing_project_directories();

// As find_project_directories, with the project directory given instead of RAYKITE.
project_directories project_directories_in(const std::filesystem::path& project);

}  // namespace raykite
