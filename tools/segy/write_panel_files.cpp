#include "tools/segy/write_panel_files.h"

#include <cmath>
#include <span>
#include <string>
#include <vector>

#include "core/file_output.h"
#include "core/raykite_error.h"
#include "panel/trace_panel_format.h"

namespace raykite {

void write_amplitude_file(const gather_file& gather, const chosen_traces& chosen, int ns,
                          const gain_settings& gain, const std::string& path) {
    const double dt_s = gather.layout().interval_us * 1e-6;
    replacement_file file(path);
    std::vector<float> samples;
    std::string record;
    for (const int index : chosen.indices) {
        gather.read_samples(index, samples);
        // A NaN or an infinity has no place in a panel (a gain would spread it over the
        // whole trace), so the import stops at the first one it keeps.
        for (int i = 0; i < ns; ++i) {
            const float value = samples[static_cast<std::size_t>(i)];
            if (!std::isfinite(value)) {
                throw raykite_error(gather.path() + ": trace " + std::to_string(index + 1) +
                                    ", sample " + std::to_string(i + 1) + " is " +
                                    (std::isnan(value) ? "NaN" : value > 0 ? "+Inf" : "-Inf") +
                                    "; a panel holds finite amplitudes only");
            }
        }
        gain_trace(samples.data(), 1, ns, dt_s, chosen.min_t_s, gain);
        record.clear();
        append_amplitude_record(std::span<const float>(samples).first(static_cast<std::size_t>(ns)),
                                record);
        file.write(record);
    }
    file.commit();
}

void write_panel_size(int ntr, int ns, int idtusec, const std::string& path) {
    replace_file(path, panel_size_text(ntr, ns, idtusec));
}

}  // namespace raykite
