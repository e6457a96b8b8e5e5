// Fits of the crustal starting model to the 323 real crustal picks: one layer, and three
// layers together (the shot 0.86 km below the datum, nearest-branch matching).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <vector>

#include "bench/reference_models.h"
#include "fit/fit_layers.h"
#include "picks/pick_table.h"

namespace raykite {
namespace {

const char* const picks_path = RAYKITE_SHARED_DATA "/crustal_shot_picks.txt";

void fit_crust(benchmark::State& state, std::vector<int> layers) {
    if (!std::filesystem::exists(picks_path)) {
        state.SkipWithError("the shared crustal picks are absent");
        return;
    }
    const std::vector<table_pick> picks =
        read_pick_table(picks_path, default_pick_uncertainty_s).picks;
    const layer_model start = reference_models::crustal_shot_start();
    fit_request request;
    request.layers = layers;
    double rms = 0.0;
    int evaluations = 0;
    for (auto _ : state) {
        const fit_report report = fit_layers(start, {0.86, 0.0}, picks, {}, request);
        rms = report.after.overall.rms_s;
        evaluations = report.evaluations;
        benchmark::DoNotOptimize(report.model);
    }
    state.counters["rms_s"] = rms;
    state.counters["evaluations"] = evaluations;
}

void BM_FitOneLayer(benchmark::State& state) {
    fit_crust(state, {static_cast<int>(state.range(0))});
}
BENCHMARK(BM_FitOneLayer)->DenseRange(1, 6)->Unit(benchmark::kMillisecond);

void BM_FitThreeLayers(benchmark::State& state) { fit_crust(state, {3, 4, 5}); }
BENCHMARK(BM_FitThreeLayers)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace raykite

BENCHMARK_MAIN();
