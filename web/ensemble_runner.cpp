/*
 * Runs one piece of work at a time on a thread and keeps its state, progress and result for
 * status() to report as JSON. A run goes from running to done or failed, and its number grows with
 * each start. mutex_ guards the state that status() reads, while tell_mutex_ guards the listener.
 * changed() takes them one after the other, so the listener may itself call status() or changes().
 */
#include "web/ensemble_runner.h"

#include <chrono>
#include <cmath>

#include "core/raykite_error.h"

namespace raykite::web {
namespace {

// JSON has no NaN or infinity, so such values are sent as null.
nlohmann::json number_or_null(double value) {
    return std::isfinite(value) ? nlohmann::json(value) : nlohmann::json(nullptr);
}

const char* state_name(int state) {
    // Indexed by run_state's value, so the names must stay in the order of that enum.
    static constexpr const char* names[] = {"none", "running", "done", "failed"};
    return names[state];
}

}  // namespace

// The worker uses this object's members, so it must have ended before they are destroyed. How long
// the wait lasts depends on how soon the work heeds the stop flag.
ensemble_runner::~ensemble_runner() {
    stop_.store(true);
    if (worker_.joinable()) worker_.join();
}

void ensemble_runner::changed() {
    {
        std::lock_guard lock(mutex_);
        ++changes_;
    }
    // The listener runs with tell_mutex_ held. on_change therefore waits for a call in progress,
    // and once it returns the old listener is not called again. A listener must not call on_change
    // itself, since the mutex is not recursive.
    std::lock_guard lock(tell_mutex_);
    if (tell_) tell_();
}

long ensemble_runner::changes() const {
    std::lock_guard lock(mutex_);
    return changes_;
}

void ensemble_runner::on_change(std::function<void()> tell) {
    std::lock_guard lock(tell_mutex_);
    tell_ = std::move(tell);
}

std::optional<long> ensemble_runner::start(ensemble_work work, double progress_interval_s) {
    // start_held releases mutex_ on return, and changed() needs to take it again.
    const std::optional<long> id = start_held(std::move(work), progress_interval_s);
    if (id) changed();
    return id;
}

std::optional<long> ensemble_runner::start_held(ensemble_work work, double progress_interval_s) {
    std::lock_guard lock(mutex_);
    if (state_ == run_state::running) return std::nullopt;
    if (worker_.joinable()) worker_.join();  // the last run's thread, finished
    const long id = ++id_;
    state_ = run_state::running;
    progress_ = nullptr;
    report_ = nullptr;
    error_.clear();
    seconds_ = 0.0;
    // Cleared before the new thread exists, so that a stop asked of the previous run does not end
    // this one.
    stop_.store(false);
    worker_ = std::thread([this, id, progress_interval_s, work = std::move(work)] {
        const auto began = std::chrono::steady_clock::now();
        ensemble_controls controls;
        controls.stop = &stop_;
        controls.progress_interval_s = progress_interval_s;
        controls.progress = [this](const ensemble_progress& p) {
            {
                std::lock_guard lock(mutex_);
                progress_ = {{"evaluated", p.evaluated},
                             {"planned", p.planned},
                             {"acceptance", number_or_null(p.acceptance)},
                             {"max_rhat", number_or_null(p.max_rhat)}};
            }
            changed();
        };
        nlohmann::json report;
        std::string error;
        // An exception leaving a thread's function would end the whole process, so errors become
        // text here. An empty text afterwards means success.
        try {
            report = work(controls);
        } catch (const raykite_error& e) {
            error = e.what();
        } catch (const std::exception& e) {
            error = std::string("the ensemble failed: ") + e.what();
        }
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - began;
        {
            std::lock_guard lock(mutex_);
            seconds_ = took.count();
            if (error.empty()) {
                report_ = std::move(report);
                state_ = run_state::done;
            } else {
                error_ = std::move(error);
                state_ = run_state::failed;
            }
        }
        changed();
    });
    return id;
}

bool ensemble_runner::stop(long id) {
    {
        std::lock_guard lock(mutex_);
        // The number is checked as well as the state, so a late request for run 3 cannot stop run
        // 4.
        if (id != id_ || state_ != run_state::running) return false;
        stop_.store(true);
    }
    changed();
    return true;
}

nlohmann::json ensemble_runner::status() const {
    std::lock_guard lock(mutex_);
    nlohmann::json status = {{"id", id_},
                             {"state", state_name(static_cast<int>(state_))},
                             {"seconds", seconds_},
                             {"stop_asked", stop_.load()},
                             {"progress", progress_}};
    if (state_ == run_state::failed) status["error"] = error_;
    if (state_ == run_state::done) status["report"] = report_;
    return status;
}

}  // namespace raykite::web
