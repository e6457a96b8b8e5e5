#include "tools/synth/output_files.h"

#include <bit>
#include <cstdint>
#include <cstdio>

#include "project/file_output.h"

namespace raykite::synth {
namespace {

void put_u32(std::string& bytes, std::uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) {
        bytes += static_cast<char>((v >> shift) & 0xffu);
    }
}

}  // namespace

void write_panel_size(const std::string& path, int ntr, int ns, int idtusec) {
    replace_file(path, std::to_string(ntr) + " " + std::to_string(ns) + " " +
                           std::to_string(idtusec) + "\n");
}

void write_amplitudes(const std::string& path, const std::vector<float>& amp, int ntr, int ns) {
    const auto length = static_cast<std::uint32_t>(4 * ns);
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(ntr) * (length + 8));
    for (std::size_t k = 0; k < static_cast<std::size_t>(ntr); ++k) {
        put_u32(bytes, length);
        for (std::size_t i = 0; i < static_cast<std::size_t>(ns); ++i) {
            put_u32(bytes, std::bit_cast<std::uint32_t>(amp[k * static_cast<std::size_t>(ns) + i]));
        }
        put_u32(bytes, length);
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
