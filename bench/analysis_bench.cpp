// The travel-time analysis beside the program's sweep of the same models: the refresh's sweep
// (with its model preparation), the complete branches of the analysis, and the misfit of
// 2,000 picks with the branches computed afresh (what a fit pays per model).
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "analysis/branches.h"
#include "analysis/misfit.h"
#include "bench/reference_models.h"
#include "engine/prepare_sweep.h"
#include "engine/sweep_rays.h"

namespace {

using namespace raykite;

struct bench_model {
    layer_model layers;
    double max_offset_km;  // the offsets of the branches and the picks
};

bench_model model_for(int which) {
    if (which == 0) return {reference_models::reflector_stack(), 100.0};
    return {reference_models::sil_crust(), 300.0};
}

const char* label_of(int which) { return which == 0 ? "24 layers" : "SIL"; }

void BM_program_sweep(benchmark::State& bench) {
    layer_model model = model_for(static_cast<int>(bench.range(0))).layers;
    std::vector<int> ila(max_ray_points);
    std::vector<float> p(max_ray_points), x(max_ray_points), t(max_ray_points);
    layer_flags irefl{};
    int npts = 0;
    for (auto _ : bench) {
        sweep_for_refresh(model, model.nl, 0.0f, 0.0f, irefl, npts, ila, p, x, t);
        benchmark::DoNotOptimize(npts);
    }
    bench.SetLabel(label_of(static_cast<int>(bench.range(0))));
    bench.counters["points"] = npts;
}
BENCHMARK(BM_program_sweep)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_complete_branches(benchmark::State& bench) {
    const bench_model m = model_for(static_cast<int>(bench.range(0)));
    const analysis_model model = prepare_analysis_model(m.layers, {});
    std::size_t points = 0;
    for (auto _ : bench) {
        const std::vector<branch> branches = complete_branches(model, {0.0, m.max_offset_km});
        points = 0;
        for (const branch& b : branches) points += b.points.size();
        benchmark::DoNotOptimize(points);
    }
    bench.SetLabel(label_of(static_cast<int>(bench.range(0))));
    bench.counters["points"] = static_cast<double>(points);
}
BENCHMARK(BM_complete_branches)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// 2,000 first-arrival picks of the model, evenly over its offsets, with 20 ms of noise.
std::vector<table_pick> picks_of(const bench_model& m) {
    const analysis_model model = prepare_analysis_model(m.layers, {});
    const std::vector<branch> branches = complete_branches(model, {0.0, m.max_offset_km});
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0.0, 0.02);
    std::vector<table_pick> picks;
    for (int k = 0; k < 2000; ++k) {
        const double x = m.max_offset_km * (k + 0.5) / 2000.0;
        const auto first = first_arrival_at(branches, x);
        picks.push_back({x, (first ? first->at.t_s : 0.0) + noise(random), 0.02, 1});
    }
    return picks;
}

void BM_misfit_of_2000_picks(benchmark::State& bench) {
    const bench_model m = model_for(static_cast<int>(bench.range(0)));
    const std::vector<table_pick> picks = picks_of(m);
    const bool first_arrivals = bench.range(1) == 1;
    misfit_result r;
    for (auto _ : bench) {
        r = misfit_of_model(m.layers, {}, picks, {{}, first_arrivals});
        // Kept by address: this benchmark library's DoNotOptimize of a double in place
        // garbles it.
        benchmark::DoNotOptimize(r.residuals.data());
    }
    bench.SetLabel(std::string(label_of(static_cast<int>(bench.range(0)))) +
                   (first_arrivals ? ", first arrivals" : ", nearest branch"));
    bench.counters["matched"] = static_cast<double>(r.matched);
    bench.counters["mean_ms"] = r.overall.mean_s * 1000.0;
    bench.counters["rms_ms"] = r.overall.rms_s * 1000.0;
}
BENCHMARK(BM_misfit_of_2000_picks)
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
