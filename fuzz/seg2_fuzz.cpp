// The SEG-2 reader on bytes, then the placing of its traces by their descriptor strings.
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/raykite_error.h"
#include "fuzz/fuzz_support.h"
#include "gather/seg2_file.h"
#include "gather/station_geometry.h"

namespace {

using raykite::fuzz::check;

// The format code is the byte at offset 12 of a trace descriptor, so 13 bytes must be there;
// otherwise 0 is returned, which matches none of the formats tested below.
int format_of(std::string_view bytes, std::size_t trace_at) {
    return trace_at + 13 <= bytes.size() ? static_cast<unsigned char>(bytes[trace_at + 12]) : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    raykite::seg2_gather gather;
    try {
        gather = raykite::parse_seg2(bytes, "fuzz.seg2");
    } catch (const raykite::raykite_error&) {
        return 0;
    }
    check(!gather.traces.empty(), "a record that opens has a trace");
    check(gather.sample_interval_s > 0.0 && std::isfinite(gather.sample_interval_s),
          "a record that opens has a sample interval above 0");
    // The file identifier 3a55 hex starts with 3a only when the high byte is stored first; this
    // sets the byte order of the trace pointers.
    const bool big = bytes[0] == '\x3a';
    std::size_t stored = 0;  // bytes of samples the traces claim
    for (std::size_t k = 0; k < gather.traces.size(); ++k) {
        const raykite::seg2_trace& trace = gather.traces[k];
        for (const std::string& text : trace.strings) {
            check(!text.empty() && text.find('\0') == std::string::npos,
                  "descriptor strings are whole texts");
        }
        check(std::isfinite(trace.delay_s), "a delay is finite");
        std::size_t at = 0;
        for (int b = 0; b < 4; ++b) {
            // Trace pointers are four bytes each from byte 32 on, so the one for k = 2 starts at
            // byte 40.
            const std::size_t byte = static_cast<unsigned char>(bytes[32 + 4 * k + static_cast<std::size_t>(b)]);
            // Low byte first, 00 02 00 00 gives 512, as byte 1 is shifted by 8; high byte first,
            // 00 00 02 00 gives the same, as byte 2 is shifted by 8 * (3 - 2).
            at |= byte << (8 * (big ? 3 - b : b));
        }
        const int format = format_of(bytes, at);
        // The other float formats can carry an infinity or NaN from the file itself, so their
        // samples are not tested.
        if (format == 1 || format == 2 || format == 3) {
            for (const float sample : trace.samples) {
                check(std::isfinite(sample), "whole-number and 20-bit samples are finite");
            }
        }
        stored += trace.samples.size();
    }
    check(stored <= size, "no more samples than the file has bytes");
    // Placing may end in an error, which is accepted; a result that is returned must cover every
    // trace.
    try {
        const auto placed = raykite::place_traces(gather, nullptr, nullptr, {}, "fuzz.seg2");
        check(placed.size() == gather.traces.size(), "every trace is placed");
        for (const raykite::placed_trace& trace : placed) {
            check(std::isfinite(trace.offset_m) && std::isfinite(trace.start_s),
                  "offsets and start times are finite");
        }
    } catch (const raykite::raykite_error&) {
    }
    return 0;
}
