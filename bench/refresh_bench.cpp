// One refresh of the program for the deepest model it holds (the 24-layer reflector stack of
// the sweep benchmark), with a full-size trace panel. Measured apart: the sweep
// with its model preparation, the gathering of the points into curves, and a whole refresh
// drawn on PGPLOT's null device and into PNG files.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>

#include "bench/reference_models.h"
#include "driver/pgplot_canvas.h"
#include "driver/refresh.h"
#include "driver/run_state.h"
#include "engine/prepare_sweep.h"

namespace {

std::unique_ptr<raykite::run_state> deep_model_state() {
    auto state = std::make_unique<raykite::run_state>();
    state->model = raykite::reference_models::reflector_stack();
    state->session.current_layer = state->model.nl;
    state->view.xmin = 0.0f;
    state->view.xmax = 100.0f;
    state->view.tmin = -1.0f;
    state->view.tmax = 10.0f;
    state->view.slowness = 0.125f;
    state->session.traces_wanted = true;
    state->panel.ntr = raykite::max_traces;
    state->panel.ns = raykite::max_samples;
    state->panel.dt = 0.004f;
    state->view.clip = 1.0f;
    state->view.gray_transform = {-0.01f, 0.02f, 0.0f, -0.004f, -0.0025f, 0.004f};
    return state;
}

void BM_sweep_with_preparation(benchmark::State& bench) {
    auto state = deep_model_state();
    raykite::ray_points& rays = state->rays;
    for (auto _ : bench) {
        raykite::sweep_for_refresh(state->model, state->session.current_layer, 0.0f, 0.0f,
                                   state->rays.irefl, rays.npts, rays.ila, rays.p, rays.x, rays.t);
        benchmark::DoNotOptimize(rays.npts);
    }
    bench.counters["points"] = rays.npts;
}
BENCHMARK(BM_sweep_with_preparation)->Unit(benchmark::kMillisecond);

void BM_gather(benchmark::State& bench) {
    auto state = deep_model_state();
    raykite::ray_points& rays = state->rays;
    raykite::sweep_for_refresh(state->model, state->session.current_layer, 0.0f, 0.0f,
                               state->rays.irefl, rays.npts, rays.ila, rays.p, rays.x, rays.t);
    for (auto _ : bench) {
        raykite::gather_branches(rays, state->session.current_layer, state->view.slowness);
        benchmark::DoNotOptimize(rays.xa2.data());
    }
    bench.counters["points"] = rays.npts;
}
BENCHMARK(BM_gather)->Unit(benchmark::kMillisecond);

// A whole refresh drawn on `device`; PGPLOT_DEV is set before the device opens.
void refresh_on(benchmark::State& bench, const std::string& device) {
    auto state = deep_model_state();
    ::setenv("PGPLOT_DEV", device.c_str(), 1);
    raykite::pgplot_canvas plot;
    plot.pgbegin(0, " ", 1, 1);
    plot.pgpaper(10.75f, 0.75f);
    plot.pgask(false);
    for (auto _ : bench) raykite::refresh_step(*state, plot);
    plot.pgend();
}

void BM_refresh_null(benchmark::State& bench) { refresh_on(bench, "/null"); }
BENCHMARK(BM_refresh_null)->Unit(benchmark::kMillisecond);

void BM_refresh_png(benchmark::State& bench) {
    const auto dir = std::filesystem::temp_directory_path() / "raykite-bench-png";
    std::filesystem::create_directories(dir);
    refresh_on(bench, (dir / "refresh.png").string() + "/png");
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_refresh_png)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
