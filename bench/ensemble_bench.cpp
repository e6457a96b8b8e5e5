// The ensemble's costs on the real crustal shot (323 picks, the published 6-layer starting
// model, the shot 0.86 km below the datum, the phase codes of the crustal fit): one model's
// chi2 (arrivals solved at the picks, matching and residuals) on one core and on every core,
// an ensemble of a million models (16 chains, and a chain per core), and the complete
// branches of the SIL crust that the Python module's call is set against
// (bench/python_overhead.py).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <thread>
#include <vector>

#include "analysis/branches.h"
#include "bench/reference_models.h"
#include "ensemble/ensemble_sampler.h"
#include "ensemble/random_stream.h"
#include "picks/pick_table.h"

namespace raykite {
namespace {

const char* const picks_path = RAYKITE_SHARED_DATA "/crustal_shot_picks.txt";
constexpr shot_geometry crustal_shot{0.86, 0.0};

misfit_options crustal_phases() {
    misfit_options options;
    for (const char* mapping : reference_models::crustal_shot_phases)
        add_phase_mapping(mapping, options.phase_map);
    return options;
}

// Models as a chain meets them: the start with every value moved by up to 2 %.
std::vector<layer_model> perturbed_models(std::size_t count) {
    const layer_model start = reference_models::crustal_shot_start();
    random_stream random(2024, 0);
    std::vector<layer_model> models;
    for (std::size_t k = 0; k < count; ++k) {
        layer_model m = start;
        for (int i = 1; i <= m.nl; ++i) {
            m.vt[i] = float(m.vt[i] * (1.0 + 0.02 * (random.uniform() - 0.5)));
            m.vb[i] = float(m.vb[i] * (1.0 + 0.02 * (random.uniform() - 0.5)));
            m.dz[i] = float(m.dz[i] * (1.0 + 0.02 * (random.uniform() - 0.5)));
        }
        models.push_back(m);
    }
    return models;
}

void BM_CrustalModelChi2(benchmark::State& state) {
    if (!std::filesystem::exists(picks_path)) {
        state.SkipWithError("the shared crustal picks are absent");
        return;
    }
    const std::vector<table_pick> picks = read_pick_table(picks_path, default_pick_uncertainty_s).picks;
    const std::vector<layer_model> models = perturbed_models(64);
    const misfit_options options = crustal_phases();
    std::size_t k = std::size_t(state.thread_index()) * 7;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ensemble_chi2(models[k % models.size()], crustal_shot, picks, options, 100.0));
        ++k;
    }
    state.SetItemsProcessed(state.iterations());
}
// Models per second: per thread, and of all threads together (real time).
BENCHMARK(BM_CrustalModelChi2)->Unit(benchmark::kMicrosecond)->UseRealTime()->ThreadRange(1, 16)->ThreadPerCpu();

void BM_CrustalEnsembleMillion(benchmark::State& state) {
    if (!std::filesystem::exists(picks_path)) {
        state.SkipWithError("the shared crustal picks are absent");
        return;
    }
    const std::vector<table_pick> picks = read_pick_table(picks_path, default_pick_uncertainty_s).picks;
    ensemble_request request;
    request.parameters.layers = {1, 2, 3, 4, 5, 6};
    // 0: a chain per core, so that no core waits alone for a last chain.
    request.chains = state.range(0) > 0 ? int(state.range(0)) : int(std::max(1u, std::thread::hardware_concurrency()));
    request.evaluations = 1'000'000;
    request.seed = 1;
    double rhat = 0.0, acceptance = 0.0;
    for (auto _ : state) {
        const ensemble_result result = run_ensemble(reference_models::crustal_shot_start(), crustal_shot,
                                                    picks, crustal_phases(), request);
        acceptance = result.acceptance;
        rhat = 0.0;
        for (const parameter_summary& s : result.summaries) rhat = std::max(rhat, s.rhat);
    }
    state.SetItemsProcessed(state.iterations() * 1'000'000);
    state.counters["acceptance"] = acceptance;
    state.counters["max_rhat"] = rhat;
    state.counters["threads"] = double(std::min<unsigned>(std::thread::hardware_concurrency(), unsigned(request.chains)));
    state.counters["chains"] = double(request.chains);
}
BENCHMARK(BM_CrustalEnsembleMillion)->Arg(16)->Arg(0)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

void BM_SilCompleteBranches(benchmark::State& state) {
    const analysis_model sil = prepare_analysis_model(reference_models::sil_crust(), {});
    for (auto _ : state) benchmark::DoNotOptimize(complete_branches(sil, {0.0, 100.0}));
}
BENCHMARK(BM_SilCompleteBranches)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace raykite

BENCHMARK_MAIN();
