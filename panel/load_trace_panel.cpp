/*
 * Fills the caller's panel with the first traces of a length-framed file, read under the exchange
 * lock. load_trace_panel checks the dimensions first, then gives locked_transfer a callback that
 * runs read_panel, which calls read_record once per trace and spreads the samples over the
 * trace-fastest array. Faults travel up as text, an empty string meaning success, and become a
 * raykite_error only after locked_transfer has returned. A fault in a later record leaves the
 * earlier traces already stored in the panel.
 */
#include "panel/load_trace_panel.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/raykite_error.h"
#include "core/terminal.h"
#include "core/text_field.h"
#include "exchange/locked_transfer.h"

namespace raykite {
namespace {

constexpr std::int64_t sample_bytes = 4;

// Built byte by byte, so the result does not depend on the host's byte order. Each byte is widened
// before its shift, because a plain byte promotes to a signed int and a top byte of 0x80 or more
// would run into the sign bit.
std::uint32_t little_endian_u32(const unsigned char* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// Reads one record marker. Returns the number of bytes read (4 when complete).
std::size_t read_marker(std::FILE* stream, std::int32_t& length) {
    unsigned char bytes[4];
    const std::size_t got = std::fread(bytes, 1, sizeof bytes, stream);
    // A partial marker leaves `length` alone; the caller tells a clean end (0 bytes) from a cut
    // marker (1 to 3) by the count returned.
    if (got == sizeof bytes) length = static_cast<std::int32_t>(little_endian_u32(bytes));
    return got;
}

std::string record_name(int k) { return "record " + std::to_string(k); }

// Reads record `k` and its first `ns` samples into `samples`; returns what is wrong with
// it, or nothing.
std::string read_record(std::FILE* stream, int k, int ntr, int ns, std::vector<float>& samples) {
    std::int32_t length = 0;
    const std::size_t got = read_marker(stream, length);
    // No bytes at the end of the file means that it stopped between records, so k - 1 of them were
    // complete: failing at k = 3 reports 2 records.
    if (got == 0 && std::feof(stream)) {
        return "holds " + std::to_string(k - 1) + " records, fewer than the " +
               std::to_string(ntr) + " traces asked for";
    }
    if (got != 4) return "ends inside the length marker of " + record_name(k);
    if (length < 0) {
        return record_name(k) + " has the negative length " + std::to_string(length);
    }
    // The product is 64-bit because sample_bytes is, and a negative `ns` counts as 0. For 1000
    // samples the record must hold at least 4000 bytes.
    const std::int64_t needed = sample_bytes * std::max(ns, 0);
    if (length < needed) {
        return record_name(k) + " is " + std::to_string(length) + " bytes long, shorter than the " +
               std::to_string(needed) + " bytes of " + std::to_string(ns) + " samples";
    }
    std::vector<unsigned char> bytes(static_cast<std::size_t>(needed));
    if (std::fread(bytes.data(), 1, bytes.size(), stream) != bytes.size()) {
        return "ends inside " + record_name(k);
    }
    // The rest of a longer payload is not part of the panel.
    if (length > needed && std::fseek(stream, static_cast<long>(length - needed), SEEK_CUR) != 0) {
        return "ends inside " + record_name(k);
    }
    // Seeking past the end of a file can succeed, so a payload cut short in its skipped part is
    // noticed only when this marker cannot be read.
    std::int32_t trailing = 0;
    if (read_marker(stream, trailing) != 4) return "ends inside " + record_name(k);
    if (trailing != length) {
        return record_name(k) + " starts with the length " + std::to_string(length) +
               " but ends with " + std::to_string(trailing);
    }
    // Filled only after both markers agree, so samples of a badly framed record never reach the
    // panel.
    samples.resize(static_cast<std::size_t>(std::max(ns, 0)));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const std::uint32_t bits = little_endian_u32(&bytes[4 * i]);
        std::memcpy(&samples[i], &bits, sizeof bits);
    }
    return {};
}

// Reads the first `ntr` records (always at least one) into the panel.
std::string read_panel(std::FILE* stream, int ntrmax, int ntr, int ns, std::span<float> amp) {
    std::vector<float> samples;
    // The count is tested at the bottom of the loop, so record 1 is read even when `ntr` is 0 or
    // negative.
    for (int k = 1;; ++k) {
        std::string fault = read_record(stream, k, ntr, ns, samples);
        if (!fault.empty()) {
            // A device error looks like a short record to read_record, so its message is replaced
            // by the system's.
            if (std::ferror(stream)) fault = std::string("cannot be read: ") + std::strerror(errno);
            return fault;
        }
        for (std::size_t i = 0; i < samples.size(); ++i) {
            // With ntrmax = 5000, the fourth sample (i = 3) of trace k = 2 lands at 1 + 3 * 5000 =
            // 15001.
            amp[static_cast<std::size_t>(k - 1) + i * static_cast<std::size_t>(ntrmax)] =
                samples[i];
        }
        if (k >= ntr) return {};
    }
}

// What is wrong with the dimensions asked for, for a panel of `size` values, or nothing.
std::string dimension_fault(int ntrmax, int nsmax, int ntr, int ns, std::size_t size) {
    const int traces = std::max(ntr, 1);
    if (traces > ntrmax) {
        return std::to_string(traces) + " traces asked for, the panel holds " +
               std::to_string(ntrmax);
    }
    if (ns > nsmax) {
        return std::to_string(ns) + " samples asked for, the panel holds " + std::to_string(nsmax);
    }
    // The first test has already made `ntrmax` at least 1, and a negative `nsmax` is caught before
    // its cast, so neither factor can wrap to a huge unsigned value.
    if (nsmax < 0 || size < static_cast<std::size_t>(ntrmax) * static_cast<std::size_t>(nsmax)) {
        return "the panel array holds " + std::to_string(size) + " values, not " +
               std::to_string(ntrmax) + " x " + std::to_string(nsmax);
    }
    return {};
}

}  // namespace

void load_trace_panel(const std::string& inbound_bin, int ntrmax, int nsmax, int ntr, int ns,
                      std::span<float> amp) {
    const std::string path(stripped(text_field(inbound_bin, path_width)));
    // Nothing is read into a panel that cannot hold it.
    const std::string dimensions = dimension_fault(ntrmax, nsmax, ntr, ns, amp.size());
    if (!dimensions.empty()) throw raykite_error("amplitude file " + path + ": " + dimensions);

    exchange_access access;
    access.on_lock = lock_rule::wait;
    access.path_width = path_width;
    access.follow_link = true;
    access.open_retry_pause = panel_retry_pause;
    access.open_retry_limit = panel_retry_limit;
    int attempts = 0;
    std::string fault;
    locked_transfer(
        path, access,
        [&](std::FILE* stream) {
            ++attempts;
            fault = read_panel(stream, ntrmax, ntr, ns, amp);
        },
        [&](int status) {
            ++attempts;
            say("load_trace_panel, err_msg=", status);
            say("L53 load_trace_panel, can not open bin file=", attempts);
        });
    // Raised only now that the lock is released.
    if (!fault.empty()) throw raykite_error("amplitude file " + path + ": " + fault);
}

}  // namespace raykite
