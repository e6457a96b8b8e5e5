/*
 * Builds each file's whole content in memory, as text or as binary records, and hands it to
 * replace_file in a single call. The caller's counts must agree with the sample vector, which is
 * cut into ntr consecutive runs of ns.
 */
#include "tools/synth/output_files.h"

#include <cstdio>
#include <span>

#include "core/file_output.h"
#include "panel/trace_panel_format.h"

namespace raykite::synth {

void write_panel_size(const std::string& path, int ntr, int ns, int idtusec) {
    replace_file(path, panel_size_text(ntr, ns, idtusec));
}

void write_amplitudes(const std::string& path, const std::vector<float>& amp, int ntr, int ns) {
    const auto samples = static_cast<std::size_t>(ns);
    std::string bytes;
    // Four bytes per sample plus two 4-byte lengths: 500 samples make a record of 2008 bytes.
    bytes.reserve(static_cast<std::size_t>(ntr) * (4 * samples + 8));
    for (std::size_t k = 0; k < static_cast<std::size_t>(ntr); ++k) {
        append_amplitude_record(std::span<const float>(amp).subspan(k * samples, samples), bytes);
    }
    replace_file(path, bytes);
}

void write_picks(const std::string& path, const std::vector<pick>& picks) {
    std::string text = "# synthetic first-arrival picks: offset (km), travel time (s)\n";
    for (const pick& p : picks) {
        char line[64];
        std::snprintf(line, sizeof line, "%9.4f %8.4f\n", p.x, p.t);
        text += line;
    }
    replace_file(path, text);
}

}  // namespace raykite::synth
