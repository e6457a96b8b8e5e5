// Joint fits of a survey: 8 gathers of 225 first-arrival picks each (1,800 picks, 1 to 200 km)
// over the six-layer crustal model, each gather with a static of its own and 50 ms of noise,
// every pick coded by the branch it was timed on (a phase map, as a user who has labelled the
// phases gives it); from a start 3 % off in velocity and 10 % in thickness. The shared model
// with 8 time terms, and the gathers' own models with the smoothness term between neighbours.
#include <benchmark/benchmark.h>

#include <map>
#include <random>
#include <vector>

#include "bench/reference_models.h"
#include "survey/joint_fit.h"

namespace raykite {
namespace {

misfit_options first_arrivals() {
    misfit_options o;
    o.first_arrivals = true;
    return o;
}

struct coded_survey {
    std::vector<survey_gather> gathers;
    misfit_options options;  // code k -> the branch the picks of code k were timed on
};

layer_model perturbed(layer_model m) {
    for (int i = 1; i <= m.nl; ++i) {
        m.vt[i] *= 1.03f;
        m.vb[i] *= 1.03f;
        m.dz[i] *= 1.1f;
    }
    return m;
}

coded_survey crustal_survey() {
    const layer_model truth = reference_models::crustal_shot_start();
    std::vector<table_pick> offsets;
    for (int k = 0; k < 225; ++k) offsets.push_back({1.0 + k * (199.0 / 224.0), 0.0, 0.05, 1});
    const misfit_result times = misfit_of_model(truth, {0.0, 0.0}, offsets, first_arrivals());
    coded_survey survey;
    std::map<branch_id, int> code_of;
    for (const pick_residual& r : times.residuals) {
        const auto found = code_of.try_emplace(*r.branch, static_cast<int>(code_of.size()) + 1);
        if (found.second) survey.options.phase_map[found.first->second] = {*r.branch};
    }
    std::mt19937 random(25);
    std::normal_distribution<double> noise(0.0, 0.05);
    for (int g = 0; g < 8; ++g) {
        survey_gather gather;
        gather.name = "shot-" + std::to_string(g + 1);
        gather.position_km = 25.0 * g;
        gather.model = perturbed(truth);
        const double static_s = 0.04 * ((g % 3) - 1);
        for (std::size_t k = 0; k < offsets.size(); ++k) {
            table_pick p = offsets[k];
            p.t_s = times.residuals[k].computed_s + static_s + noise(random);
            p.code = code_of.at(*times.residuals[k].branch);
            gather.picks.push_back(p);
        }
        survey.gathers.push_back(gather);
    }
    return survey;
}

void report_counters(benchmark::State& state, const joint_report& report) {
    state.counters["picks"] = static_cast<double>(report.picks);
    state.counters["unknowns"] = report.parameter_count;
    state.counters["evaluations"] = report.evaluations;
    state.counters["chi2_per_pick"] = report.chi2_after / static_cast<double>(report.matched_after);
    state.counters["chi2_per_pick_start"] = report.chi2_before / static_cast<double>(report.matched_before);
    state.counters["rounds"] = report.rounds;
    state.counters["steps"] = report.iterations;
}

void BM_SharedModelWithTimeTerms(benchmark::State& state) {
    const coded_survey survey = crustal_survey();
    joint_request request;
    request.kind = joint_kind::shared;
    request.time_terms = true;
    request.parameters.layers = {1, 2, 3, 4, 5, 6};
    joint_report report;
    for (auto _ : state) {
        report = fit_jointly(survey.gathers, survey.options, request);
        benchmark::ClobberMemory();  // DoNotOptimize on a double has come back altered
    }
    report_counters(state, report);
}
BENCHMARK(BM_SharedModelWithTimeTerms)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_NeighbouringModelsWithSmoothness(benchmark::State& state) {
    const coded_survey survey = crustal_survey();
    joint_request request;
    request.kind = joint_kind::neighbours;
    request.smoothness = 1.0;
    request.parameters.layers = {1, 2, 3, 4, 5, 6};
    joint_report report;
    for (auto _ : state) {
        report = fit_jointly(survey.gathers, survey.options, request);
        benchmark::ClobberMemory();  // DoNotOptimize on a double has come back altered
    }
    report_counters(state, report);
}
BENCHMARK(BM_NeighbouringModelsWithSmoothness)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace raykite

BENCHMARK_MAIN();
