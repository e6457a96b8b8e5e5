// The SEG-Y and Seismic Unix reader of raykite-segy. Input: byte 0 chooses Seismic Unix
// (odd) or SEG-Y (even); the rest is the file.
#include <segyio/segy.h>

#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/raykite_error.h"
#include "fuzz/fuzz_support.h"
#include "gather/read_gather.h"

namespace {

using raykite::fuzz::check;

constexpr long trace_header_bytes = 240;
// Samples of the first traces are read; a file of thousands of traces adds nothing new.
constexpr int traces_read = 8;

// Integers become finite floats whatever their bits are. Samples in other formats get no such
// promise, so their values are not checked.
bool whole_number_format(int format) {
    return format == SEGY_SIGNED_INTEGER_4_BYTE || format == SEGY_SIGNED_SHORT_2_BYTE ||
           format == SEGY_SIGNED_CHAR_1_BYTE;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const bool seismic_unix = (data[0] & 1) != 0;
    const std::string path =
        raykite::fuzz::write_scratch_file("gather", std::span(data + 1, size - 1));
    const long file_bytes = static_cast<long>(size - 1);
    // Opening the file and reading its samples share one handler, because the reader may refuse a
    // bad file at either stage.
    try {
        const raykite::gather_file gather(path, seismic_unix);
        const raykite::gather_layout& layout = gather.layout();
        check(layout.samples > 0 && layout.interval_us > 0, "a gather has samples and a rate");
        check(!layout.traces.empty(), "a gather that opens has a trace");
        check(layout.first_trace >= 0 && layout.trace_bytes > 0, "the trace layout is sound");
        const long traces = static_cast<long>(layout.traces.size());
        // Each trace counts its header and its samples: two traces of 4000 sample bytes starting
        // at byte 3600 need 3600 + 2 * (240 + 4000) = 12080 bytes. Files flagged seg2 are exempt
        // from this sum.
        check(layout.seg2 ||
                  layout.first_trace + traces * (trace_header_bytes + layout.trace_bytes) <=
                      file_bytes,
              "every trace lies inside the file");
        for (const raykite::gather_trace& trace : layout.traces) {
            check(std::isfinite(trace.offset_m) && std::isfinite(trace.delay_s),
                  "offsets and delays are finite");
        }
        std::vector<float> samples;
        for (int i = 0; i < traces_read && i < static_cast<int>(traces); ++i) {
            gather.read_samples(i, samples);
            // The vector is reused from trace to trace, so an exact size also shows that nothing
            // of the previous trace remains at its end.
            check(samples.size() == static_cast<std::size_t>(layout.samples),
                  "a trace gives its sample count");
            if (!whole_number_format(layout.format)) continue;
            for (const float sample : samples) {
                check(std::isfinite(sample), "whole-number samples are finite");
            }
        }
    } catch (const raykite::raykite_error&) {
    }
    return 0;
}
