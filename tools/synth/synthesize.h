// A synthetic trace panel and picks of a layered model: a Ricker wavelet on every trace at
// every arrival of every branch raykite draws, its amplitude falling with offset, plus
// Gaussian noise; and first-arrival picks with small Gaussian errors.
#pragma once

#include <cstdint>
#include <vector>

#include "model/layer_model.h"

namespace raykite::synth {

struct panel_settings {
    int traces = 120;
    int samples = 500;
    int interval_us = 10000;     // sample interval, microseconds
    double frequency_hz = 10.0;  // peak frequency of the Ricker wavelet
    double falloff_km = 2.0;     // amplitude 1/(1 + offset/falloff_km)
    double noise = 0.05;         // standard deviation of the noise
    std::uint32_t seed = 1;
    int pick_every = 2;          // one pick on every so many traces
    double pick_error_s = 0.01;  // standard deviation of the pick times
};

// Where the traces lie, as raykite.config gives it.
struct panel_geometry {
    float first_offset_km = 0.0f;
    float spacing_km = 0.1f;
    float first_time_s = 0.0f;
    float source_depth_km = 0.0f;
    float receiver_depth_km = 0.0f;
};

struct pick {
    float x = 0.0f;  // km
    float t = 0.0f;  // s
};

struct synthetic_data {
    std::vector<float> amp;  // trace k (from 0), sample i (from 0) at k * samples + i
    std::vector<pick> picks;
};

synthetic_data synthesize(const layer_model& model, const panel_geometry& geometry,
                          const panel_settings& settings);

}  // namespace raykite::synth
