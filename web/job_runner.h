// Long work raykite-web runs for the page, one job at a time on a worker thread of its own:
// the page follows its progress (whatever the work reports, as JSON) and may ask it to stop,
// which the work answers by ending early with what it has. A job asked for while one runs is
// refused, not queued. The ensembles and the fits of a survey's gathers run on it.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>

namespace raykite::web {

struct job_controls {
    long id = 0;  // the job's number, as start() gave it
    const std::atomic<bool>* stop = nullptr;  // set when the page asks the job to stop
    std::function<void(nlohmann::json)> progress;  // the job's progress so far
};

class job_runner {
  public:
    // Runs with the controls given and returns the report to show; a raykite_error it
    // throws becomes the job's error.
    using job_work = std::function<nlohmann::json(const job_controls&)>;

    // `work_name` names the work in the error of an unexpected exception ("the fit failed: …").
    explicit job_runner(std::string work_name = "job") : work_name_(std::move(work_name)) {}
    ~job_runner();  // stops a running job and waits for it
    job_runner(const job_runner&) = delete;
    job_runner& operator=(const job_runner&) = delete;

    // Starts `work` on the worker thread and returns its number; nothing while another runs.
    std::optional<long> start(job_work work);
    // Asks the running job numbered `id` to stop; false when it is not running.
    bool stop(long id);

    // {"id", "state": "none" | "running" | "done" | "failed", "seconds", "stop_asked",
    //  "progress" (null before the first report), "report" when done, "error" when failed}.
    nlohmann::json status() const;

    // Grows by one at every change of the status (started, progress, stop asked, finished);
    // `tell` is called after each (from whichever thread made it); an empty function stops
    // the calls.
    long changes() const;
    void on_change(std::function<void()> tell);
    // Counts a change and tells of it; also for what an owner keeps beside the job's report
    // (a finished fit accepted or refused).
    void changed();

  private:
    enum class run_state { none, running, done, failed };
    std::optional<long> start_held(job_work work);

    std::string work_name_;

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
