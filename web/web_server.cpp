/*
 * Builds the server from its transport, access guard, session and state watch, and turns a request
 * into a plan the transport carries out. A request passes the host check, the token check and, if
 * it may change something, the origin check before the route table is searched; the first failure
 * decides the answer. A matched handler does not run during planning but inside the returned
 * closure, where its exceptions become error responses. Changes in the session reach the open
 * event streams through the watch.
 */
#include "web/web_server.h"

#include "analysis/phase_map.h"

#include <nlohmann/json.hpp>

#include "core/raykite_error.h"
#include "core/terminal.h"
#include "state/live_state.h"

namespace raykite::web {
namespace {

// A header that is present wins even when it is empty or wrong; the query parameter counts only
// without it.
std::string given_token(const http_request& req) {
    if (req.has_header("X-Raykite-Token")) return req.header("X-Raykite-Token");
    return req.param("token");
}

// The response is already built and the closure only copies it out, hence the false: nothing in it
// can block.
http_plan answered_at_once(http_response answer) {
    return {[answer = std::move(answer)] { return answer; }, false};
}

}  // namespace

// options is copied, not moved, because session_places reads its fields in the same argument list,
// whose order of evaluation is unspecified; a move could leave those strings empty.
web_server::web_server(server_options options, std::string token)
    : web_server(options, std::move(token),
                 std::make_unique<web_session>(session_places{
                     options.project_dir, options.exchange_dir, options.post_timeout_seconds}),
                 nullptr) {}

web_server::web_server(server_options options, std::string token, web_session& session)
    : web_server(std::move(options), std::move(token), std::unique_ptr<web_session>(), &session) {}

// Members are initialised in the order of their declaration, so options_ is ready when the
// transport binds. The callback uses guard_ and parts_, which are filled only in the body below,
// so no request may be planned before the constructor ends.
web_server::web_server(server_options options, std::string token,
                       std::unique_ptr<web_session> own, web_session* given)
    : options_(std::move(options)),
      http_(std::make_unique<http_transport>(options_.bind_address, options_.port, options_.limits,
                                             [this](http_request request) {
                                                 return plan(std::move(request));
                                             })),
      own_session_(std::move(own)),
      session_(given ? *given : *own_session_) {
    // Asks the transport for its port because options_.port may be 0, and the guard has to know
    // the port really bound.
    guard_.emplace(std::move(token), hosts_of(options_.bind_address, port()));
    maker_ = std::make_unique<page_view_maker>(session_.history());
    // Every new view, and the news of a fit, an ensemble or the history, go out on the open
    // event streams.
    watch_ = std::make_unique<state_watch>(
        live_state_path(options_.exchange_dir),
        [maker = maker_.get()](const live_state& state, const std::string& text) {
            return maker->view_of(state, text);
        },
        options_.project_dir + "/" + std::string(phase_map_file_name),
        [http = http_.get()] { http->wake_streams(); });
    // These callbacks hold a bare pointer to the watch, so they must be cleared before it is
    // destroyed.
    session_.on_fit_change([watch = watch_.get()] { watch->notify(); });
    session_.on_ensemble_change([watch = watch_.get()] { watch->notify(); });
    session_.history().on_change([watch = watch_.get()] { watch->notify(); });
    parts_.emplace(server_parts{options_, guard_->token(), *watch_, session_, traces_});
}

// Detaches the callbacks while the watch still exists: a session given from outside lives on and
// would otherwise call into a destroyed one.
web_server::~web_server() {
    stop();
    session_.on_fit_change({});
    session_.on_ensemble_change({});
    session_.history().on_change({});
}

std::string web_server::address() const {
    return "http://" + hosts_of(options_.bind_address, port()).front() + "/?token=" + token();
}

void web_server::run() { http_->run(); }

void web_server::stop() { http_->stop(); }

http_plan web_server::plan(http_request req) {
    // Who may ask anything at all: checked once, before any route.
    // One Host, checked whole: a second one (which a proxy or a browser may read instead of
    // the first) is refused rather than ignored.
    if (req.header_count("Host") != 1) {
        return answered_at_once(error_response(400, "a request needs exactly one Host header"));
    }
    if (!guard_->known_host(req.header("Host"))) {
        return answered_at_once(error_response(403, "unknown host"));
    }
    const bool open_path = req.path.starts_with("/page/") || req.path.starts_with("/lib/");
    if (!open_path && !same_token(given_token(req), guard_->token())) {
        return answered_at_once(
            error_response(403, "open the address raykite-web printed, with its token"));
    }
    // A token in the query is not enough here. A missing Origin passes, a foreign one does not,
    // and "application/json; charset=utf-8" passes because only the start is compared.
    if (req.method != "GET" && req.method != "HEAD") {
        const std::string origin = req.header("Origin");
        if (!req.has_header("X-Raykite-Token") ||
            (!origin.empty() && !guard_->same_origin(origin)) ||
            !req.header("Content-Type").starts_with("application/json")) {
            return answered_at_once(error_response(
                403, "a change needs the page's token, its origin and a JSON body"));
        }
    }
    // HEAD is routed as GET. DELETE also maps to get here, but known_method is then false, so no
    // row matches and the answer is 404.
    const http_method method = req.method == "POST" ? http_method::post : http_method::get;
    const bool known_method = req.method == "GET" || req.method == "HEAD" || req.method == "POST";
    for (const route& row : routes()) {
        if (!known_method || row.method != method) continue;
        req.matches = path_matches(row, req.path);
        // An empty result means the row does not fit; the first row that fits wins, so the table's
        // order matters. Moving req below is sound because the loop returns in that same pass.
        if (req.matches.empty()) continue;
        // Every route through the one adaptor from an error's kind to the answer's status.
        auto answer = [this, handler = row.handler, req = std::move(req)] {
            // Local to the call, so whatever a handler wrote before throwing is dropped and the
            // error response goes out instead.
            http_response res;
            try {
                handler(*parts_, req, res);
            } catch (const raykite_error& error) {
                // The message may quote a parameter's bytes: shown escaped, NUL included.
                return error_response(status_of(error.kind()), terminal_safe(error.message()));
            } catch (const std::exception& error) {
                return error_response(500, req.path + ": " + terminal_safe(error.what()));
            }
            return res;
        };
        return {std::move(answer), row.time == answer_time::may_block};
    }
    return answered_at_once(
        error_response(404, terminal_safe(req.method + " " + req.path) + ": no such route"));
}

}  // namespace raykite::web
