/*
 * Reads and writes whole files and builds records of 32-bit floats framed by a length before and
 * after. The bytes are assembled in memory, so several records can be joined with append() before
 * write_bytes() stores them. Failed writes throw; a file that cannot be opened for reading yields
 * an empty string.
 */
#include "tests/common/test_files.h"

#include <stdlib.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace raykite::testing_support {
namespace {

// Low byte first whatever the host's order: 12 becomes 0c 00 00 00.
void put_u32(std::vector<unsigned char>& bytes, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        bytes.push_back(static_cast<unsigned char>(value >> shift));
    }
}

}  // namespace

void write_text(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The two lengths are written as given, unchecked against the samples, so a test can build a
// damaged record.
std::vector<unsigned char> record_bytes(std::int32_t leading, const std::vector<float>& samples,
                                        std::int32_t trailing) {
    std::vector<unsigned char> bytes;
    put_u32(bytes, static_cast<std::uint32_t>(leading));
    for (const float s : samples) {
        std::uint32_t bits = 0;
        std::memcpy(&bits, &s, sizeof bits);
        put_u32(bytes, bits);
    }
    put_u32(bytes, static_cast<std::uint32_t>(trailing));
    return bytes;
}

std::vector<unsigned char> record_bytes(const std::vector<float>& samples) {
    // The length is in bytes and leaves out the two markers: 3 samples give 12 in a record of 20
    // bytes.
    const auto length = static_cast<std::int32_t>(4 * samples.size());
    return record_bytes(length, samples, length);
}

void write_bytes(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

void append(std::vector<unsigned char>& to, const std::vector<unsigned char>& bytes) {
    to.insert(to.end(), bytes.begin(), bytes.end());
}

std::filesystem::path shared_data() { return RAYKITE_SHARED_DATA; }

}  // namespace raykite::testing_support
