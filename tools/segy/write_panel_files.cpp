#include "tools/segy/write_panel_files.h"

#include <span>
#include <vector>

#include "exchange/trace_panel_format.h"
#include "project/file_output.h"

namespace raykite {

void write_amplitude_file(const gather_file& gather, const chosen_traces& chosen, int ns,
                          const gain_settings& gain, const std::string& path) {
    const double dt_s = gather.layout().interval_us * 1e-6;
    replacement_file file(path);
    std::vector<float> samples;
    std::string record;
    for (const int index : chosen.indices) {
        gather.read_samples(index, samples);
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
