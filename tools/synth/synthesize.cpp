#include "tools/synth/synthesize.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "tools/synth/arrivals.h"
#include "tools/synth/normal_noise.h"

namespace raykite::synth {
namespace {

// The Ricker wavelet of peak frequency f (Hz) at lag tau (s): (1 - 2a) exp(-a) with
// a = (pi f tau)^2; it has fallen below 1e-5 beyond 1.5 periods.
double ricker(double f, double tau) {
    const double a = std::numbers::pi * f * tau * (std::numbers::pi * f * tau);
    return (1.0 - 2.0 * a) * std::exp(-a);
}

}  // namespace

synthetic_data synthesize(const layer_model& model, const panel_geometry& geometry,
                          const panel_settings& settings) {
    const auto ntr = static_cast<std::size_t>(settings.traces);
    const auto ns = static_cast<std::size_t>(settings.samples);
    const double dt = settings.interval_us * 1e-6;

    std::vector<float> offsets(ntr);
    for (std::size_t k = 0; k < ntr; ++k) {
        offsets[k] = geometry.first_offset_km + static_cast<float>(k) * geometry.spacing_km;
    }
    const std::vector<std::vector<arrival>> arrivals =
        arrivals_at(model, geometry.source_depth_km, geometry.receiver_depth_km, offsets);

    synthetic_data data;
    data.amp.resize(ntr * ns);
    normal_noise noise(settings.seed);
    const double reach = 1.5 / settings.frequency_hz;
    for (std::size_t k = 0; k < ntr; ++k) {
        const double scale = 1.0 / (1.0 + std::fabs(offsets[k]) / settings.falloff_km);
        for (std::size_t i = 0; i < ns; ++i) {
            const double time = geometry.first_time_s + static_cast<double>(i) * dt;
            double value = settings.noise * noise.next();
            for (const arrival& a : arrivals[k]) {
                const double tau = time - a.t;
                if (std::fabs(tau) < reach) value += scale * ricker(settings.frequency_hz, tau);
            }
            data.amp[k * ns + i] = static_cast<float>(value);
        }
    }

    // Picks of the first arrival, from their own generator so that they do not change
    // when the panel's size does.
    normal_noise pick_noise(settings.seed + 1);
    for (std::size_t k = 0; k < ntr; k += static_cast<std::size_t>(settings.pick_every)) {
        if (arrivals[k].empty()) continue;
        const auto first =
            std::min_element(arrivals[k].begin(), arrivals[k].end(),
                             [](const arrival& a, const arrival& b) { return a.t < b.t; });
        const double error = settings.pick_error_s * pick_noise.next();
        data.picks.push_back({offsets[k], static_cast<float>(first->t + error)});
    }
    return data;
}

}  // namespace raykite::synth
