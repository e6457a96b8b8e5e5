// SEG-2 shot records (revision 1), read whole into memory: the file's descriptor strings and,
// per trace, its samples as floats, its descriptor strings and the values raykite uses from
// them. Either byte order (told by the file's block id); data formats 1 (16-bit integer),
// 2 (32-bit integer), 3 (20-bit packed: groups of four samples in ten bytes, a word of four
// 4-bit exponents then four 16-bit two's-complement mantissas, value mantissa * 2^exponent),
// 4 (32-bit IEEE float) and 5 (64-bit IEEE float).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace raykite {

struct seg2_trace {
    std::vector<float> samples;
    std::vector<std::string> strings;  // the trace descriptor strings, as written
    double delay_s = 0.0;  // DELAY: recording started this long before the shot, so sample k
                           // lies at k * sample_interval_s - delay_s from the shot
    std::optional<int> source_station;    // SOURCE_STATION_NUMBER
    std::optional<int> receiver_station;  // RECEIVER_STATION_NUMBER
    std::optional<double> source_location_m;    // first value of SOURCE_LOCATION
    std::optional<double> receiver_location_m;  // first value of RECEIVER_LOCATION
};

struct seg2_gather {
    std::vector<std::string> strings;  // the file descriptor strings
    double sample_interval_s = 0.0;    // SAMPLE_INTERVAL, the same for every trace
    std::vector<seg2_trace> traces;    // in the order of the trace pointers
};

// Whether `head`, the first bytes of a file, start as a SEG-2 file does (its block id).
bool looks_like_seg2(std::string_view head);

// The SEG-2 file `path`. Anything it cannot take (a wrong block id, a pointer or a block
// beyond the end, more samples than the data block holds, an unknown data format, no or
// differing sample intervals) throws raykite_error with one line naming the file.
seg2_gather read_seg2(const std::string& path);

// The same from the bytes of a file called `source`.
seg2_gather parse_seg2(std::string_view bytes, const std::string& source);

// The value of the first descriptor string of `strings` whose keyword is `keyword` (either
// case), blanks around it removed.
std::optional<std::string> descriptor_value(const std::vector<std::string>& strings,
                                            std::string_view keyword);

}  // namespace raykite
