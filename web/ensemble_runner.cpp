/*
 * Runs an ensemble's work as a job: the job's stop flag goes in as the sampler's control, and the
 * sampler's progress comes back out as JSON.
 */
#include "web/ensemble_runner.h"

#include <cmath>

namespace raykite::web {
namespace {

nlohmann::json number_or_null(double value) {
    return std::isfinite(value) ? nlohmann::json(value) : nlohmann::json(nullptr);
}

}  // namespace

std::optional<long> ensemble_runner::start(ensemble_work work, double progress_interval_s) {
    return jobs_.start([work = std::move(work), progress_interval_s](const job_controls& job) {
        ensemble_controls controls;
        controls.stop = job.stop;
        controls.progress_interval_s = progress_interval_s;
        // `job` is held by reference, so this function must not be called after the work has
        // returned.
        controls.progress = [&job](const ensemble_progress& p) {
            job.progress({{"evaluated", p.evaluated},
                          {"planned", p.planned},
                          {"acceptance", number_or_null(p.acceptance)},
                          {"max_rhat", number_or_null(p.max_rhat)}});
        };
        return work(controls);
    });
}

}  // namespace raykite::web
