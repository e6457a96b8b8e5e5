// The fits raykite-web runs for the page, one at a time on a worker thread of their own, so
// that the live state reaches open pages and other requests are answered while a fit runs.
// A fit asked for while one runs is refused, not queued: the page shows the running one.
// A finished fit waits for the user: accepted, it is taken once to be posted; refused, it is
// dropped and nothing is posted.
#pragma once

#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>

#include "frontend/live_fit.h"
#include "web/job_runner.h"

namespace raykite::web {

// Runs on the job runner: the fit is the job, and this keeps the finished fit beside its
// report until the user decides.
class fit_runner {
  public:
    using fit_work = std::function<live_fit()>;

    fit_runner() = default;
    ~fit_runner() = default;  // waits for a running fit
    fit_runner(const fit_runner&) = delete;
    fit_runner& operator=(const fit_runner&) = delete;

    // Starts `work` on the worker thread and returns its number; nothing while another fit
    // runs. A raykite_error thrown by `work` becomes the fit's error.
    std::optional<long> start(fit_work work);

    // {"id", "state": "none" | "running" | "done" | "failed" | "accepted" | "refused",
    //  "seconds", and for a done fit "report" (the fit library's JSON), "picks_file",
    //  "commands" and "misses" of the route to the fitted model; "error" for a failed one}.
    nlohmann::json status() const;

    // The finished fit numbered `id`, once; nothing when it is not the latest or not done
    // (running, failed, or already accepted or refused).
    std::optional<live_fit> accept(long id);
    // Drops the finished fit numbered `id`; false when it is not the latest done fit.
    bool refuse(long id);

    // Grows by one whenever the status changes (started, finished, accepted, refused).
    long changes() const { return jobs_.changes(); }
    // `tell` is called after every such change (from whichever thread made it); an empty
    // function stops the calls.
    void on_change(std::function<void()> tell) { jobs_.on_change(std::move(tell)); }

  private:
    // The user's decision on the finished fit numbered `id`; false when there is none to make.
    bool decide(long id, bool accepted, std::optional<live_fit>* taken);

    mutable std::mutex mutex_;
    // The finished fit of job `fit_id_`, until it is accepted or refused.
    long fit_id_ = 0;
    std::optional<live_fit> fit_;
    // The job whose fit was accepted or refused, and which.
    long decided_id_ = 0;
    bool accepted_ = false;
    job_runner jobs_{"fit"};  // last: its worker, which keeps the fit here, ends first
};

}  // namespace raykite::web
