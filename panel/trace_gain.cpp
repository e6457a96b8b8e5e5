/*
 * Rescales traces in place, each one independently of the others. gain_trace and gain_panel both
 * pass the settings through gain_fault before apply_gain, which picks the formula and relies on
 * that check. Samples are addressed as first[i * stride], so the same code serves a contiguous
 * trace (stride 1) and a panel trace (stride ntrmax). gain_named and gain_description convert the
 * kind from and to text.
 */
#include "panel/trace_gain.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "core/raykite_error.h"

namespace raykite {
namespace {

// Every sample multiplied by 1/`divisor`; a zero divisor leaves the trace (all zeros) alone.
void divide(float* first, std::ptrdiff_t stride, int ns, double divisor) {
    // The negated comparison also catches a NaN divisor, which `divisor <= 0.0` would let through.
    if (!(divisor > 0.0)) return;
    for (int i = 0; i < ns; ++i)
        first[i * stride] = static_cast<float>(first[i * stride] / divisor);
}

void agc(float* first, std::ptrdiff_t stride, int ns, double dt_s, double window_s) {
    // Half the window in samples: 0.1 s at 0.01 s gives 5, so a full window has 5 + 1 + 5 = 11
    // samples. The minimum window in gain_fault keeps this at 1 or more for a positive interval.
    const int half = static_cast<int>(std::lround(0.5 * window_s / dt_s));
    // Sums of squares of samples 0..i-1, so that every window costs two look-ups.
    std::vector<double> sums(static_cast<std::size_t>(ns) + 1, 0.0);
    // The sums must be complete before the second loop starts overwriting samples, so that every
    // window measures the original amplitudes.
    for (int i = 0; i < ns; ++i) {
        const double x = first[i * stride];
        sums[static_cast<std::size_t>(i) + 1] = sums[static_cast<std::size_t>(i)] + x * x;
    }
    for (int i = 0; i < ns; ++i) {
        // Windows are clipped at the ends of the trace and divided by the samples they really
        // hold: with half = 5 in a long trace, sample 0 uses samples 0..5 and divides by 6.
        const int from = std::max(0, i - half);
        const int to = std::min(ns, i + half + 1);
        const double energy =
            sums[static_cast<std::size_t>(to)] - sums[static_cast<std::size_t>(from)];
        const double rms = std::sqrt(std::max(0.0, energy) / (to - from));
        first[i * stride] = rms > 0.0 ? static_cast<float>(first[i * stride] / rms) : 0.0f;
    }
}

// The gain of `settings`, already checked by gain_fault, on one trace.
void apply_gain(float* first, std::ptrdiff_t stride, int ns, double dt_s, double first_time_s,
                const gain_settings& settings) {
    switch (settings.kind) {
        case gain_kind::none:
            return;
        case gain_kind::max: {
            double largest = 0.0;
            for (int i = 0; i < ns; ++i)
                largest = std::max(largest, std::fabs(double{first[i * stride]}));
            divide(first, stride, ns, largest);
            return;
        }
        case gain_kind::rms: {
            double energy = 0.0;
            // Widening one factor makes the product double, so a sample of 1e30 does not overflow
            // when squared.
            for (int i = 0; i < ns; ++i) energy += double{first[i * stride]} * first[i * stride];
            // An empty trace would otherwise divide 0 by 0.
            if (ns > 0) divide(first, stride, ns, std::sqrt(energy / ns));
            return;
        }
        case gain_kind::agc:
            agc(first, stride, ns, dt_s, settings.agc_window_s);
            return;
        case gain_kind::tpow:
            for (int i = 0; i < ns; ++i) {
                // Times before zero are possible when first_time_s is negative; the absolute value
                // below keeps pow from returning NaN for a fractional power. At t = -0.5 s with n
                // = 2 the factor is 0.25.
                const double t_s = first_time_s + i * dt_s;
                first[i * stride] = static_cast<float>(first[i * stride] *
                                                       std::pow(std::fabs(t_s), settings.tpow_n));
            }
            return;
    }
}

}  // namespace

std::optional<gain_kind> gain_named(std::string_view name) {
    if (name == "none") return gain_kind::none;
    if (name == "max") return gain_kind::max;
    if (name == "rms") return gain_kind::rms;
    if (name == "agc") return gain_kind::agc;
    if (name == "tpow") return gain_kind::tpow;
    return std::nullopt;
}

std::string gain_fault(const gain_settings& settings, double dt_s) {
    // At dt_s = 0.002 the shortest window accepted is 0.004 s; NaN and infinite windows fail the
    // isfinite test.
    if (settings.kind == gain_kind::agc &&
        !(std::isfinite(settings.agc_window_s) && settings.agc_window_s >= 2.0 * dt_s)) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "the AGC window of %g s is shorter than two sample intervals (%g s)",
                      settings.agc_window_s, 2.0 * dt_s);
        return text;
    }
    if (settings.kind == gain_kind::tpow && !std::isfinite(settings.tpow_n)) {
        return "the t^n power is not a finite number";
    }
    return {};
}

std::string gain_description(const gain_settings& settings) {
    char text[96];
    switch (settings.kind) {
        case gain_kind::none:
            return {};
        case gain_kind::max:
            return "each trace divided by its largest absolute sample";
        case gain_kind::rms:
            return "each trace divided by its root mean square";
        case gain_kind::agc:
            std::snprintf(text, sizeof text, "agc, root mean square over a window of %g s",
                          settings.agc_window_s);
            return text;
        case gain_kind::tpow:
            std::snprintf(text, sizeof text, "t^n with n = %g", settings.tpow_n);
            return text;
    }
    return {};
}

void gain_trace(float* first, std::ptrdiff_t stride, int ns, double dt_s, double first_time_s,
                const gain_settings& settings) {
    const std::string fault = gain_fault(settings, dt_s);
    if (!fault.empty()) throw raykite_error(fault);
    apply_gain(first, stride, ns, dt_s, first_time_s, settings);
}

void gain_panel(std::span<float> amp, int ntrmax, int ntr, int ns, double dt_s, double first_time_s,
                const gain_settings& settings) {
    // A trace index of `ntrmax` or more would fall on the next sample of another trace, so the
    // trace count is checked as well as the total size.
    if (ntr > ntrmax ||
        static_cast<std::size_t>(ntrmax) * static_cast<std::size_t>(ns) > amp.size()) {
        throw raykite_error("the panel of " + std::to_string(ntr) + " x " + std::to_string(ns) +
                            " samples does not fit its array");
    }
    // An empty panel returns before the settings are checked, so a bad window goes unreported
    // here.
    if (ntr <= 0) return;
    // Checked once before the loop, so a fault throws while every trace is still unchanged.
    const std::string fault = gain_fault(settings, dt_s);
    if (!fault.empty()) throw raykite_error(fault);
    for (int k = 0; k < ntr; ++k)
        apply_gain(amp.data() + k, ntrmax, ns, dt_s, first_time_s, settings);
}

}  // namespace raykite
