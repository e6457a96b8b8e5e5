// Cost of one refresh sweep (the program's settings: 0 to 40 s/km in steps of 0.0001) for
// three models, and of one gradient_leg call on its own.
//
// The number of gradient_leg evaluations per sweep is counted once, outside the timed loop,
// by the engine's counting sweep (the same loop as sweep_rays); its point count is checked
// against sweep_rays' own, so the count belongs to the sweep that is timed. Counters: legs
// (evaluations per sweep), rays (rays that visited at least one layer), points, and per_leg,
// the sweep time divided by its evaluations.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "bench/reference_models.h"
#include "engine/gradient_leg.h"
#include "engine/prepare_sweep.h"
#include "engine/sweep_rays.h"
#include "model/layer_model.h"

namespace raykite {
namespace {

using reference_models::one_gradient_layer;
using reference_models::reflector_stack;
using reference_models::sil_crust;

void sweep(benchmark::State& state, const layer_model& model) {
    layer_flags irefl{};
    set_reflector_flags(model, irefl);
    layer_flags npass;
    npass.fill(1);
    std::vector<int> ila(max_ray_points);
    std::vector<float> p(max_ray_points), x(max_ray_points), t(max_ray_points);
    int npts = 0;

    const sweep_count census =
        sweep_rays_counted(model.nl, model.vt, model.vb, model.dz, sweep_pmin, sweep_pmax, sweep_dp,
                           irefl, npass, ila, p, x, t);
    sweep_rays(model.nl, model.vt, model.vb, model.dz, sweep_pmin, sweep_pmax, sweep_dp, irefl,
               npass, npts, ila, p, x, t);
    if (census.npts != npts) {
        state.SkipWithError("the counting replay does not match the sweep");
        return;
    }

    for (auto _ : state) {
        sweep_rays(model.nl, model.vt, model.vb, model.dz, sweep_pmin, sweep_pmax, sweep_dp, irefl,
                   npass, npts, ila, p, x, t);
        benchmark::DoNotOptimize(npts);
        benchmark::ClobberMemory();
    }
    const auto legs = static_cast<double>(census.legs);
    state.counters["legs"] = legs;
    state.counters["rays"] = static_cast<double>(census.rays);
    state.counters["points"] = npts;
    state.counters["per_leg"] = benchmark::Counter(
        legs, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// One call at a time over the ray parameters that enter the first SIL layer, a mix of
// crossing and turning rays.
void gradient_leg_alone(benchmark::State& state) {
    std::vector<float> rays;
    for (float pr = 0.0f; pr < 0.28f; pr = pr + 0.0001f) rays.push_back(pr);
    float t = 0.0f, x = 0.0f;
    int leg_case = 0;
    for (auto _ : state) {
        for (const float pr : rays) {
            gradient_leg(pr, 3.53f, 4.47f, 1.0f, t, x, leg_case);
            benchmark::DoNotOptimize(t);
            benchmark::DoNotOptimize(x);
        }
    }
    state.counters["per_leg"] = benchmark::Counter(
        static_cast<double>(rays.size()),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK_CAPTURE(sweep, one_gradient_layer, one_gradient_layer())->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(sweep, sil_crust_9_layers, sil_crust())->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(sweep, reflector_stack_24_layers, reflector_stack())
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(gradient_leg_alone)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace raykite

BENCHMARK_MAIN();
