/*
 * Copies the configuration read into the caller's variables, with line k + 1 going to result k;
 * when nothing was read, both keep their old contents.
 */
#include "config/load_raykite_settings.h"

#include "config/raykite_settings.h"

namespace raykite {

void load_raykite_settings(std::string& base_file, settings_results& results,
                           const std::string& inbound) {
    const std::optional<config_values> values = read_config_values(inbound);
    if (!values) return;
    base_file = values->base_file;
    for (int k = 1; k < config_line_count; ++k) results[k] = values->line[k + 1];
}

}  // namespace raykite
