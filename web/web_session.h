// What raykite-web keeps for the pages between requests: the history of models, the fits and
// the undo, redo and fit postings that take raykite from the model it holds to another. It
// knows nothing of HTTP: each call takes and gives JSON and refuses with a raykite_error
// whose kind says why (refused: the request cannot be carried out; conflict: a posting or a
// fit stands in the way, or the fit named is not the one waiting).
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "web/command_api.h"
#include "web/ensemble_runner.h"
#include "web/fit_runner.h"
#include "web/model_history.h"

namespace raykite::web {

struct session_places {
    std::string project_dir;
    std::string exchange_dir;
    double post_timeout_seconds = 5.0;
};

class web_session {
  public:
    explicit web_session(session_places places) : places_(std::move(places)) {}
    web_session(const web_session&) = delete;
    web_session& operator=(const web_session&) = delete;

    // The history the live view records every state in.
    model_history& history() { return history_; }

    // Takes raykite to the model an undo (-1) or redo (+1) names, or the picks back to the
    // table before or after a pick edit; the report as JSON {"direction", "kind" ("model" or
    // "picks"), "sequence", "commands", "exact", "inexact", "differences"}, with "picks"
    // (the table's number) and "command" (the edit's) for a pick edit.
    nlohmann::json restore(int direction);

    // The picks table at the history's cursor, `file`'s before the first edit:
    // {"file", "id", "picks": [...] (the list of web/pick_editing.h), "saved": whether the
    // file holds this table}.
    nlohmann::json picks(const std::string& file);
    // `file` replaced whole by the table at the history's cursor; {"written", "picks": N}.
    nlohmann::json save_picks(const std::string& file);
    // A pick edit from the page, {"picks": [...], "command": "what it did"}, recorded as an
    // entry of the history; {"id", "picks", "version"}: the table's number, the picks as
    // the file will hold them, and the history's version after it. Refused
    // for a pick the file cannot hold; a conflict while an undo, redo or fit is posted.
    nlohmann::json edit_picks(const nlohmann::json& body);

    // Posts the command of a request body {"name", "value"} as post_from_json does, after
    // any undo, redo or accepted fit of this server has been posted; refused (conflict) when
    // one still is at the post's timeout.
    posted_command post_command(const nlohmann::json& body);

    // Starts a fit of the live model for a request body {"layers": "3,4", "params": "vt,dz"}
    // (both optional: raykite's current layer, every parameter); {"id": N}.
    nlohmann::json start_fit(const nlohmann::json& body);
    // The fit runner's status.
    nlohmann::json fit_status() const { return fits_.status(); }
    // Grows with every change of the fit's status; `tell` is called after each.
    long fit_changes() const { return fits_.changes(); }
    void on_fit_change(std::function<void()> tell) { fits_.on_change(std::move(tell)); }
    // Posts the values of the finished fit numbered in the body {"id": N}; the report as JSON.
    nlohmann::json accept_fit(const nlohmann::json& body);
    // Drops the finished fit numbered in the body {"id": N}; {"refused": N}.
    nlohmann::json refuse_fit(const nlohmann::json& body);

    // Starts an ensemble of the live model for a request body {"models", "chains", "seed",
    // "burn_in", "layers", "params"} (all optional, as page_ensemble_request_of reads them), the picks
    // matched by the project's phase map as raykite-curves matches them; {"id": N}.
    nlohmann::json start_ensemble(const nlohmann::json& body);
    // Stops the running ensemble numbered in the body {"id": N}; it keeps what was sampled.
    nlohmann::json stop_ensemble(const nlohmann::json& body);
    nlohmann::json ensemble_status() const { return ensembles_.status(); }
    long ensemble_changes() const { return ensembles_.changes(); }
    void on_ensemble_change(std::function<void()> tell) { ensembles_.on_change(std::move(tell)); }

  private:
    nlohmann::json restore_held(int direction);
    nlohmann::json accept_held(const nlohmann::json& body);

    session_places places_;
    model_history history_;
    std::mutex posting_mutex_;  // one undo, redo, accepted fit or command posted at a time
    std::atomic<long> saved_picks_ = 0;  // the number of the table last saved
    fit_runner fits_;
    ensemble_runner ensembles_;
};

}  // namespace raykite::web
