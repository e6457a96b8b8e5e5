/*
 * Carries out what the pages ask of a running raykite: undo and redo, single commands, pick edits,
 * fits and ensembles. Postings and pick edits take one mutex, so that they cannot interleave. A
 * restore or an accepted fit takes a route lease, opens an entry in the history, posts its
 * commands and closes the entry before the lease is given back. Fits and ensembles work on a copy
 * of the live state in their runners, and a fit's values reach raykite only once it is accepted.
 * Pick edits live in the history until they are saved to the file.
 */
#include "web/web_session.h"

#include "analysis/phase_map.h"

#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include "analysis/misfit_report.h"
#include "core/file_output.h"
#include "core/raykite_error.h"
#include "fit/fit_request.h"
#include "frontend/live_fit.h"
#include "frontend/model_route.h"
#include "frontend/raykite_process.h"
#include "frontend/route_lease.h"
#include "frontend/route_posting.h"
#include "web/page_ensemble.h"
#include "web/pick_editing.h"

namespace raykite::web {
namespace {

using nlohmann::json;

std::string route_miss_line(const route_miss& m) {
    return "layer " + std::to_string(m.layer) + " " + m.param + ": no field or step gives " +
           std::to_string(m.wanted);
}

}  // namespace

// Does not wait: while another posting or a pick edit holds the mutex, the call ends at once in a
// conflict, unlike post_command, which keeps trying until its timeout.
json web_session::restore(int direction) {
    std::unique_lock busy(posting_mutex_, std::try_to_lock);
    if (!busy) throw raykite_error(error_kind::conflict, "an undo or redo is under way");
    return restore_held(direction);
}

// The caller must hold posting_mutex_. A direction below zero is an undo, anything else a redo.
json web_session::restore_held(int direction) {
    // A first look before any lease is taken, so that a call with nothing to restore fails without
    // involving raykite.
    const std::optional<history_entry> target = history_.step(direction);
    if (!target) throw raykite_error(direction < 0 ? "nothing to undo" : "nothing to redo");
    // A pick edit is taken back or made again in the history alone: raykite reads picks
    // only from the file a save writes.
    if (const auto step = history_.step_picks(direction)) {
        // Has the keys of a model restore too, with empty lists and exact set to true, because no
        // command is posted that could miss its value.
        return {{"direction", direction < 0 ? "undo" : "redo"},
                {"kind", "picks"},
                {"sequence", target->sequence},
                {"commands", json::array()},
                {"exact", true},
                {"inexact", json::array()},
                {"differences", json::array()},
                {"picks", step->now.id},
                {"command", step->command}};
    }
    // The lease first: the model the history goes back to is then planned from the model
    // raykite holds once every command posted before has been carried out; the target is
    // taken again under the history's lock with the restore's start.
    const std::string kind = direction < 0 ? "undo" : "redo";
    route_lease lease(places_.project_dir, places_.exchange_dir, "raykite-web", kind,
                      places_.post_timeout_seconds);
    const std::optional<history_entry> goal = history_.start_restore(direction, lease.token());
    if (!goal) throw raykite_error(direction < 0 ? "nothing to undo" : "nothing to redo");
    posted_restore posted;
    try {
        posted = post_restore(lease, goal->model, goal->current_layer,
                              places_.post_timeout_seconds);
    } catch (const raykite_error&) {
        // start_restore has opened a restore that must not stay open after a failed post. It is
        // closed with the state raykite holds now, which may lie part of the way to the goal, and
        // the error then goes on to the caller.
        if (const auto latest = read_live_state(places_.exchange_dir)) {
            history_.finish_restore(*latest);
        }
        throw;
    }
    // Before the lease is given back, so that an edit waiting for it is seen after the
    // restore has ended.
    history_.finish_restore(posted.now);
    // Gathers the reasons the goal may not have been met: values the planned route could not give
    // and, below, a command raykite refused.
    std::vector<std::string> misses;
    for (const route_miss& m : posted.route.misses) misses.push_back(route_miss_line(m));
    if (posted.posting.refusal) {
        // The refused command is the last one in the posted list, so back() names it.
        misses.push_back("raykite refused " + posted.posting.posted.back());
        misses.push_back(posted.posting.cut_report);
    }
    // A restore is exact only when both lists are empty: one missed value makes it inexact even if
    // no difference was found afterwards.
    return {{"direction", kind},
            {"kind", "model"},
            {"sequence", goal->sequence},
            {"commands", posted.posting.posted},
            {"exact", posted.differences.empty() && misses.empty()},
            {"inexact", misses},
            {"differences", posted.differences},
            {"notes", lease.notes()}};
}

posted_command web_session::post_command(const json& body) {
    // Tried every few milliseconds up to the timeout rather than by a timed lock, whose
    // pthread_mutex_clocklock ThreadSanitizer does not see (it then reports the unlock).
    std::unique_lock busy(posting_mutex_, std::defer_lock);
    // Measured on the steady clock, so that setting the system time neither shortens nor lengthens
    // the wait.
    const auto until = std::chrono::steady_clock::now() +
                       std::chrono::duration<double>(places_.post_timeout_seconds);
    // The lock is tried before the clock is read, so even a timeout of zero gets one attempt. With
    // 5 seconds and pauses of 5 ms there are at most about 1000 attempts.
    while (!busy.try_lock()) {
        if (std::chrono::steady_clock::now() >= until) {
            throw raykite_error(error_kind::conflict,
                                "an undo, redo or fit of raykite-web was being posted for the "
                                "whole timeout; the command is not posted");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Runs with the mutex still held and gets the whole timeout again, whatever the wait above
    // used up: with 5 seconds, a call can take about 10.
    return post_from_json(body, places_.project_dir, places_.exchange_dir,
                          places_.post_timeout_seconds);
}

// The table counts as saved when its number equals that of the last save. After table 3 is saved,
// an undo to table 2 gives false, and a redo to table 3 gives true again. The number starts at 0,
// so a table numbered 0 counts as saved before any save.
json web_session::picks(const std::string& file) {
    const picks_table table = history_.picks([&] { return picks_file_json(file); });
    return {{"file", file}, {"id", table.id}, {"picks", *table.picks}, {"saved", table.id == saved_picks_}};
}

json web_session::save_picks(const std::string& file) {
    const picks_table table = history_.picks([&] { return picks_file_json(file); });
    replace_file(file, picks_file_text_of(*table.picks));
    // Set only after the file has been replaced, so a failed write leaves the table unsaved. The
    // number belongs to the table written, so an edit recorded in the meantime is not marked as
    // saved.
    saved_picks_ = table.id;
    return {{"written", file}, {"picks", table.picks->size()}};
}

json web_session::edit_picks(const json& body) {
    if (!body.is_object() || !body.contains("picks") || !body.contains("command") ||
        !body["command"].is_string()) {
        throw raykite_error("a pick edit is {\"picks\": [...], \"command\": \"...\"}");
    }
    const std::string command = body["command"];
    if (command.empty() || command.size() > 200) {
        throw raykite_error("a pick edit's command is 1 to 200 characters");
    }
    // Converted before the mutex is taken, so a pick the file cannot hold is refused whether or
    // not a posting is under way.
    json written = picks_as_written(body["picks"]);
    // A pick edit adds an entry to the history, which must not land between the start and the
    // finish of a restore or an accepted fit.
    std::unique_lock busy(posting_mutex_, std::try_to_lock);
    if (!busy) throw raykite_error(error_kind::conflict, "an undo, redo or fit is being posted");
    const picks_table table = history_.record_picks(std::move(written), command);
    return {{"id", table.id}, {"picks", *table.picks}, {"version", history_.version()}};
}

// Checks the whole request before the runner gets it, so that a mistake is reported in the answer
// to this call and not later in the fit's status.
json web_session::start_fit(const json& body) {
    if (!body.is_object())
        throw raykite_error("a fit is asked for as {\"layers\": ..., \"params\": ...}");
    live_fit_request request;
    for (const auto& [key, value] : body.items()) {
        if (key == "constraints") {
            // The texts of raykite-ctl fit --constraint, one per item.
            if (!value.is_array()) throw raykite_error("constraints is given as a list of texts");
            for (const json& item : value) {
                if (!item.is_string()) throw raykite_error("constraints is given as a list of texts");
                request.constraints.push_back(item.get<std::string>());
            }
            continue;
        }
        // An unknown field is refused because ignoring it would run another fit than the one asked
        // for: {"layer": "3"} would fall back to the default layers.
        if (key != "layers" && key != "params")
            throw raykite_error("unknown field \"" + key + "\"");
        // Layers are text even for a single one: "3" is accepted, the number 3 is not.
        if (!value.is_string()) throw raykite_error(key + " is given as text");
    }
    request.layers = body.value("layers", "");
    // The request's own default serves as the fallback, so a body without params keeps it.
    request.params = body.value("params", request.params);
    // What the fit cannot read is refused here, before the worker starts.
    fit_request checked;
    // The parsed form in checked serves for refusing bad text and for the layer range below; the
    // fit itself is given the texts in request.
    if (!request.layers.empty()) set_fit_layers(request.layers, checked);
    set_fit_params(request.params, checked);
    for (const std::string& text : request.constraints) add_fit_constraint(text, checked);
    const live_state state = running_raykite(places_.project_dir, places_.exchange_dir);
    for (const int layer : checked.layers) {
        // Layers count from 1: in a model of 5 layers, 1 to 5 pass while 0 and 6 are refused.
        if (layer < 1 || layer > state.model.nl) {
            throw raykite_error("fit: layer " + std::to_string(layer) + " is not one of the " +
                                std::to_string(state.model.nl) + " layers");
        }
    }
    // The picks are matched to branches by the project's phase map, as raykite-ctl fit does.
    request.options = misfit_options_of(read_project_phase_map(places_.project_dir));
    // The closure owns copies of the state and the request because it runs after this call has
    // returned; what raykite does meanwhile does not alter the fit's input.
    const std::optional<long> id =
        fits_.start([state, request] { return fit_live_state(state, request); });
    if (!id) throw raykite_error(error_kind::conflict, "a fit is under way; wait for its report");
    return {{"id", *id}};
}

json web_session::start_ensemble(const json& body) {
    const page_ensemble_request asked = page_ensemble_request_of(body);
    const live_state state = running_raykite(places_.project_dir, places_.exchange_dir);
    if (!state.picks) throw raykite_error("ensemble: raykite has no picks loaded");
    const misfit_options options = misfit_options_of(read_project_phase_map(places_.project_dir));
    // As for a fit, the state, request and options are copied into the closure, so the ensemble
    // samples the model as it was when started.
    const std::optional<long> id = ensembles_.start(
        [state, asked, options](const ensemble_controls& controls) {
            return page_ensemble(state, asked, options, controls);
        });
    if (!id) {
        throw raykite_error(error_kind::conflict, "an ensemble is under way; stop it or wait");
    }
    return {{"id", *id}};
}

json web_session::stop_ensemble(const json& body) {
    // The order matters: contains must come before the lookup, since [] on a const object is
    // undefined for a missing key, and the type test before get. A malformed body gets the same
    // conflict as a wrong number.
    if (!body.is_object() || !body.contains("id") || !body["id"].is_number_integer() ||
        !ensembles_.stop(body["id"].get<long>())) {
        throw raykite_error(error_kind::conflict, "no running ensemble of that number to stop");
    }
    return json{{"stopping", body["id"]}};
}

json web_session::accept_fit(const json& body) {
    // Locked before the fit is taken from the runner, so that a conflict here leaves the finished
    // fit waiting and it can be accepted later.
    std::unique_lock busy(posting_mutex_, std::try_to_lock);
    if (!busy) throw raykite_error(error_kind::conflict, "an undo, redo or fit is being posted");
    return accept_held(body);
}

// The caller must hold posting_mutex_, as for restore_held.
json web_session::accept_held(const json& body) {
    if (!body.is_object() || !body.contains("id") || !body["id"].is_number_integer()) {
        throw raykite_error("a fit is accepted as {\"id\": N}");
    }
    std::optional<live_fit> fit = fits_.accept(body["id"].get<long>());
    if (!fit) {
        throw raykite_error(error_kind::conflict,
                            "no finished fit numbered " + body["id"].dump() + " to accept");
    }
    route_lease lease(places_.project_dir, places_.exchange_dir, "raykite-web", "fit",
                      places_.post_timeout_seconds);
    // Opened before the first command goes out, with the model the route should reach and the
    // lease's token; finish_route closes it after success or, with the latest state, after a
    // failed post.
    history_.start_route(fit->route.reached, "fit", lease.token());
    posted_fit posted;
    try {
        posted = post_live_fit(lease, *fit, places_.post_timeout_seconds);
    } catch (const raykite_error&) {
        if (const auto latest = read_live_state(places_.exchange_dir)) {
            history_.finish_route(*latest);
        }
        throw;
    }
    // Before the lease is given back, as for a restore.
    history_.finish_route(posted.now);
    json answer = {{"posted", posted.posting.posted},
                   {"sequence", posted.now.sequence},
                   {"refused", posted.posting.refusal.has_value()},
                   {"not_as_posted", posted.unequal},
                   {"misfit", misfit_json(posted.misfit)},
                   {"notes", lease.notes()}};
    answer["misfit"].erase("residuals");
    // A refusal by raykite is not an exception: the report still lists what was posted. The
    // "refusal" lines exist only when "refused" is true, so readers must test that first.
    if (posted.posting.refusal) {
        answer["refusal"] = posted.posting.refusal->lines;
        answer["refusal"].push_back(posted.posting.cut_report);
    }
    return answer;
}

// Needs no posting mutex, because dropping a fit posts nothing and leaves both raykite's model and
// the history as they are.
json web_session::refuse_fit(const json& body) {
    if (!body.is_object() || !body.contains("id") || !body["id"].is_number_integer() ||
        !fits_.refuse(body["id"].get<long>())) {
        throw raykite_error(error_kind::conflict, "no finished fit of that number to refuse");
    }
    return json{{"refused", body["id"]}};
}

}  // namespace raykite::web
