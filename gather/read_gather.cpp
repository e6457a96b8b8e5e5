/*
 * Opens a recorded gather and answers for its geometry at once and its samples later. The
 * constructor settles everything in layout_, and read_samples relies on that layout for each trace
 * it fetches. There are two routes: a SEG-2 record is read whole into seg2_ and file_ stays null,
 * while any other file keeps an open segyio handle in file_, with its trace headers scanned on
 * opening and its samples read from disk on demand. Whether seg2_ is set decides which route
 * read_samples takes.
 */
#include "gather/read_gather.h"

#include <segyio/segy.h>
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/raykite_error.h"

namespace raykite {
namespace {

// A format added here also needs a branch in read_samples, which sends the two float codes through
// segy_to_native and the integers through big_endian, and a place in the constructor's message
// that lists the codes.
bool supported_format(int format) {
    return format == SEGY_IBM_FLOAT_4_BYTE || format == SEGY_SIGNED_INTEGER_4_BYTE ||
           format == SEGY_SIGNED_SHORT_2_BYTE || format == SEGY_IEEE_FLOAT_4_BYTE ||
           format == SEGY_SIGNED_CHAR_1_BYTE;
}

std::int32_t field_of(const char* header, int field) {
    std::int32_t value = 0;
    segy_get_field(header, field, &value);
    return value;
}

// The sample count and interval are unsigned two-byte fields (up to 65535), which segyio
// hands over sign-extended.
int unsigned_field(std::int32_t value) { return static_cast<std::uint16_t>(value); }

// The SEG-Y rule for a scalar: positive multiplies, negative divides, 0 stands for 1.
double scaled(std::int32_t value, std::int32_t scalar) {
    // The product and the quotient are both taken in double, so neither they nor the negation of
    // the lowest 32-bit scalar can overflow. A value of 1234 gives 12340 with scalar 10 and 12.34
    // with scalar -100.
    if (scalar > 0) return static_cast<double>(value) * scalar;
    if (scalar < 0) return static_cast<double>(value) / -static_cast<double>(scalar);
    return value;
}

// segyio hands samples over in big-endian byte order, whatever the file's.
std::int32_t big_endian(const unsigned char* bytes, int size) {
    // Takes sizes 1 to 4; the bits gather in an unsigned word so that a set top bit shifts without
    // overflow.
    std::uint32_t bits = 0;
    for (int b = 0; b < size; ++b) bits = bits << 8 | bytes[b];
    // Sign-extend the narrower integers.
    const int unused = 32 - 8 * size;
    // The bytes FF FE give 0xFFFE; shifted up by 16 the sign lands in bit 31, and the arithmetic
    // shift back down yields -2.
    return static_cast<std::int32_t>(bits << unused) >> unused;
}

}  // namespace

gather_file::gather_file(const std::string& path, bool seismic_unix, const seg2_placing& placing)
    : path_(path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        throw raykite_error("cannot open " + path + ": " + std::strerror(errno));
    }
    // On Linux fopen can open a directory for reading, so without this test the failure would show
    // only later and with a less useful reason.
    if (S_ISDIR(status.st_mode)) {
        throw raykite_error("cannot open " + path + ": " + std::strerror(EISDIR));
    }
    // Only a file not given as Seismic Unix is probed for the SEG-2 block id. A failed fopen is
    // not reported here: control falls through to segy_open, whose failure is.
    if (std::FILE* probe = seismic_unix ? nullptr : std::fopen(path.c_str(), "rb")) {
        char head[2] = {};
        const std::size_t got = std::fread(head, 1, sizeof head, probe);
        std::fclose(probe);
        if (looks_like_seg2(std::string_view(head, got))) {
            take_seg2(placing);
            return;
        }
    }
    // Cleared so that a value left by an earlier call is not reported as the cause; if segy_open
    // fails without setting errno, the message falls back to EIO.
    errno = 0;
    file_ = segy_open(path.c_str(), "rb");
    if (file_ == nullptr) {
        throw raykite_error("cannot open " + path + ": " + std::strerror(errno != 0 ? errno : EIO));
    }
    try {
        char header[SEGY_TRACE_HEADER_SIZE];
        int interval = 0;
        if (seismic_unix) {
            layout_.format = SEGY_IEEE_FLOAT_4_BYTE;
            // Seismic Unix data has no file header: traces start at byte 0, and the sample count
            // stays 0 until the first trace header supplies it. The byte-order flag goes to segyio
            // alone; layout_.format keeps the plain code for the size and conversion calls.
            segy_set_format(file_,
                            static_cast<int>(SEGY_IEEE_FLOAT_4_BYTE) | static_cast<int>(SEGY_LSB));
            layout_.first_trace = 0;
        } else {
            char binary[SEGY_BINARY_HEADER_SIZE];
            if (segy_binheader(file_, binary) != SEGY_OK) {
                throw raykite_error(path + " is too short for the 3600-byte SEG-Y file header");
            }
            layout_.format = segy_format(binary);
            if (!supported_format(layout_.format)) {
                throw raykite_error(path + ": sample format code " +
                                    std::to_string(layout_.format) +
                                    " is not one raykite-segy reads (1, 2, 3, 5 or 8; a "
                                    "little-endian file is not supported)");
            }
            segy_set_format(file_, layout_.format);
            layout_.samples = unsigned_field(segy_samples(binary));
            std::int32_t binary_interval = 0;
            segy_get_bfield(binary, SEGY_BIN_INTERVAL, &binary_interval);
            // An interval of 40000 microseconds arrives as -25536 and is 40000 again after the
            // cast.
            interval = unsigned_field(binary_interval);
            // Extended text headers push the first trace back: one of them moves it from byte 3600
            // to 6800.
            layout_.first_trace = segy_trace0(binary);
        }
        // The first trace header supplies what the file header leaves out.
        if (segy_traceheader(file_, 0, header, layout_.first_trace, 0) != SEGY_OK) {
            throw raykite_error(path + " holds no trace");
        }
        if (layout_.samples <= 0) {
            layout_.samples = unsigned_field(field_of(header, SEGY_TR_SAMPLE_COUNT));
        }
        if (interval <= 0) interval = unsigned_field(field_of(header, SEGY_TR_SAMPLE_INTER));
        if (layout_.samples <= 0) {
            throw raykite_error(path + ": no sample count in the headers");
        }
        if (interval <= 0) {
            throw raykite_error(path + ": no sample interval in the headers");
        }
        layout_.interval_us = interval;
        // The trace size needs the sample count, so it is known only from here on. Trace 0 could
        // be read above with size 0 because its position does not depend on it.
        layout_.trace_bytes = segy_trsize(layout_.format, layout_.samples);
        // With 1000 four-byte samples a trace takes 240 + 4000 = 4240 bytes, so 42400 bytes after
        // first_trace make 10 traces and 42401 are refused.
        int count = 0;
        if (segy_traces(file_, &count, layout_.first_trace, layout_.trace_bytes) != SEGY_OK ||
            count <= 0) {
            throw raykite_error(path +
                                ": its size is not a whole number of "
                                "traces of " +
                                std::to_string(layout_.samples) + " samples");
        }
        layout_.traces.resize(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            if (segy_traceheader(file_, i, header, layout_.first_trace, layout_.trace_bytes) !=
                SEGY_OK) {
                throw raykite_error(path + ": cannot read the header of trace " +
                                    std::to_string(i + 1));
            }
            gather_trace& trace = layout_.traces[static_cast<std::size_t>(i)];
            trace.index = i;
            trace.offset_m = scaled(field_of(header, SEGY_TR_OFFSET),
                                    field_of(header, SEGY_TR_SOURCE_GROUP_SCALAR));
            // The delay is in ms, with the time scalar of bytes 215-216.
            trace.delay_s = 0.001 * scaled(field_of(header, SEGY_TR_DELAY_REC_TIME),
                                           field_of(header, SEGY_TR_SCALAR_TRACE_HEADER));
        }
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the handle must
        // be closed here.
        segy_close(file_);
        throw;
    }
}

// Runs before any segyio handle is opened, so an exception from here leaves nothing to close.
void gather_file::take_seg2(const seg2_placing& placing) {
    seg2_ = read_seg2(path_);
    const std::vector<placed_trace> placed =
        place_traces(*seg2_, placing.shots ? &*placing.shots : nullptr,
                     placing.receivers ? &*placing.receivers : nullptr, placing.corrections,
                     path_);
    layout_.seg2 = true;
    layout_.format = SEGY_IEEE_FLOAT_4_BYTE;
    // The interval must be whole to within 0.001 microsecond, which forgives rounding in the
    // seconds value: 0.00025 s gives 250, while 0.0000625 s gives 62.5 and is refused.
    const double interval_us = seg2_->sample_interval_s * 1e6;
    layout_.interval_us = static_cast<int>(std::lround(interval_us));
    if (layout_.interval_us <= 0 || std::fabs(interval_us - layout_.interval_us) > 1e-3) {
        throw raykite_error(path_ + ": sample interval " + std::to_string(interval_us) +
                            " microseconds is not a whole number of microseconds");
    }
    // The first trace sets the count that the others must match; front() relies on the record
    // having at least one trace.
    layout_.samples = static_cast<int>(seg2_->traces.front().samples.size());
    layout_.trace_bytes = 4 * layout_.samples;
    // placed[k] and traces[k] must describe the same trace, as the two lists are walked by one
    // index.
    for (std::size_t k = 0; k < placed.size(); ++k) {
        const std::size_t samples = seg2_->traces[k].samples.size();
        if (samples != static_cast<std::size_t>(layout_.samples)) {
            throw raykite_error(path_ + ": trace " + std::to_string(k + 1) + " has " +
                                std::to_string(samples) + " samples, the first " +
                                std::to_string(layout_.samples) +
                                "; a panel needs one sample count");
        }
        gather_trace trace;
        trace.index = static_cast<int>(k);
        trace.offset_m = placed[k].offset_m;
        // start_s is the time of the first sample from the shot, opposite in sign to the DELAY
        // kept in seg2_trace.
        trace.delay_s = placed[k].start_s;
        trace.shot_station = placed[k].shot_station;
        trace.receiver_station = placed[k].receiver_station;
        layout_.traces.push_back(trace);
    }
    if (layout_.samples <= 0) throw raykite_error(path_ + ": its traces hold no samples");
}

gather_file::~gather_file() {
    if (file_ != nullptr) segy_close(file_);
}

// Takes an index from 0, as in gather_trace, and replaces whatever the vector held. For a SEG-2
// record an index out of range throws std::out_of_range from at(), not raykite_error.
void gather_file::read_samples(int index, std::vector<float>& samples) const {
    if (seg2_) {
        samples = seg2_->traces.at(static_cast<std::size_t>(index)).samples;
        return;
    }
    std::vector<unsigned char> bytes(static_cast<std::size_t>(layout_.trace_bytes));
    if (segy_readtrace(file_, index, bytes.data(), layout_.first_trace, layout_.trace_bytes) !=
        SEGY_OK) {
        throw raykite_error(path_ + ": cannot read the samples of trace " +
                            std::to_string(index + 1));
    }
    const auto n = static_cast<std::size_t>(layout_.samples);
    samples.resize(n);
    if (layout_.format == SEGY_IBM_FLOAT_4_BYTE || layout_.format == SEGY_IEEE_FLOAT_4_BYTE) {
        // Converts in place to the host's floats, IBM ones included, after which the bytes can be
        // copied as they are.
        segy_to_native(layout_.format, static_cast<long long>(n), bytes.data());
        std::memcpy(samples.data(), bytes.data(), 4 * n);
        return;
    }
    // Bytes per sample: 2000 bytes for 1000 samples give 2. The constructor refuses a count of 0,
    // so the division holds.
    const int size = static_cast<int>(bytes.size() / n);
    for (std::size_t i = 0; i < n; ++i) {
        // A float keeps 24 significant bits, so large four-byte integers are rounded: 16777217
        // becomes 16777216.
        samples[i] =
            static_cast<float>(big_endian(&bytes[i * static_cast<std::size_t>(size)], size));
    }
}

}  // namespace raykite
