#include "web/fit_runner.h"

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

}  // namespace

std::optional<long> fit_runner::start(fit_work work) {
    return jobs_.start([this, work = std::move(work)](const job_controls& job) {
        live_fit fit = work();
        // Inside the job: an exception here becomes the fit's error instead of ending the server.
        nlohmann::json result = result_of(fit);
        const std::lock_guard lock(mutex_);
        fit_id_ = job.id;
        fit_ = std::move(fit);
        return result;
    });
}

nlohmann::json fit_runner::status() const {
    nlohmann::json status = jobs_.status();
    status.erase("stop_asked");
    status.erase("progress");
    if (status.contains("report")) {
        // The fit's fields at the top, as the page reads them.
        const nlohmann::json result = std::move(status["report"]);
        status.erase("report");
        status.update(result);
    }
    const std::lock_guard lock(mutex_);
    if (decided_id_ != 0 && decided_id_ == status["id"].get<long>()) {
        status["state"] = accepted_ ? "accepted" : "refused";
    }
    return status;
}

bool fit_runner::decide(long id, bool accepted, std::optional<live_fit>* taken) {
    {
        const std::lock_guard lock(mutex_);
        const nlohmann::json job = jobs_.status();
        if (id != fit_id_ || !fit_ || job["id"] != id || job["state"] != "done") return false;
        decided_id_ = id;
        accepted_ = accepted;
        if (taken != nullptr) *taken = std::move(fit_);
        fit_.reset();
    }
    jobs_.changed();
    return true;
}

std::optional<live_fit> fit_runner::accept(long id) {
    std::optional<live_fit> fit;
    if (!decide(id, true, &fit)) return std::nullopt;
    return fit;
}

bool fit_runner::refuse(long id) { return decide(id, false, nullptr); }

}  // namespace raykite::web
