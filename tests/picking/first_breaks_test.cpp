// Automatic first breaks on synthetic gathers of known onsets, on the shared hammer shots
// against the author's hand picks, and on the recorded OBS gather's direct water wave.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
#include <random>

#include "gather/seg2_file.h"
#include "gather/station_geometry.h"
#include "picking/first_breaks.h"
#include "tests/common/test_files.h"

namespace raykite {
namespace {

constexpr double interval_s = 0.00025;
constexpr double start_s = -0.1;
constexpr int samples_count = 2400;

// A causal wavelet that starts at its onset: a decaying 100 Hz sine.
double wavelet(double tau_s) {
    if (tau_s < 0.0) return 0.0;
    return std::sin(2.0 * std::numbers::pi * 100.0 * tau_s) * std::exp(-tau_s / 0.01);
}

struct phase {
    double t0_s;       // onset at zero offset
    double slowness;   // s/m
    double amplitude;
};

struct synthetic_gather {
    std::vector<std::vector<float>> traces;
    std::vector<double> offsets_m;
};

// 24 traces 2 m apart of the phases in Gaussian noise of RMS 1/snr (the first phase's
// wavelet peaks near 1).
synthetic_gather make_gather(const std::vector<phase>& phases, double snr, unsigned seed) {
    synthetic_gather gather;
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0.0, 1.0 / snr);
    for (int k = 0; k < 24; ++k) {
        const double x = 2.0 + 2.0 * k;
        std::vector<float> trace(samples_count);
        for (int i = 0; i < samples_count; ++i) {
            const double t = start_s + i * interval_s;
            double value = noise(random);
            for (const phase& p : phases) value += p.amplitude * wavelet(t - (p.t0_s + p.slowness * x));
            trace[static_cast<std::size_t>(i)] = static_cast<float>(value);
        }
        gather.traces.push_back(std::move(trace));
        gather.offsets_m.push_back(x);
    }
    return gather;
}

std::vector<picker_trace> picker_traces(const synthetic_gather& gather,
                                        const std::vector<search_window>& windows) {
    std::vector<picker_trace> traces;
    for (std::size_t k = 0; k < gather.traces.size(); ++k) {
        traces.push_back({gather.traces[k], start_s, gather.offsets_m[k], windows[k]});
    }
    return traces;
}

std::vector<search_window> blind_windows(const picker_settings& settings) {
    return std::vector<search_window>(24, blind_window(start_s, samples_count * interval_s, settings));
}

// Traces of a gather made here, each searched over the whole blind window.
std::vector<picker_trace> blind_traces(const std::vector<std::vector<float>>& samples,
                                       const std::vector<double>& offsets_m,
                                       const picker_settings& settings) {
    const search_window window = blind_window(start_s, samples_count * interval_s, settings);
    std::vector<picker_trace> traces;
    for (std::size_t k = 0; k < samples.size(); ++k) traces.push_back({samples[k], start_s, offsets_m[k], window});
    return traces;
}

// A trace per offset: `signal(offset_m, t_s)` in Gaussian noise of RMS `noise_rms`.
template <class Signal>
std::vector<std::vector<float>> noisy_traces(const std::vector<double>& offsets_m, double noise_rms,
                                             unsigned seed, Signal signal) {
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0.0, noise_rms);
    std::vector<std::vector<float>> samples;
    for (const double x : offsets_m) {
        std::vector<float> trace(samples_count);
        for (int i = 0; i < samples_count; ++i) {
            const double t = start_s + i * interval_s;
            const double value = noise(random);
            trace[static_cast<std::size_t>(i)] = static_cast<float>(value + signal(x, t));
        }
        samples.push_back(std::move(trace));
    }
    return samples;
}

// A first arrival (1.5 km/s) and a three times stronger slow wave behind it (0.3 km/s).
const std::vector<phase> refraction = {{0.004, 1.0 / 1500.0, 1.0}, {0.006, 1.0 / 300.0, 3.0}};

TEST(FirstBreaks, FindsKnownOnsetsAcrossSignalToNoiseRatios) {
    // No sound of the source in these gathers, and the first arrival of the nearest trace
    // comes half a millisecond before the sound would: not blanked.
    picker_settings settings = shallow_picker_settings();
    settings.air_speed_mps = 0.0;
    struct snr_case {
        double snr;
        double within_s;    // picks of the gather lie this close to the onset,
        double share;       // this share of them at least
        double uncertainty_at_most_s;  // the median uncertainty given
    };
    // Each row is one noise level; weaker onsets are picked less exactly and say so.
    const snr_case cases[] = {
        {1000.0, 0.0005, 1.0, 0.0005},
        {100.0, 0.0005, 1.0, 0.001},
        {30.0, 0.001, 1.0, 0.002},
        {10.0, 0.002, 1.0, 0.005},
        {3.0, 0.003, 0.8, 0.005},
    };
    double last_uncertainty = 0.0;
    for (const snr_case& c : cases) {
        SCOPED_TRACE("signal-to-noise " + std::to_string(c.snr));
        for (const unsigned seed : {1u, 2u, 3u}) {
            const synthetic_gather gather = make_gather(refraction, c.snr, seed);
            const auto picks = pick_gather(picker_traces(gather, blind_windows(settings)),
                                           interval_s, settings);
            std::vector<double> uncertainties;
            int close = 0;
            for (std::size_t k = 0; k < picks.size(); ++k) {
                const double truth = refraction[0].t0_s + refraction[0].slowness * gather.offsets_m[k];
                ASSERT_TRUE(picks[k].has_value()) << "trace " << k;
                close += std::fabs(picks[k]->t_s - truth) <= c.within_s;
                uncertainties.push_back(picks[k]->uncertainty_s);
            }
            EXPECT_GE(close, c.share * static_cast<double>(picks.size())) << "seed " << seed;
            std::sort(uncertainties.begin(), uncertainties.end());
            const double median = uncertainties[uncertainties.size() / 2];
            EXPECT_LE(median, c.uncertainty_at_most_s);
            if (seed == 1u) {
                EXPECT_GE(median, last_uncertainty) << "noisier onsets are no more certain";
                last_uncertainty = median;
            }
        }
    }
}

// A weak later phase (a fifth of the first arrival): blind picking takes the first arrival
// everywhere; searching within 5 ms of the later phase's predicted time finds it.
TEST(FirstBreaks, GuidedPickingFindsAWeakLaterPhase) {
    const picker_settings settings = shallow_picker_settings();
    const phase later{0.06, 1.0 / 3000.0, 0.2};
    const synthetic_gather gather = make_gather({refraction[0], later}, 300.0, 7);
    const auto blind = pick_gather(picker_traces(gather, blind_windows(settings)), interval_s, settings);
    std::vector<search_window> guided_windows;
    for (const double x : gather.offsets_m) {
        // The prediction 2 ms off the truth, as a model that is nearly right gives it.
        const double predicted = later.t0_s + later.slowness * x + 0.002;
        guided_windows.push_back({predicted - 0.005, predicted + 0.005});
    }
    const auto guided = pick_gather(picker_traces(gather, guided_windows), interval_s,
                                    guided_settings(settings, 0.005));
    for (std::size_t k = 0; k < gather.offsets_m.size(); ++k) {
        const double truth = later.t0_s + later.slowness * gather.offsets_m[k];
        ASSERT_TRUE(blind[k]) << "trace " << k;
        ASSERT_TRUE(guided[k]) << "trace " << k;
        EXPECT_GT(std::fabs(blind[k]->t_s - truth), 0.01) << "trace " << k;
        EXPECT_NEAR(guided[k]->t_s, truth, 0.0015) << "trace " << k;
    }
}

// An emergent first break: a slow, weak dip of 4 ms at the onset, then the strong 100 Hz
// motion the detector and AIC respond to, in noise with and without a slow drift. The onset
// is the dip's start; without the move back to the first deflection it lands near the strong
// motion, 4 ms late.
TEST(FirstBreaks, EmergentOnsetIsPickedAtItsFirstDeflection) {
    constexpr double onset_s = 0.02;
    constexpr double dip_s = 0.004;
    struct emergent_case {
        double dip;         // the dip's depth, the strong motion peaking near 1
        double snr;         // of the strong motion to the noise's RMS
        double drift;       // amplitude of a 7 Hz drift in the noise
        double within_s;    // the pick lies this close to the dip's start
    };
    const emergent_case cases[] = {
        {0.05, 200.0, 0.0, 0.0005},
        {0.05, 200.0, 0.01, 0.0005},
        {0.1, 100.0, 0.01, 0.0005},
        {0.12, 100.0, 0.005, 0.0005},
    };
    picker_settings without = shallow_picker_settings();
    without.deflection_back_s = 0.0;
    for (const emergent_case& c : cases) {
        SCOPED_TRACE("dip " + std::to_string(c.dip) + " snr " + std::to_string(c.snr) +
                     " drift " + std::to_string(c.drift));
        for (const unsigned seed : {1u, 2u, 3u}) {
            std::mt19937 random(seed);
            std::normal_distribution<double> noise(0.0, 1.0 / c.snr);
            std::vector<float> trace(samples_count);
            for (int i = 0; i < samples_count; ++i) {
                const double t = start_s + i * interval_s;
                const double tau = t - onset_s;
                double value = noise(random) + c.drift * std::sin(2.0 * std::numbers::pi * 7.0 * t);
                if (tau >= 0.0 && tau < dip_s) value -= c.dip * std::sin(std::numbers::pi * tau / dip_s);
                value += wavelet(tau - dip_s);
                trace[static_cast<std::size_t>(i)] = static_cast<float>(value);
            }
            const search_window window = blind_window(start_s, samples_count * interval_s, without);
            const auto pick = pick_trace({trace, start_s, 0.0, window}, interval_s, shallow_picker_settings());
            const auto energy = pick_trace({trace, start_s, 0.0, window}, interval_s, without);
            ASSERT_TRUE(pick && energy) << "seed " << seed;
            EXPECT_NEAR(pick->t_s, onset_s, c.within_s) << "seed " << seed;
            EXPECT_GT(energy->t_s - onset_s, 0.002) << "seed " << seed;
        }
    }
}

// A hammer shot in the middle of a line over ground slower than sound (0.18 km/s): near the
// shot the sound of the blow (0.34 km/s, a short 300 Hz ring of a third of the ground's
// amplitude) reaches the geophones first. With the air wave blanked every trace, on both
// sides and at the shot, is picked at the ground's onset; without, the traces beyond the
// shot are picked on the sound.
TEST(FirstBreaks, BlanksTheAirWaveAheadOfSlowGround) {
    constexpr double ground_mps = 180.0;
    constexpr double air_mps = 340.0;
    std::mt19937 random(11);
    std::normal_distribution<double> noise(0.0, 1.0 / 300.0);
    std::vector<std::vector<float>> samples;
    std::vector<double> offsets;
    for (int k = -10; k <= 10; ++k) {
        const double x = 1.0 * k;
        std::vector<float> trace(samples_count);
        for (int i = 0; i < samples_count; ++i) {
            const double t = start_s + i * interval_s;
            const double air = t - std::fabs(x) / air_mps;
            double value = noise(random) + wavelet(t - std::fabs(x) / ground_mps);
            if (air >= 0.0) value += std::sin(2.0 * std::numbers::pi * 300.0 * air) * std::exp(-air / 0.003) / 3.0;
            trace[static_cast<std::size_t>(i)] = static_cast<float>(value);
        }
        samples.push_back(std::move(trace));
        offsets.push_back(x);
    }
    const picker_settings blanked = shallow_picker_settings();
    ASSERT_EQ(blanked.air_speed_mps, air_mps);
    // Without the blanking, nor the lining up of waveforms (which would line the sound up on
    // the stronger ground wave close behind it), the sound is taken.
    picker_settings heard = blanked;
    heard.air_speed_mps = 0.0;
    heard.align_neighbours = 0;
    const std::vector<picker_trace> traces = blind_traces(samples, offsets, blanked);
    const auto picks = pick_gather(traces, interval_s, blanked);
    const auto air_picks = pick_gather(traces, interval_s, heard);
    for (std::size_t k = 0; k < traces.size(); ++k) {
        SCOPED_TRACE("offset " + std::to_string(offsets[k]) + " m");
        ASSERT_TRUE(picks[k] && air_picks[k]);
        // Within a millisecond (where the ground follows the sound closely, the onset on the
        // ringing is taken up to that late).
        EXPECT_NEAR(picks[k]->t_s, std::fabs(offsets[k]) / ground_mps, 0.001);
        if (offsets[k] != 0.0) {
            EXPECT_NEAR(air_picks[k]->t_s, std::fabs(offsets[k]) / air_mps, 0.0005);
        }
    }
}

// Near a shot over very slow ground (0.15 km/s) the sound of the blow arrives milliseconds
// ahead of the ground and rings on, as strong as the first milliseconds of the ground's slow
// (30 Hz) first break. Without looking past the ringing, the passes over the gather draw some
// picks into it, milliseconds ahead of the ground; with it, every pick lies on the ground's
// first swing, from its start to where it has outgrown the sound.
TEST(FirstBreaks, PicksTheGroundPastTheRingingOfTheSound) {
    constexpr double ground_mps = 150.0;
    constexpr double air_mps = 340.0;
    std::vector<double> offsets;
    for (int k = 0; k <= 12; ++k) offsets.push_back(1.0 * k);
    const auto samples = noisy_traces(offsets, 1.0 / 300.0, 5, [&](double x, double t) {
        const double ground = t - x / ground_mps;
        const double air = t - x / air_mps;
        double value = 0.0;
        if (ground >= 0.0) value += std::sin(2.0 * std::numbers::pi * 30.0 * ground) * std::exp(-ground / 0.02);
        if (air >= 0.0 && x > 0.0) value += 0.3 * std::sin(2.0 * std::numbers::pi * 400.0 * air) * std::exp(-air / 0.02);
        return value;
    });
    const picker_settings past = shallow_picker_settings();
    ASSERT_GT(past.ring_factor, 0.0);
    picker_settings heard = past;
    heard.ring_factor = 0.0;
    const std::vector<picker_trace> traces = blind_traces(samples, offsets, past);
    const auto picks = pick_gather(traces, interval_s, past);
    const auto ringing = pick_gather(traces, interval_s, heard);
    int in_the_ringing = 0;
    for (std::size_t k = 0; k < traces.size(); ++k) {
        SCOPED_TRACE("offset " + std::to_string(offsets[k]) + " m");
        ASSERT_TRUE(picks[k] && ringing[k]);
        const double ground_s = offsets[k] / ground_mps;
        EXPECT_GE(picks[k]->t_s, ground_s - interval_s);
        EXPECT_LE(picks[k]->t_s, ground_s + 0.003);
        if (ringing[k]->t_s < ground_s - 0.001) ++in_the_ringing;
    }
    EXPECT_GE(in_the_ringing, 2);
}

// The trace nearest the shot, where the first arrivals bend (10, 8 then 0.5 ms/m): its onset
// 7.5 ms ahead of the line through the farther traces, and a stronger wave follows it there. It keeps its own
// pick; picked again near that line it would be taken on the later wave.
TEST(FirstBreaks, TheNearestTraceKeepsItsPickWhereTheNeighboursLineOvershoots) {
    auto onset_s = [](double x) { return x < 1.5 ? 0.010 : 0.018 + 0.0005 * (x - 2.0); };
    std::vector<double> offsets;
    for (int k = 1; k <= 12; ++k) offsets.push_back(1.0 * k);
    const auto samples = noisy_traces(offsets, 1.0 / 100.0, 17, [&](double x, double t) {
        double value = wavelet(t - onset_s(x));
        if (x < 1.5) value += 3.0 * wavelet(t - 0.0175);
        return value;
    });
    const picker_settings settings = shallow_picker_settings();
    ASSERT_GT(settings.nearest_apart_s, 0.0);
    ASSERT_LT(settings.nearest_apart_s, 0.007);
    picker_settings along = settings;
    along.nearest_apart_s = 0.0;
    const std::vector<picker_trace> traces = blind_traces(samples, offsets, settings);
    const auto picks = pick_gather(traces, interval_s, settings);
    const auto lined = pick_gather(traces, interval_s, along);
    for (std::size_t k = 0; k < traces.size(); ++k) {
        SCOPED_TRACE("offset " + std::to_string(offsets[k]) + " m");
        ASSERT_TRUE(picks[k] && lined[k]);
        EXPECT_NEAR(picks[k]->t_s, onset_s(offsets[k]), 0.001);
    }
    EXPECT_GT(lined[0]->t_s, onset_s(offsets[0]) + 0.005);
}

// Neighbouring waveforms lined up: onsets that jump by up to a millisecond from trace to trace
// (the ground's statics, which no smooth line follows) in noise that moves each trace's own
// pick about. Lining the first cycles up with the neighbours' takes out much of that scatter
// (the spread of pick minus onset about its median), at every noise level of the table. The
// step after it, which keeps picks near a layered Earth's curve and so takes statics out as
// well, is left off.
TEST(FirstBreaks, LiningUpNeighbouringWaveformsTakesOutScatter) {
    std::mt19937 random(21);
    std::uniform_real_distribution<double> statics(-0.001, 0.001);
    std::vector<double> onsets_s;
    for (int k = 0; k < 24; ++k) onsets_s.push_back(0.004 + (2.0 + 2.0 * k) / 1500.0 + statics(random));
    picker_settings lined = shallow_picker_settings();
    lined.curve_segments = 0;
    picker_settings alone = lined;
    ASSERT_GT(alone.align_neighbours, 0);
    alone.align_neighbours = 0;
    struct noise_case {
        double snr;
        double spread_at_most_s;  // the 90th percentile of |error - median error|, lined up
    };
    const noise_case cases[] = {{30.0, 0.0001}, {10.0, 0.0003}, {5.0, 0.005}};
    for (const noise_case& c : cases) {
        SCOPED_TRACE("signal-to-noise " + std::to_string(c.snr));
        std::normal_distribution<double> noise(0.0, 1.0 / c.snr);
        std::vector<std::vector<float>> samples;
        for (const double onset_s : onsets_s) {
            std::vector<float> trace(samples_count);
            for (int i = 0; i < samples_count; ++i) {
                const double t = start_s + i * interval_s;
                trace[static_cast<std::size_t>(i)] = static_cast<float>(noise(random) + wavelet(t - onset_s));
            }
            samples.push_back(std::move(trace));
        }
        std::vector<picker_trace> traces;
        for (std::size_t k = 0; k < samples.size(); ++k) {
            traces.push_back({samples[k], start_s, 2.0 + 2.0 * static_cast<double>(k),
                              blind_window(start_s, samples_count * interval_s, alone)});
        }
        auto spread = [&](const picker_settings& settings) {
            const auto picks = pick_gather(traces, interval_s, settings);
            std::vector<double> errors;
            for (std::size_t k = 0; k < picks.size(); ++k) {
                EXPECT_TRUE(picks[k]) << "trace " << k;
                if (picks[k]) errors.push_back(picks[k]->t_s - onsets_s[k]);
            }
            std::vector<double> sorted = errors;
            std::sort(sorted.begin(), sorted.end());
            const double median = sorted[sorted.size() / 2];
            for (double& e : errors) e = std::fabs(e - median);
            std::sort(errors.begin(), errors.end());
            return errors[errors.size() * 9 / 10];
        };
        const double lined_up = spread(lined);
        const double own = spread(alone);
        EXPECT_LE(lined_up, c.spread_at_most_s);
        EXPECT_LT(lined_up, 0.8 * own);
    }
}

// A two-layer Earth on both sides of a shot (the direct wave at 0.4 km/s, then the
// refraction at 1.5 km/s, 15 ms intercept) where a few geophones are badly planted: their
// first arrival is lost in the noise, and a strong burst follows it by 6-12 ms. The picks
// keep to the layered Earth's curve of first arrivals: every trace within 1.25 ms of its
// onset (the misled ones are held within half the curve's 1.3 ms step between traces of
// it), the misled ones said to be less certain; without the curve they are taken on the
// burst.
TEST(FirstBreaks, PicksKeepToALayeredEarthsCurveWhereATraceMisleads) {
    auto first_arrival_s = [](double x) { return std::min(std::fabs(x) / 400.0, 0.015 + std::fabs(x) / 1500.0); };
    const std::vector<int> misled = {-15, -9, 7, 12, 17};
    auto misled_at = [&](double x) {
        return std::find(misled.begin(), misled.end(), static_cast<int>(std::lround(x / 2.0))) != misled.end();
    };
    std::vector<double> offsets;
    for (int k = -20; k <= 20; ++k) {
        if (k != 0) offsets.push_back(2.0 * k);
    }
    const auto samples = noisy_traces(offsets, 1.0 / 100.0, 31, [&](double x, double t) {
        const bool weak = misled_at(x);
        const double onset_s = first_arrival_s(x);
        const int k = static_cast<int>(std::lround(x / 2.0));
        double value = (weak ? 0.01 : 1.0) * wavelet(t - onset_s);
        if (weak) value += 3.0 * wavelet(t - onset_s - 0.006 - 0.0005 * std::abs(k % 13));
        return value;
    });
    const picker_settings settings = shallow_picker_settings();
    ASSERT_GT(settings.curve_segments, 0);
    picker_settings without = settings;
    without.curve_segments = 0;
    const std::vector<picker_trace> traces = blind_traces(samples, offsets, settings);
    const auto picks = pick_gather(traces, interval_s, settings);
    const auto own = pick_gather(traces, interval_s, without);
    int taken_on_the_burst = 0;
    for (std::size_t k = 0; k < traces.size(); ++k) {
        SCOPED_TRACE("offset " + std::to_string(offsets[k]) + " m");
        ASSERT_TRUE(picks[k] && own[k]);
        const double truth = first_arrival_s(offsets[k]);
        EXPECT_NEAR(picks[k]->t_s, truth, 0.00125);
        const bool weak = misled_at(offsets[k]);
        if (weak) {
            taken_on_the_burst += own[k]->t_s - truth > 0.004;
            EXPECT_GE(picks[k]->uncertainty_s, 0.002);
        }
    }
    EXPECT_GE(taken_on_the_burst, 3);
}

TEST(FirstBreaks, GivesNothingWhereThereIsNoOnset) {
    const picker_settings settings = shallow_picker_settings();
    const std::vector<float> dead(samples_count, 0.0f);
    EXPECT_FALSE(pick_trace({dead, start_s, 0.0, {0.0, 0.3}}, interval_s, settings));
    const synthetic_gather gather = make_gather(refraction, 100.0, 4);
    // A window beyond the trace's end, and one before its start.
    EXPECT_FALSE(pick_trace({gather.traces[0], start_s, 0.0, {1.0, 2.0}}, interval_s, settings));
    EXPECT_FALSE(pick_trace({gather.traces[0], start_s, 0.0, {-1.0, -0.5}}, interval_s, settings));
    // Stationary noise only: what reaches the least ratio by chance is marked as doubtful.
    const synthetic_gather noise = make_gather({}, 1.0, 5);
    for (const auto& trace : noise.traces) {
        const auto pick = pick_trace({trace, start_s, 0.0, {0.0, 0.3}}, interval_s, settings);
        if (pick) {
            EXPECT_GE(pick->uncertainty_s, 0.5 * settings.max_uncertainty_s);
        }
    }
    // A sample that is not a number counts as silence, not as an onset.
    std::vector<float> spoiled = gather.traces[3];
    spoiled[500] = NAN;
    const auto clean = pick_trace({gather.traces[3], start_s, 0.0, {-0.002, 0.2}}, interval_s, settings);
    const auto with_nan = pick_trace({spoiled, start_s, 0.0, {-0.002, 0.2}}, interval_s, settings);
    ASSERT_TRUE(clean && with_nan);
    EXPECT_NEAR(with_nan->t_s, clean->t_s, 0.0005);
}

}  // namespace
}  // namespace raykite
