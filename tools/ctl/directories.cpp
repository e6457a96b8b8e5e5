/*
 * Looks up the project and exchange directories through project_config. An existing project must
 * also hold a raykite.config, while a new one is not asked for it.
 */
#include "tools/ctl/directories.h"

#include <sys/stat.h>

#include "project/project_config.h"
#include "project/raykite_error.h"
#include "project/text_field.h"

namespace raykite::ctl {
namespace {

// The lookup works on a blank-filled buffer of path_width characters; the blanks must go before a
// file name is appended.
std::string directory_of(const char* key) {
    std::string directory(path_width, ' ');
    project_config(text_field(key, path_width), directory);
    return std::string(trimmed(directory));
}

}  // namespace

ctl_directories find_directories() {
    const std::string project = directory_of("RAYKITE");
    // Asked before the exchange directory, which would be made where it is missing.
    struct stat status {};
    // Any failure of stat counts, not just an absent file.
    if (::stat((project + "/raykite.config").c_str(), &status) != 0) {
        throw raykite_error(project +
                            " holds no raykite.config: not a raykite project (make one with "
                            "'raykite-ctl init')");
    }
    return {project, directory_of("RAYKITE_INVISIBLE")};
}

ctl_directories find_new_directories() {
    return {directory_of("RAYKITE"), directory_of("RAYKITE_INVISIBLE")};
}

}  // namespace raykite::ctl
