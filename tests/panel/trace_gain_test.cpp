// Gain on panels held as raykite holds them, trace index fastest.
#include "panel/trace_gain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "project/raykite_error.h"

namespace raykite {
namespace {

constexpr int ntrmax = 8;  // larger than the traces used, so that the rest must stay as it was
constexpr double dt_s = 0.004;
constexpr float untouched = -777.0f;

float& at(std::vector<float>& amp, int trace, int sample) {
    return amp[static_cast<std::size_t>(trace + sample * ntrmax)];
}

// `ntr` traces of a 12 Hz wavelet train whose amplitude falls as 1/(1 + k) with the trace
// number k, as a gather's does with offset.
std::vector<float> falling_panel(int ntr, int ns) {
    std::vector<float> amp(static_cast<std::size_t>(ntrmax * ns), untouched);
    for (int k = 0; k < ntr; ++k) {
        for (int i = 0; i < ns; ++i) {
            const double t = i * dt_s;
            at(amp, k, i) = static_cast<float>(std::sin(2 * std::numbers::pi * 12 * t) *
                                               std::exp(-t) / (1.0 + k));
        }
    }
    return amp;
}

TEST(TraceGain, NormalisationMakesEveryTraceAlike) {
    constexpr int ntr = 5, ns = 500;
    for (const gain_kind kind : {gain_kind::max, gain_kind::rms}) {
        std::vector<float> amp = falling_panel(ntr, ns);
        gain_panel(amp, ntrmax, ntr, ns, dt_s, 0.0, {kind});
        for (int k = 0; k < ntrmax; ++k) {
            double largest = 0.0, energy = 0.0;
            for (int i = 0; i < ns; ++i) {
                largest = std::max(largest, std::fabs(double{at(amp, k, i)}));
                energy += double{at(amp, k, i)} * at(amp, k, i);
            }
            if (k >= ntr) {
                EXPECT_EQ(at(amp, k, ns / 2), untouched) << "trace " << k;
                continue;
            }
            const double measured = kind == gain_kind::max ? largest : std::sqrt(energy / ns);
            EXPECT_NEAR(measured, 1.0, 1e-6) << "trace " << k;
        }
    }
}

TEST(TraceGain, AgcKeepsTheEnvelopeConstant) {
    // One trace: a 10 Hz sine falling by e^-3.5 over 3.5 s, then silence.
    constexpr int ns = 1000;
    std::vector<float> amp(static_cast<std::size_t>(ntrmax * ns), untouched);
    for (int i = 0; i < ns; ++i) {
        const double t = i * dt_s;
        at(amp, 0, i) =
            t < 3.5 ? static_cast<float>(std::sin(2 * std::numbers::pi * 10 * t) * std::exp(-t))
                    : 0.0f;
    }
    gain_settings agc{gain_kind::agc};
    agc.agc_window_s = 0.4;
    gain_panel(amp, ntrmax, 1, ns, dt_s, 0.0, agc);
    // The peak of each 0.1 s, one window clear of the ends of the signal: a sine of RMS 1
    // peaks at sqrt(2); the decay across a window changes that by about e^0.2.
    for (int from = 50; from + 25 <= 775; from += 25) {
        double peak = 0.0;
        for (int i = from; i < from + 25; ++i)
            peak = std::max(peak, std::fabs(double{at(amp, 0, i)}));
        EXPECT_NEAR(peak, std::sqrt(2.0), 0.06) << "from " << from * dt_s << " s";
    }
    EXPECT_EQ(at(amp, 0, ns - 1), 0.0f);  // a window of silence stays silent
    EXPECT_EQ(at(amp, 1, 10), untouched);
}

TEST(TraceGain, TPowScalesByTheRecordingTime) {
    std::vector<float> trace(5, 1.0f);
    gain_trace(trace.data(), 1, 5, 0.5, -0.5, {gain_kind::tpow, 0.5, 2.0});
    EXPECT_EQ(trace, (std::vector<float>{0.25f, 0.0f, 0.25f, 1.0f, 2.25f}));
}

TEST(TraceGain, ZeroTracesStayZeroAndBadSettingsAreRefused) {
    for (const gain_kind kind : {gain_kind::max, gain_kind::rms, gain_kind::agc}) {
        std::vector<float> zeros(50, 0.0f);
        gain_trace(zeros.data(), 1, 50, dt_s, 0.0, {kind});
        EXPECT_EQ(zeros, std::vector<float>(50, 0.0f));
    }
    EXPECT_NE(gain_fault({gain_kind::agc, 0.005}, dt_s).find("shorter than two sample"),
              std::string::npos);
    EXPECT_EQ(gain_fault({gain_kind::agc, 0.008}, dt_s), "");
    EXPECT_NE(gain_fault({gain_kind::tpow, 0.5, NAN}, dt_s), "");
    std::vector<float> small(10);
    EXPECT_THROW(gain_panel(small, 4, 4, 3, dt_s, 0.0, {gain_kind::max}), raykite_error);
    EXPECT_EQ(gain_named("agc"), gain_kind::agc);
    EXPECT_EQ(gain_named("AGC"), std::nullopt);
}

}  // namespace
}  // namespace raykite
