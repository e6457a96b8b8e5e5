// The ensembles raykite-web samples for the page, one at a time on a worker thread of their
// own, as the fits are run: the page follows the progress (models, acceptance, largest R-hat)
// through its event stream and may stop the chains, which keeps what they sampled. An
// ensemble asked for while one runs is refused, not queued.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>

#include "ensemble/ensemble_sampler.h"

namespace raykite::web {

class ensemble_runner {
  public:
    // Samples with the controls given (their stop flag and progress calls are the runner's)
    // and returns the report to show; a raykite_error it throws becomes the run's error.
    using ensemble_work = std::function<nlohmann::json(const ensemble_controls&)>;

    ensemble_runner() = default;
    ~ensemble_runner();  // stops a running ensemble and waits for it
    ensemble_runner(const ensemble_runner&) = delete;
    ensemble_runner& operator=(const ensemble_runner&) = delete;

    // Starts `work` on the worker thread and returns its number; nothing while another runs.
    std::optional<long> start(ensemble_work work, double progress_interval_s = 0.25);
    // Asks the running ensemble numbered `id` to stop; false when it is not running.
    bool stop(long id);

    // {"id", "state": "none" | "running" | "done" | "failed", "seconds", "stop_asked",
    //  "progress": {"evaluated", "planned", "acceptance", "max_rhat"} (null before the first
    //  call), "report" when done, "error" when failed}. Values that cannot be computed yet
    // (NaN) are null.
    nlohmann::json status() const;

    // Grows by one at every change of the status (started, progress, finished); `tell` is
    // called after each (from whichever thread made it); an empty function stops the calls.
    long changes() const;
    void on_change(std::function<void()> tell);

  private:
    enum class run_state { none, running, done, failed };
    std::optional<long> start_held(ensemble_work work, double progress_interval_s);
    void changed();

    mutable std::mutex mutex_;
    long id_ = 0;
    run_state state_ = run_state::none;
    nlohmann::json progress_;
    nlohmann::json report_;
    std::string error_;
    double seconds_ = 0.0;
    long changes_ = 0;
    std::atomic<bool> stop_{false};
    std::mutex tell_mutex_;
    std::function<void()> tell_;
    std::thread worker_;
};

}  // namespace raykite::web
