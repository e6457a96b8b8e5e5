// Automatic first-break picking of whole recorded gathers, reading excluded: the OBS gather
// (176 traces of 2,001 samples, crustal settings) and a hammer shot (60 traces of 4,096
// samples, shallow settings), each with its passes along the neighbours.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <vector>

#include "gather/seg2_file.h"
#include "gather/station_geometry.h"
#include "picking/first_breaks.h"
#include "gather/read_gather.h"

namespace {

using namespace raykite;

// Picks first breaks on two recorded gathers and times the picking alone. Each benchmark hands a
// file and its settings to pick_whole_gather, which loads the samples and builds the picker's
// traces before the timed loop, then runs pick_gather over the same traces in every iteration.
// Entry k of samples, start_s and offset_m belongs to the same trace, so the three must grow
// together.
struct loaded_gather {
    std::vector<std::vector<float>> samples;
    std::vector<double> start_s, offset_m;
    double interval_s = 0.0;
};

loaded_gather load(const std::string& path) {
    const gather_file gather(path, false);
    loaded_gather loaded;
    // Microseconds to seconds: 4000 becomes 0.004.
    loaded.interval_s = gather.layout().interval_us * 1e-6;
    for (const gather_trace& trace : gather.layout().traces) {
        // Declared inside the loop because its buffer is moved into loaded at the end of each
        // pass.
        std::vector<float> samples;
        gather.read_samples(trace.index, samples);
        loaded.samples.push_back(std::move(samples));
        loaded.start_s.push_back(trace.delay_s);
        loaded.offset_m.push_back(trace.offset_m);
    }
    return loaded;
}

void pick_whole_gather(benchmark::State& state, const std::string& file, picker_settings settings) {
    const std::string path = std::string(RAYKITE_SHARED_DATA) + "/" + file;
    // A missing file marks this benchmark as skipped with an error, and the other one still runs.
    if (!std::filesystem::exists(path)) {
        state.SkipWithError(("shared data not found: " + path).c_str());
        return;
    }
    const loaded_gather gather = load(path);
    std::vector<picker_trace> traces;
    for (std::size_t k = 0; k < gather.samples.size(); ++k) {
        // Sample count times interval, so 2,001 samples at 0.004 s give 8.004 s, one interval more
        // than from first to last sample.
        const double duration = gather.samples[k].size() * gather.interval_s;
        traces.push_back({gather.samples[k], gather.start_s[k], gather.offset_m[k],
                          blind_window(gather.start_s[k], duration, settings)});
    }
    std::size_t picked = 0;
    for (auto _ : state) {
        const auto picks = pick_gather(traces, gather.interval_s, settings);
        // Reset in each iteration, so the counter reports one pass and not the sum over all
        // iterations.
        picked = 0;
        for (const auto& pick : picks) picked += pick.has_value();
        benchmark::DoNotOptimize(picked);
    }
    state.counters["traces"] = static_cast<double>(traces.size());
    state.counters["samples"] = static_cast<double>(gather.samples.front().size());
    state.counters["picked"] = static_cast<double>(picked);
}

void obs_gather(benchmark::State& state) {
    pick_whole_gather(state, "hikurangi_obs_gather.segy", crustal_picker_settings());
}

void hammer_shot(benchmark::State& state) {
    pick_whole_gather(state, "shallow_seg2/Rec_00016.seg2", shallow_picker_settings());
}

BENCHMARK(obs_gather)->Unit(benchmark::kMillisecond);
BENCHMARK(hammer_shot)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
