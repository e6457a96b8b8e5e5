/*
 * Turns the bytes of a SEG-2 file into a gather: the file's strings, then each trace with its
 * strings, stations, locations and samples as floats. The first two bytes tell the byte order, and
 * all later numbers are read through one small class that applies it. Sizes and pointers come from
 * the file, so each is checked against the file's length before the bytes it points to are read.
 * The first thing that does not fit throws an error naming the source, and no partial gather is
 * returned. The traces share one sample interval, set by the first and required of the rest.
 */
#include "gather/seg2_file.h"

#include <fcntl.h>

#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/file_input.h"
#include "core/raykite_error.h"

namespace raykite {
namespace {

constexpr std::uint16_t file_block_id = 0x3a55;
constexpr std::uint16_t trace_block_id = 0x4422;
constexpr std::size_t fixed_part = 32;  // bytes before the pointers or the trace strings

[[noreturn]] void fault(const std::string& source, const std::string& what) {
    throw raykite_error(source + ": " + what);
}

// The file's bytes with the byte order its block id told.
class seg2_bytes {
  public:
    // Holds a view and no copy, so the file's bytes must outlive this object. The number readers
    // do no bounds check; their callers make sure the bytes are there.
    seg2_bytes(std::string_view bytes, bool big_endian) : bytes_(bytes), big_(big_endian) {}

    std::size_t size() const { return bytes_.size(); }
    std::uint32_t unsigned_at(std::size_t at, int width) const {
        std::uint32_t value = 0;
        for (int k = 0; k < width; ++k) {
            const auto byte = static_cast<unsigned char>(bytes_[at + static_cast<std::size_t>(k)]);
            // With the bytes 55 3a, little-endian shifts the second byte by 8 and gives 0x3a55;
            // big-endian shifts the first and gives 0x553a.
            const int shift = 8 * (big_ ? width - 1 - k : k);
            value |= static_cast<std::uint32_t>(byte) << shift;
        }
        return value;
    }
    std::uint16_t u16(std::size_t at) const { return static_cast<std::uint16_t>(unsigned_at(at, 2)); }
    std::uint32_t u32(std::size_t at) const { return unsigned_at(at, 4); }
    std::uint64_t u64(std::size_t at) const {
        const std::uint64_t first = u32(at), second = u32(at + 4);
        // Each half is already in the right order, so only the order of the halves is left to
        // choose: the high half comes first in a big-endian file.
        return big_ ? first << 32 | second : second << 32 | first;
    }
    std::string_view view(std::size_t at, std::size_t length) const {
        return bytes_.substr(at, length);
    }

  private:
    std::string_view bytes_;
    bool big_;
};

// The strings of a string area: each a 2-byte length (of itself and its text), the text up
// to its terminator; a length of 0, or one that would leave the area, ends the list.
std::vector<std::string> strings_in(const seg2_bytes& file, std::size_t at, std::size_t end) {
    std::vector<std::string> strings;
    while (at + 2 <= end) {
        const std::size_t length = file.u16(at);
        // A length of 2 is an empty string: it is skipped and the walk goes on. Shorter lengths
        // must stop it, since a length of 0 would leave the position where it is and loop forever.
        if (length < 2 || at + length > end) break;
        std::string_view text = file.view(at + 2, length - 2);
        // Without a terminator find gives npos, and the whole text is kept.
        text = text.substr(0, text.find('\0'));
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
        if (!text.empty()) strings.emplace_back(text);
        at += length;
    }
    return strings;
}

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::optional<double> number_in(const std::optional<std::string>& value) {
    if (!value) return std::nullopt;
    const char* first = value->data();
    const char* last = first + value->size();
    double number = 0.0;
    const auto [end, error] = std::from_chars(first, last, number);
    // A number may be followed by a blank and more text, so "0.001 s" reads as 0.001 while
    // "0.001s" gives nothing. from_chars skips no leading blanks and takes no plus sign;
    // descriptor_value has trimmed the blanks already. The end is tested before the character
    // there is read.
    if (error != std::errc() || (end != last && !blank(*end)) || !std::isfinite(number)) {
        return std::nullopt;
    }
    return number;
}

std::optional<int> station_in(const std::optional<std::string>& value) {
    const std::optional<double> number = number_in(value);
    // The limit of 1e9 keeps the cast within an int. "101" gives station 101 and "101.5" gives
    // none.
    if (!number || *number != std::floor(*number) || std::fabs(*number) > 1e9) return std::nullopt;
    return static_cast<int>(*number);
}

std::size_t sample_bytes(int format, std::size_t samples) {
    switch (format) {
        case 1: return 2 * samples;
        case 2: case 4: return 4 * samples;
        // Format 3 packs four samples into 10 bytes, and a group begun is stored whole: 5 samples
        // take 2 groups, 20 bytes.
        case 3: return 10 * ((samples + 3) / 4);
        case 5: return 8 * samples;
        default: return 0;
    }
}

std::vector<float> samples_of(const seg2_bytes& file, std::size_t at, int format, std::size_t n) {
    std::vector<float> samples(n);
    for (std::size_t k = 0; k < n; ++k) {
        switch (format) {
            case 1:
                // The cast to a signed type brings back negative samples, which u16 returns as
                // large positive numbers.
                samples[k] = static_cast<std::int16_t>(file.u16(at + 2 * k));
                break;
            case 2:
                samples[k] = static_cast<float>(static_cast<std::int32_t>(file.u32(at + 4 * k)));
                break;
            case 3: {
                // A group is one 2-byte word with four 4-bit exponents, the lowest bits for the
                // first sample, then four 2-byte mantissas. Sample 5 is the second of the second
                // group: its exponent is in bits 4 to 7 and its mantissa 4 bytes into the group. A
                // mantissa of -100 with exponent 3 gives -800.
                const std::size_t group = at + 10 * (k / 4);
                const int exponent = (file.u16(group) >> (4 * (k % 4))) & 0xf;
                const auto mantissa = static_cast<std::int16_t>(file.u16(group + 2 + 2 * (k % 4)));
                samples[k] = std::ldexp(static_cast<float>(mantissa), exponent);
                break;
            }
            case 4:
                samples[k] = std::bit_cast<float>(file.u32(at + 4 * k));
                break;
            default:
                // Reached for format 5 alone, as trace_at refuses any other code when there are
                // samples.
                samples[k] = static_cast<float>(std::bit_cast<double>(file.u64(at + 8 * k)));
        }
    }
    return samples;
}

seg2_trace trace_at(const seg2_bytes& file, std::size_t at, int number, const std::string& source,
                    double& interval_s) {
    const std::string trace = "trace " + std::to_string(number);
    // The fixed part has to lie in the file before any of its fields below is read.
    if (at + fixed_part > file.size()) {
        fault(source, trace + " starts at byte " + std::to_string(at) +
                          ", beyond the end of the file (" + std::to_string(file.size()) +
                          " bytes)");
    }
    if (file.u16(at) != trace_block_id) {
        fault(source, trace + " at byte " + std::to_string(at) +
                          " has no trace block id (0x4422)");
    }
    const std::size_t block = file.u16(at + 2);
    const std::size_t data_bytes = file.u32(at + 4);
    const std::size_t samples = file.u32(at + 8);
    // Taken as unsigned, so that a code of 128 or more is reported as it stands and not as a
    // negative number.
    const int format = static_cast<unsigned char>(file.view(at + 12, 1)[0]);
    if (block < fixed_part || at + block > file.size()) {
        fault(source, trace + ": its descriptor block of " + std::to_string(block) +
                          " bytes does not fit in the file");
    }
    const std::size_t needed = sample_bytes(format, samples);
    // A size of 0 means an unknown format only when there are samples; a trace of no samples
    // passes with any code.
    if (needed == 0 && samples > 0) {
        fault(source, trace + ": data format code " + std::to_string(format) +
                          " is not one of 1 to 5");
    }
    if (needed > data_bytes) {
        fault(source, trace + ": " + std::to_string(samples) + " samples need " +
                          std::to_string(needed) + " bytes, more than its data block's " +
                          std::to_string(data_bytes));
    }
    // Comes before samples_of, so a sample count too large for the file is refused before memory
    // is taken for it.
    if (at + block + needed > file.size()) {
        fault(source, trace + ": its " + std::to_string(samples) +
                          " samples run beyond the end of the file");
    }
    seg2_trace read;
    read.strings = strings_in(file, at + fixed_part, at + block);
    const std::optional<double> interval = number_in(descriptor_value(read.strings, "SAMPLE_INTERVAL"));
    if (!interval || *interval <= 0.0) {
        fault(source, trace + " gives no SAMPLE_INTERVAL above 0");
    }
    // An interval of 0 means that no trace has set it yet, which works because intervals of 0 or
    // less were refused just above. Numbers are compared and not texts, so "0.001" and "1e-3"
    // agree.
    if (interval_s == 0.0) interval_s = *interval;
    if (*interval != interval_s) {
        fault(source, trace + ": sample interval " + descriptor_value(read.strings, "SAMPLE_INTERVAL").value() +
                          " s differs from the first trace's");
    }
    // A missing or unreadable delay counts as 0, whereas stations and locations stay empty so that
    // a caller can tell they were not given.
    read.delay_s = number_in(descriptor_value(read.strings, "DELAY")).value_or(0.0);
    read.source_station = station_in(descriptor_value(read.strings, "SOURCE_STATION_NUMBER"));
    read.receiver_station = station_in(descriptor_value(read.strings, "RECEIVER_STATION_NUMBER"));
    read.source_location_m = number_in(descriptor_value(read.strings, "SOURCE_LOCATION"));
    read.receiver_location_m = number_in(descriptor_value(read.strings, "RECEIVER_LOCATION"));
    read.samples = samples_of(file, at + block, format, samples);
    return read;
}

}  // namespace

// Two bytes are enough, so the start of a file will do. The id is accepted in either byte order:
// 55 3a or 3a 55.
bool looks_like_seg2(std::string_view head) {
    if (head.size() < 2) return false;
    const unsigned first = static_cast<unsigned char>(head[0]);
    const unsigned second = static_cast<unsigned char>(head[1]);
    return (first | second << 8) == file_block_id || (second | first << 8) == file_block_id;
}

seg2_gather parse_seg2(std::string_view bytes, const std::string& source) {
    if (!looks_like_seg2(bytes)) fault(source, "no SEG-2 block id (0x3a55) at its start");
    // Big-endian files start with the block id's high byte.
    const seg2_bytes file(bytes, static_cast<unsigned char>(bytes[0]) == file_block_id >> 8);
    if (file.size() < fixed_part) {
        fault(source, "is " + std::to_string(file.size()) +
                          " bytes, too short for a SEG-2 file descriptor");
    }
    const int revision = file.u16(2);
    if (revision != 1) {
        fault(source, "SEG-2 revision " + std::to_string(revision) + "; revision 1 is read");
    }
    const std::size_t pointer_bytes = file.u16(4);
    const std::size_t traces = file.u16(6);
    if (traces == 0) fault(source, "holds no trace");
    // Each pointer takes 4 bytes, so 24 traces need at least 96; a larger pointer block is
    // allowed. This check also covers the pointer reads in both loops below.
    if (pointer_bytes < 4 * traces || fixed_part + pointer_bytes > file.size()) {
        fault(source, "its " + std::to_string(traces) + " trace pointers (" +
                          std::to_string(pointer_bytes) + " bytes) do not fit in the file");
    }
    seg2_gather gather;
    // The file strings run from the pointers to the first trace.
    std::size_t strings_end = file.size();
    // Looks for the lowest pointer past the pointer block, as traces need not lie in the file in
    // the order of their pointers. A pointer beyond the end of the file changes nothing here and
    // is refused later by trace_at.
    for (std::size_t k = 0; k < traces; ++k) {
        const std::size_t at = file.u32(fixed_part + 4 * k);
        if (at >= fixed_part + pointer_bytes && at < strings_end) strings_end = at;
    }
    gather.strings = strings_in(file, fixed_part + pointer_bytes, strings_end);
    gather.traces.reserve(traces);
    for (std::size_t k = 0; k < traces; ++k) {
        // The gather's interval is handed to each trace in turn and has to be 0 before the first.
        // Traces are numbered from 1 in messages.
        gather.traces.push_back(trace_at(file, file.u32(fixed_part + 4 * k), static_cast<int>(k + 1),
                                         source, gather.sample_interval_s));
    }
    return gather;
}

seg2_gather read_seg2(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw raykite_error("cannot open " + path + ": " + std::strerror(errno));
    // The gather holds its own strings and samples, so it does not depend on the bytes read here,
    // which are gone once this statement ends.
    return parse_seg2(read_and_close(fd, "cannot read " + path), path);
}

// Finds the first string whose first word is the keyword, in any letter case, and returns the rest
// without blanks at either end: " delay  0.01 s " gives "0.01 s" for DELAY. A keyword with nothing
// after it gives an empty string, which number_in then reads as no number.
std::optional<std::string> descriptor_value(const std::vector<std::string>& strings,
                                            std::string_view keyword) {
    for (const std::string& text : strings) {
        std::size_t start = 0;
        while (start < text.size() && blank(text[start])) ++start;
        std::size_t end = start;
        while (end < text.size() && !blank(text[end])) ++end;
        // Comparing lengths first keeps DELAY from matching a longer word that starts with it, and
        // keeps the loop below inside the word.
        if (end - start != keyword.size()) continue;
        bool same = true;
        for (std::size_t k = 0; k < keyword.size() && same; ++k) {
            // toupper is undefined for negative values other than EOF, which a plain char above
            // 127 can be, hence the casts.
            same = std::toupper(static_cast<unsigned char>(text[start + k])) ==
                   std::toupper(static_cast<unsigned char>(keyword[k]));
        }
        if (!same) continue;
        std::size_t first = end, last = text.size();
        while (first < last && blank(text[first])) ++first;
        while (last > first && blank(text[last - 1])) --last;
        return text.substr(first, last - first);
    }
    return std::nullopt;
}

}  // namespace raykite
