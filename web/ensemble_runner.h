// The ensembles raykite-web samples for the page, one at a time as jobs of their own
// (web/job_runner), as the fits are run: the page follows the progress (models, acceptance,
// largest R-hat) through its event stream and may stop the chains, which keeps what they
// sampled. An ensemble asked for while one runs is refused, not queued.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>

#include "ensemble/ensemble_sampler.h"
#include "web/job_runner.h"

namespace raykite::web {

class ensemble_runner {
  public:
    // Samples with the controls given (their stop flag and progress calls are the runner's)
    // and returns the report to show; a raykite_error it throws becomes the run's error.
    using ensemble_work = std::function<nlohmann::json(const ensemble_controls&)>;

    // Starts `work` on the worker thread and returns its number; nothing while another runs.
    std::optional<long> start(ensemble_work work, double progress_interval_s = 0.25);
    // Asks the running ensemble numbered `id` to stop; false when it is not running.
    bool stop(long id) { return jobs_.stop(id); }

    // {"id", "state": "none" | "running" | "done" | "failed", "seconds", "stop_asked",
    //  "progress": {"evaluated", "planned", "acceptance", "max_rhat"} (null before the first
    //  call), "report" when done, "error" when failed}. Values that cannot be computed yet
    // (NaN) are null.
    nlohmann::json status() const { return jobs_.status(); }

    // Grows by one at every change of the status (started, progress, finished); `tell` is
    // called after each (from whichever thread made it); an empty function stops the calls.
    long changes() const { return jobs_.changes(); }
    void on_change(std::function<void()> tell) { jobs_.on_change(std::move(tell)); }

  private:
    job_runner jobs_;  // stops a running ensemble and waits for it when it ends
};

}  // namespace raykite::web
