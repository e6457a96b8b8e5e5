/*
 * Serialises the panel's size and its traces into strings, leaving the writing of files to the
 * caller.
 */
#include "panel/trace_panel_format.h"

#include <bit>
#include <cstdint>

namespace raykite {
namespace {

// Sends the lowest byte first on any host: 4000, which is 0x0FA0, becomes A0 0F 00 00.
void append_little_endian(std::uint32_t value, std::string& bytes) {
    for (int shift = 0; shift < 32; shift += 8) {
        bytes += static_cast<char>((value >> shift) & 0xffu);
    }
}

}  // namespace

void append_amplitude_record(std::span<const float> samples, std::string& bytes) {
    const auto length = static_cast<std::uint32_t>(4 * samples.size());
    append_little_endian(length, bytes);
    for (const float sample : samples) {
        append_little_endian(std::bit_cast<std::uint32_t>(sample), bytes);
    }
    // The reader compares both lengths, so this must repeat the leading one exactly.
    append_little_endian(length, bytes);
}

std::string panel_size_text(int ntr, int ns, int idtusec) {
    return std::to_string(ntr) + " " + std::to_string(ns) + " " + std::to_string(idtusec) + "\n";
}

}  // namespace raykite
