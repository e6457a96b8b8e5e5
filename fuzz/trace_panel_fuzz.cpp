// "parmmod" and the amplitude file of the trace panel. Input: byte 0 is the length of the
// parmmod text that follows; the rest is the amplitude file.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "core/raykite_error.h"
#include "fuzz/fuzz_support.h"
#include "panel/load_trace_panel.h"
#include "panel/take_panel_size.h"

namespace {

using raykite::fuzz::check;

// A small panel, so that a fuzzed input is quick; parmmod's own limits are checked apart.
constexpr int panel_traces = 24;
constexpr int panel_samples = 64;
constexpr float untouched = -5.5e5f;

std::uint32_t little_endian_u32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[at + 2]) << 16 |
           static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

// A panel that loaded holds, for trace k and sample i, the bits of sample i of record k of
// the file, and the sentinel everywhere else.
void check_loaded_panel(std::span<const std::uint8_t> file, int ntr, int ns,
                        const std::vector<float>& amp) {
    std::size_t at = 0;
    for (int k = 1; k <= panel_traces; ++k) {
        const bool loaded = k <= std::max(ntr, 1);
        const std::size_t length = loaded ? little_endian_u32(file, at) : 0;
        for (int i = 1; i <= panel_samples; ++i) {
            const float value = amp[static_cast<std::size_t>((k - 1) + (i - 1) * panel_traces)];
            std::uint32_t bits = 0;
            std::memcpy(&bits, &value, sizeof bits);
            if (loaded && i <= ns) {
                check(bits == little_endian_u32(file, at + 4 * static_cast<std::size_t>(i)),
                      "a loaded sample holds the bits of its record");
            } else {
                check(value == untouched, "nothing outside ntr x ns is written");
            }
        }
        if (loaded) at += length + 8;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::size_t text_size = std::min<std::size_t>(data[0], size - 1);
    const std::span<const std::uint8_t> text(data + 1, text_size);
    const std::span<const std::uint8_t> amplitudes(data + 1 + text_size, size - 1 - text_size);
    const std::string parmmod = raykite::fuzz::write_scratch_file("parmmod", text);
    const std::string bin = raykite::fuzz::write_scratch_file("traces.bin", amplitudes);

    int ntr = -11, ns = -12, idtusec = -13;
    bool sized = true;
    try {
        raykite::take_panel_size(parmmod, ntr, ns, idtusec);
    } catch (const raykite::raykite_error&) {
        sized = false;
        check(ntr == -11 && ns == -12 && idtusec == -13,
              "a refused parmmod leaves the panel size as it was");
    }
    raykite::fuzz::check_no_lock_left("take_panel_size");
    if (sized) {
        check(ntr >= 1 && ntr <= raykite::max_traces && ns >= 1 && ns <= raykite::max_samples &&
                  idtusec >= 1,
              "parmmod gives a panel size within the capacities");
    } else {
        // Sizes parmmod never gives, so that the reader's own checks are tried too.
        ntr = text_size > 0 ? static_cast<int>(text[0] % 32) - 4 : 1;
        ns = text_size > 1 ? static_cast<int>(text[1] % 80) - 8 : 1;
    }

    std::vector<float> amp(static_cast<std::size_t>(panel_traces * panel_samples), untouched);
    bool loaded = true;
    try {
        raykite::load_trace_panel(bin, panel_traces, panel_samples, ntr, ns, amp);
    } catch (const raykite::raykite_error&) {
        loaded = false;
    }
    raykite::fuzz::check_no_lock_left("load_trace_panel");
    if (loaded) {
        check(std::max(ntr, 1) <= panel_traces && ns <= panel_samples,
              "a panel loads only when it fits");
        check_loaded_panel(amplitudes, ntr, ns, amp);
    }
    return 0;
}
