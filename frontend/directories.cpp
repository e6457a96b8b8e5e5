/*
 * Asks project_config for the two directories through blank-filled buffers of path_width
 * characters, then trims the padding off before returning them.
 */
#include "frontend/directories.h"

#include "config/project_config.h"
#include "core/text_field.h"

namespace raykite {

ctl_directories find_directories() {
    std::string project(path_width, ' ');
    std::string exchange(path_width, ' ');
    project_config(text_field("RAYKITE", path_width), project);
    project_config(text_field("RAYKITE_INVISIBLE", path_width), exchange);
    return {std::string(trimmed(project)), std::string(trimmed(exchange))};
}

}  // namespace raykite
