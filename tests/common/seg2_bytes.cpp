/*
 * Assembles a record in one growing string: a file header with a table of trace pointers, the
 * file's strings, then for each trace a header, its strings and its data. put() writes the
 * integers in the chosen byte order, and pointers and sizes are taken from the lengths of the
 * parts already built, so each trace's pointer must be filled in before its bytes are appended.
 */
#include "tests/common/seg2_bytes.h"

#include <bit>
#include <cmath>

namespace raykite::testing_support {
namespace {

// Writes the low `size` bytes of value at `at`, growing the string when needed. For 0x0102 in two
// bytes, big-endian gives 01 02 and little-endian 02 01.
void put(std::string& bytes, std::size_t at, std::uint64_t value, int size, bool big) {
    if (bytes.size() < at + static_cast<std::size_t>(size)) bytes.resize(at + static_cast<std::size_t>(size), '\0');
    for (int b = 0; b < size; ++b) {
        const int shift = big ? 8 * (size - 1 - b) : 8 * b;
        bytes[at + static_cast<std::size_t>(b)] = static_cast<char>(value >> shift & 0xff);
    }
}

// A string area: each string its 2-byte length, its text and a NUL, then a 0 length.
std::string string_area(const std::vector<std::string>& strings, bool big) {
    std::string area;
    for (const std::string& text : strings) {
        const std::size_t at = area.size();
        // The length counts its own 2 bytes and the NUL: "abc" is stored with 6.
        put(area, at, text.size() + 3, 2, big);
        area += text;
        area += '\0';
    }
    put(area, area.size(), 0, 2, big);
    return area;
}

std::string data_block(const seg2_test_record& record, const seg2_test_trace& trace) {
    if (!trace.raw.empty()) return std::string(trace.raw.begin(), trace.raw.end());
    std::string block;
    const bool big = record.big_endian;
    for (const double value : trace.samples) {
        const std::size_t at = block.size();
        switch (record.format) {
            // The cast keeps negative samples in two's complement: -2 becomes 0xfffe.
            case 1: put(block, at, static_cast<std::uint16_t>(std::lround(value)), 2, big); break;
            case 2: put(block, at, static_cast<std::uint32_t>(std::lround(value)), 4, big); break;
            case 4: put(block, at, std::bit_cast<std::uint32_t>(static_cast<float>(value)), 4, big); break;
            case 5: put(block, at, std::bit_cast<std::uint64_t>(value), 8, big); break;
            default: break;
        }
    }
    return block;
}

}  // namespace

std::vector<std::uint8_t> packed_20_bit(const std::vector<std::pair<int, int>>& samples,
                                        bool big_endian) {
    std::string block;
    for (std::size_t group = 0; group < samples.size(); group += 4) {
        std::uint32_t exponents = 0;
        for (std::size_t k = 0; k < 4 && group + k < samples.size(); ++k) {
            // Each exponent takes 4 bits, the first sample's lowest, so 1, 2, 3, 4 pack to 0x4321;
            // a value outside 0 to 15 would spill into its neighbours.
            exponents |= static_cast<std::uint32_t>(samples[group + k].first) << (4 * k);
        }
        const std::size_t at = block.size();
        put(block, at, exponents, 2, big_endian);
        for (std::size_t k = 0; k < 4; ++k) {
            // A short last group is filled with zero mantissas, so every group is 10 bytes.
            const int mantissa = group + k < samples.size() ? samples[group + k].second : 0;
            put(block, at + 2 + 2 * k, static_cast<std::uint16_t>(mantissa), 2, big_endian);
        }
    }
    return {block.begin(), block.end()};
}

std::string seg2_record_bytes(const seg2_test_record& record) {
    const bool big = record.big_endian;
    const std::size_t n = record.traces.size();
    std::string bytes(32 + 4 * n, '\0');
    put(bytes, 0, 0x3a55, 2, big);
    put(bytes, 2, 1, 2, big);
    put(bytes, 4, 4 * n, 2, big);
    put(bytes, 6, n, 2, big);
    bytes[8] = 1;  // string terminator: one NUL
    bytes[11] = 1;
    bytes[12] = '\n';
    bytes += string_area(record.file_strings, big);
    for (std::size_t k = 0; k < n; ++k) {
        const seg2_test_trace& trace = record.traces[k];
        // With one trace and no file strings this is 38: 32 header bytes, 4 for the pointer and 2
        // for the empty string area.
        put(bytes, 32 + 4 * k, bytes.size(), 4, big);
        std::string head(32, '\0');
        const std::string strings = string_area(trace.strings, big);
        const std::string data = data_block(record, trace);
        put(head, 0, 0x4422, 2, big);
        put(head, 2, 32 + strings.size(), 2, big);
        put(head, 4, data.size(), 4, big);
        // A trace given only as raw bytes has no samples to count, so it needs samples_claimed or
        // its count is written as 0.
        put(head, 8, trace.samples_claimed != 0 ? trace.samples_claimed : trace.samples.size(), 4, big);
        head[12] = static_cast<char>(record.format);
        bytes += head + strings + data;
    }
    return bytes;
}

}  // namespace raykite::testing_support
