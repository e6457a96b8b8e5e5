#include "web/fit_runner.h"

#include <chrono>

#include "core/raykite_error.h"
#include "core/terminal.h"
#include "fit/fit_report_text.h"

namespace raykite::web {
namespace {

nlohmann::json result_of(const live_fit& fit) {
    nlohmann::json commands = nlohmann::json::array();
    for (const route_command& c : fit.route.commands) commands.push_back(command_line(c));
    nlohmann::json misses = nlohmann::json::array();
    for (const route_miss& m : fit.route.misses) misses.push_back(miss_line(m));
    return {{"report", fit_report_json(fit.report)},
            {"picks_file", fit.picks_file},
            {"picks", fit.picks.size()},
            {"commands", commands},
            {"misses", misses}};
}

const char* state_name(int state) {
    static constexpr const char* names[] = {"none",   "running",  "done",
                                            "failed", "accepted", "refused"};
    return names[state];
}

}  // namespace

fit_runner::~fit_runner() {
    if (worker_.joinable()) worker_.join();
}

void fit_runner::changed() {
    {
        std::lock_guard lock(mutex_);
        ++changes_;
    }
    std::lock_guard lock(tell_mutex_);
    if (tell_) tell_();
}

long fit_runner::changes() const {
    std::lock_guard lock(mutex_);
    return changes_;
}

void fit_runner::on_change(std::function<void()> tell) {
    std::lock_guard lock(tell_mutex_);
    tell_ = std::move(tell);
}

std::optional<long> fit_runner::start(fit_work work) {
    const std::optional<long> id = start_held(std::move(work));
    if (id) changed();
    return id;
}

std::optional<long> fit_runner::start_held(fit_work work) {
    std::lock_guard lock(mutex_);
    if (state_ == fit_state::running) return std::nullopt;
    if (worker_.joinable()) worker_.join();  // the last fit's thread, finished
    const long id = ++id_;
    state_ = fit_state::running;
    fit_.reset();
    result_ = nullptr;
    error_.clear();
    seconds_ = 0.0;
    worker_ = std::thread([this, id, work = std::move(work)] {
        const auto began = std::chrono::steady_clock::now();
        std::optional<live_fit> fit;
        nlohmann::json result;
        std::string error;
        try {
            fit = work();
            // Inside the try: an exception here would otherwise end the whole server.
            result = result_of(*fit);
        } catch (const raykite_error& e) {
            error = terminal_safe(e.message());
        } catch (const std::exception& e) {
            error = std::string("the fit failed: ") + e.what();
        }
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - began;
        if (!error.empty()) fit.reset();
        finish(id, std::move(fit), std::move(result), std::move(error), took.count());
    });
    return id;
}

void fit_runner::finish(long id, std::optional<live_fit> fit, nlohmann::json result,
                        std::string error, double seconds) {
    {
        std::lock_guard lock(mutex_);
        if (id != id_) return;
        seconds_ = seconds;
        if (fit) {
            result_ = std::move(result);
            fit_ = std::move(fit);
            state_ = fit_state::done;
        } else {
            error_ = std::move(error);
            state_ = fit_state::failed;
        }
    }
    changed();
}

nlohmann::json fit_runner::status() const {
    std::lock_guard lock(mutex_);
    nlohmann::json status = {
        {"id", id_}, {"state", state_name(static_cast<int>(state_))}, {"seconds", seconds_}};
    if (state_ == fit_state::failed) status["error"] = error_;
    if (result_.is_object()) status.update(result_);
    return status;
}

std::optional<live_fit> fit_runner::accept(long id) {
    std::optional<live_fit> fit;
    {
        std::lock_guard lock(mutex_);
        if (id != id_ || state_ != fit_state::done) return std::nullopt;
        state_ = fit_state::accepted;
        fit = std::move(fit_);
        fit_.reset();
    }
    changed();
    return fit;
}

bool fit_runner::refuse(long id) {
    {
        std::lock_guard lock(mutex_);
        if (id != id_ || state_ != fit_state::done) return false;
        state_ = fit_state::refused;
        fit_.reset();
    }
    changed();
    return true;
}

}  // namespace raykite::web
