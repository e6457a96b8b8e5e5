/*
 * Draws a panel from a gained copy held in memory, and reloads it when the key of file, size,
 * change time and gain differs. Frame and clip stay out of the key because they matter only while
 * drawing. The lock covers loading and drawing, so pictures are made one at a time.
 */
#include "web/trace_cache.h"

#include <sys/stat.h>

namespace raykite::web {

std::string trace_cache::picture(const live_panel& panel, const gain_settings& gain,
                                 const image_frame& frame, double clip) {
    struct stat status {};
    const long long changed_ns = ::stat(panel.file.c_str(), &status) == 0
                                     ? status.st_mtim.tv_sec * 1000000000LL + status.st_mtim.tv_nsec
                                     : -1;
    const std::string key = panel.file + "\n" + std::to_string(panel.ntr) + " " +
                            std::to_string(panel.ns) + " " + std::to_string(changed_ns) + "\n" +
                            gain_description(gain);
    std::lock_guard lock(mutex_);
    if (key != key_) {
        // Cleared first, so that a load that throws cannot leave the old key standing for a panel
        // already altered.
        key_.clear();
        panel_ = load_panel(panel.file, panel.ntr, panel.ns, panel.dt_s, panel.first_offset_km,
                            panel.trace_spacing_km, panel.first_time_s);
        for (int k = 0; k < panel_.ntr; ++k) {
            gain_trace(&panel_.amp[static_cast<std::size_t>(k) * panel_.ns], 1, panel_.ns,
                       panel_.dt_s, panel_.first_time_s, gain);
        }
        key_ = key;
    }
    return traces_png(panel_, frame, clip);
}

}  // namespace raykite::web
