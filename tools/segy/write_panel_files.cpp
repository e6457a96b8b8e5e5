#include "tools/segy/write_panel_files.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "project/file_output.h"

namespace raykite {
namespace {

void put_little_endian(std::string& bytes, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) bytes += static_cast<char>(value >> shift & 0xff);
}

}  // namespace

void write_amplitude_file(const gather_file& gather, const chosen_traces& chosen, int ns,
                          const std::string& path) {
    replacement_file file(path);
    std::vector<float> samples;
    std::string record;
    const auto length = static_cast<std::uint32_t>(4 * ns);
    for (const int index : chosen.indices) {
        gather.read_samples(index, samples);
        record.clear();
        put_little_endian(record, length);
        for (int i = 0; i < ns; ++i) {
            std::uint32_t bits = 0;
            std::memcpy(&bits, &samples[static_cast<std::size_t>(i)], sizeof bits);
            put_little_endian(record, bits);
        }
        put_little_endian(record, length);
        file.write(record);
    }
    file.commit();
}

void write_panel_size(int ntr, int ns, int idtusec, const std::string& path) {
    replacement_file file(path);
    file.write(std::to_string(ntr) + " " + std::to_string(ns) + " " + std::to_string(idtusec) +
               "\n");
    file.commit();
}

}  // namespace raykite
