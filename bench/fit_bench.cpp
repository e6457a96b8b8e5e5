// Fits of the crustal starting model to the 323 real crustal picks (the shot 0.86 km below
// the datum, nearest-branch matching): each layer alone, three layers together, and all six
// jointly; every fit with the exact derivatives and, beside it in the same run, with central
// differences (those without restarts: each restart of a fit that cannot converge on
// differences costs as much again). "evaluations" counts the sets of residuals computed,
// those of the differences included.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <vector>

#include "bench/reference_models.h"
#include "fit/fit_layers.h"
#include "picks/pick_table.h"

namespace raykite {
namespace {

const char* const picks_path = RAYKITE_SHARED_DATA "/crustal_shot_picks.txt";

void fit_crust(benchmark::State& state, std::vector<int> layers, bool finite_differences) {
    if (!std::filesystem::exists(picks_path)) {
        state.SkipWithError("the shared crustal picks are absent");
        return;
    }
    const std::vector<table_pick> picks =
        read_pick_table(picks_path, default_pick_uncertainty_s).picks;
    const layer_model start = reference_models::crustal_shot_start();
    fit_request request;
    request.layers = layers;
    request.all_layers = layers.empty();
    request.finite_differences = finite_differences;
    if (finite_differences) request.restarts = 0;
    double chi2 = 0.0;
    int evaluations = 0;
    for (auto _ : state) {
        const fit_report report = fit_layers(start, {0.86, 0.0}, picks, {}, request);
        chi2 = report.chi2_after;
        evaluations = report.evaluations;
        benchmark::DoNotOptimize(report.model);
    }
    state.counters["chi2"] = chi2;
    state.counters["evaluations"] = evaluations;
}

void BM_FitOneLayer(benchmark::State& state) {
    fit_crust(state, {static_cast<int>(state.range(0))}, false);
}
BENCHMARK(BM_FitOneLayer)->DenseRange(1, 6)->Unit(benchmark::kMillisecond);

void BM_FitOneLayerFiniteDifferences(benchmark::State& state) {
    fit_crust(state, {static_cast<int>(state.range(0))}, true);
}
BENCHMARK(BM_FitOneLayerFiniteDifferences)->DenseRange(1, 6)->Unit(benchmark::kMillisecond);

void BM_FitThreeLayers(benchmark::State& state) { fit_crust(state, {3, 4, 5}, false); }
BENCHMARK(BM_FitThreeLayers)->Unit(benchmark::kMillisecond);

void BM_FitThreeLayersFiniteDifferences(benchmark::State& state) {
    fit_crust(state, {3, 4, 5}, true);
}
BENCHMARK(BM_FitThreeLayersFiniteDifferences)->Unit(benchmark::kMillisecond);

void BM_FitAllSixLayers(benchmark::State& state) { fit_crust(state, {}, false); }
BENCHMARK(BM_FitAllSixLayers)->Unit(benchmark::kMillisecond);

void BM_FitAllSixLayersFiniteDifferences(benchmark::State& state) { fit_crust(state, {}, true); }
BENCHMARK(BM_FitAllSixLayersFiniteDifferences)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace raykite

BENCHMARK_MAIN();
