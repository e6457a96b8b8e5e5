/*
 * Keeps one job's state behind a mutex while a worker thread runs it. A start clears the last
 * job's results and launches the thread, which stores progress as it comes and, at the end, the
 * report or the error together with the final state. Each such step then counts a change and calls
 * the listener, after the state's mutex is released, so the listener can read the status.
 */
#include "web/job_runner.h"

#include <chrono>

#include "core/raykite_error.h"
#include "core/terminal.h"

namespace raykite::web {
namespace {

const char* state_name(int state) {
    static constexpr const char* names[] = {"none", "running", "done", "failed"};
    // Indexed by run_state's value, so the names must keep that enum's order: 2 gives "done".
    return names[state];
}

}  // namespace

job_runner::~job_runner() {
    // Stopping is only a request: the join lasts until the work returns by itself.
    stop_.store(true);
    if (worker_.joinable()) worker_.join();
}

void job_runner::changed() {
    {
        std::lock_guard lock(mutex_);
        ++changes_;
    }
    // The listener runs under this lock, so once on_change() returns the old one is no longer
    // called; a listener that calls on_change() or changed() would deadlock.
    std::lock_guard lock(tell_mutex_);
    if (tell_) tell_();
}

long job_runner::changes() const {
    std::lock_guard lock(mutex_);
    return changes_;
}

void job_runner::on_change(std::function<void()> tell) {
    std::lock_guard lock(tell_mutex_);
    tell_ = std::move(tell);
}

std::optional<long> job_runner::start(job_work work) {
    // start_held() has released the mutex when it returns; changed() locks it again.
    const std::optional<long> id = start_held(std::move(work));
    if (id) changed();
    return id;
}

std::optional<long> job_runner::start_held(job_work work) {
    std::lock_guard lock(mutex_);
    if (state_ == run_state::running) return std::nullopt;
    if (worker_.joinable()) worker_.join();  // the last job's thread, finished
    const long id = ++id_;
    state_ = run_state::running;
    progress_ = nullptr;
    report_ = nullptr;
    error_.clear();
    seconds_ = 0.0;
    // Cleared before the thread exists, so a stop meant for the last job cannot end this one.
    stop_.store(false);
    worker_ = std::thread([this, id, work = std::move(work)] {
        const auto began = std::chrono::steady_clock::now();
        job_controls controls;
        controls.id = id;
        controls.stop = &stop_;
        controls.progress = [this](nlohmann::json progress) {
            {
                std::lock_guard lock(mutex_);
                progress_ = std::move(progress);
            }
            changed();
        };
        nlohmann::json report;
        std::string error;
        try {
            report = work(controls);
        } catch (const raykite_error& e) {
            error = terminal_safe(e.message());
        } catch (const std::exception& e) {
            error = "the " + work_name_ + " failed: " + e.what();
        }
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - began;
        {
            std::lock_guard lock(mutex_);
            // Set only here, so the status shows 0 seconds while the job runs.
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

bool job_runner::stop(long id) {
    {
        std::lock_guard lock(mutex_);
        // A late stop for job 3 leaves a running job 4 alone.
        if (id != id_ || state_ != run_state::running) return false;
        stop_.store(true);
    }
    changed();
    return true;
}

nlohmann::json job_runner::status() const {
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
