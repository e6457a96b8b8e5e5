/*
 * Finds the amplitude file through the project configuration, loads it into the panel and measures
 * its range. The steps depend on each other in order: the project directory locates
 * raykite.config, whose base_file names the file that load_trace_panel reads. Unreadable settings
 * or a blank base_file throw before the panel is touched.
 */
#include "panel/rdata.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "config/project_config.h"
#include "config/raykite_settings.h"
#include "core/raykite_error.h"
#include "core/text_field.h"
#include "panel/load_trace_panel.h"

namespace raykite {

void rdata(std::span<float> amp, int ntrmax, int nsmax, int ntr, int ns, float& amp_min,
           float& amp_max) {
    std::string project(path_width, ' ');
    project_config(text_field("RAYKITE", path_width), project);
    const std::string config = join_path(project, "raykite.config", path_width);
    const std::string config_name(trimmed(config));

    const std::optional<raykite_settings> settings = read_raykite_settings(config);
    if (!settings) {
        throw raykite_error("configuration " + config_name +
                            " could not be read, so the amplitude file is unknown");
    }
    const std::string& base_file = settings->base_file;
    if (trimmed(base_file).empty()) {
        throw raykite_error("configuration " + config_name +
                            ": base_file (line 1) is blank, so the amplitude file is unknown");
    }
    load_trace_panel(join_path(project, base_file, path_width), ntrmax, nsmax, ntr, ns, amp);

    // The range of what was read, a guide for the clip level.
    amp_min = 0.0f;
    amp_max = 0.0f;
    bool first = true;
    // Matches the loader, which reads one record even when `ntr` is 0.
    const int traces = std::max(ntr, 1);
    for (int i = 0; i < ns; ++i) {
        for (int k = 0; k < traces; ++k) {
            const float a = amp[static_cast<std::size_t>(k) +
                                static_cast<std::size_t>(i) * static_cast<std::size_t>(ntrmax)];
            if (std::isnan(a)) continue;
            // `first` seeds both limits from a real sample: values 3 and 5 give a minimum of 3,
            // not the initial 0. If every sample is NaN, both limits stay 0.
            if (first || a < amp_min) amp_min = a;
            if (first || a > amp_max) amp_max = a;
            first = false;
        }
    }
}

}  // namespace raykite
