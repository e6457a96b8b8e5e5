// Gain for a panel of traces, the one implementation for every tool that shows or writes
// traces: none; trace normalisation, each trace divided by its largest absolute sample
// ("max") or by its root mean square ("rms"); automatic gain control ("agc"), each sample
// divided by the root mean square of its trace over a window centred on it; and t^n
// ("tpow"), each sample multiplied by |t|^n, t its recording time. A trace, or an AGC
// window, of zeros stays zero. Arithmetic is in double precision, results stored as floats.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace raykite {

enum class gain_kind { none, max, rms, agc, tpow };

struct gain_settings {
    gain_kind kind = gain_kind::none;
    double agc_window_s = 0.5;  // whole window length; samples within half of it count
    double tpow_n = 2.0;
};

// "none", "max", "rms", "agc" or "tpow"; nothing for any other name.
std::optional<gain_kind> gain_named(std::string_view name);

// Why `settings` cannot be applied with sample interval `dt_s`, or empty: the AGC window
// must be finite and span two sample intervals at least, n finite.
std::string gain_fault(const gain_settings& settings, double dt_s);

// One line for what a program prints, e.g. "agc, window 0.5 s"; empty for none.
std::string gain_description(const gain_settings& settings);

// The `ns` samples first[0], first[stride], ... of one trace, sample i at time
// first_time_s + i * dt_s.
void gain_trace(float* first, std::ptrdiff_t stride, int ns, double dt_s, double first_time_s,
                const gain_settings& settings);

// The panel as raykite holds it: trace k, sample i (from 1) at (k-1) + (i-1)*ntrmax; traces
// 1..ntr, samples 1..ns are changed.
void gain_panel(std::span<float> amp, int ntrmax, int ntr, int ns, double dt_s, double first_time_s,
                const gain_settings& settings);

}  // namespace raykite
