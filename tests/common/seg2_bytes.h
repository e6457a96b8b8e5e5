// SEG-2 records built byte by byte for the tests, laid out as the format describes them, in
// either byte order and any data format.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace raykite::testing_support {

struct seg2_test_trace {
    std::vector<double> samples;       // written in the record's format (rounded for integers)
    std::vector<std::string> strings;  // trace descriptor strings
    std::vector<std::uint8_t> raw;     // when not empty: the data block as given, not samples
    std::uint32_t samples_claimed = 0; // when not 0: the sample count written instead
};

struct seg2_test_record {
    bool big_endian = false;
    int format = 4;
    std::vector<std::string> file_strings;
    std::vector<seg2_test_trace> traces;
};

std::string seg2_record_bytes(const seg2_test_record& record);

// The data block of format 3 for groups of four (exponent, mantissa) pairs.
std::vector<std::uint8_t> packed_20_bit(const std::vector<std::pair<int, int>>& samples,
                                        bool big_endian);

}  // namespace raykite::testing_support
