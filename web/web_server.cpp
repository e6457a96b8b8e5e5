#include "web/web_server.h"

#include "analysis/phase_map.h"

#include <httplib.h>

#include <nlohmann/json.hpp>

#include "core/raykite_error.h"
#include "core/terminal.h"
#include "state/live_state.h"

namespace raykite::web {
namespace {

using httplib::Request;
using httplib::Response;
using nlohmann::json;

constexpr std::size_t worker_threads = 32;

void refuse(Response& res, int status, const std::string& message) {
    res.status = status;
    res.set_content(json{{"error", message}}.dump(), "application/json");
}

std::string given_token(const Request& req) {
    if (req.has_header("X-Raykite-Token")) return req.get_header_value("X-Raykite-Token");
    return req.has_param("token") ? req.get_param_value("token") : "";
}

}  // namespace

web_server::web_server(server_options options, std::string token)
    : web_server(options, std::move(token),
                 std::make_unique<web_session>(session_places{
                     options.project_dir, options.exchange_dir, options.post_timeout_seconds}),
                 nullptr) {}

web_server::web_server(server_options options, std::string token, web_session& session)
    : web_server(std::move(options), std::move(token), std::unique_ptr<web_session>(), &session) {}

web_server::web_server(server_options options, std::string token,
                       std::unique_ptr<web_session> own, web_session* given)
    : options_(std::move(options)),
      http_(std::make_unique<httplib::Server>()),
      own_session_(std::move(own)),
      session_(given ? *given : *own_session_) {
    http_->set_payload_max_length(options_.max_body_bytes);
    // Every open page holds one thread with its event stream; the rest serve the requests.
    http_->new_task_queue = [] { return new httplib::ThreadPool(worker_threads); };
    port_ = options_.port == 0
                ? http_->bind_to_any_port(options_.bind_address)
                : (http_->bind_to_port(options_.bind_address, options_.port) ? options_.port : -1);
    if (port_ <= 0) {
        throw raykite_error("cannot listen on " + options_.bind_address + " port " +
                            std::to_string(options_.port));
    }
    guard_.emplace(std::move(token), hosts_of(options_.bind_address, port_));
    maker_ = std::make_unique<page_view_maker>(session_.history());
    watch_ = std::make_unique<state_watch>(
        live_state_path(options_.exchange_dir),
        [maker = maker_.get()](const live_state& state, const std::string& text) {
            return maker->view_of(state, text);
        },
        options_.project_dir + "/" + std::string(phase_map_file_name));
    // A fit's news reach the pages through their event streams.
    session_.on_fit_change([watch = watch_.get()] { watch->notify(); });
    session_.on_ensemble_change([watch = watch_.get()] { watch->notify(); });
    session_.history().on_change([watch = watch_.get()] { watch->notify(); });
    parts_.emplace(server_parts{options_, guard_->token(), *watch_, session_, traces_, stopping_});
    add_routes();
}

web_server::~web_server() {
    stop();
    session_.on_fit_change({});
    session_.on_ensemble_change({});
    session_.history().on_change({});
}

std::string web_server::address() const {
    return "http://" + hosts_of(options_.bind_address, port_).front() + "/?token=" + token();
}

void web_server::run() {
    // False only when accepting connections failed; a stop() ends it with true.
    if (!http_->listen_after_bind() && !stopping_) {
        throw raykite_error(error_kind::internal,
                            "stopped listening on " + options_.bind_address + " port " +
                                std::to_string(port_) + ": accepting connections failed");
    }
}

void web_server::stop() {
    stopping_ = true;
    watch_->release();
    http_->stop();
}

void web_server::add_routes() {
    httplib::Server& http = *http_;

    // Who may ask anything at all: checked once, before any route.
    http.set_pre_routing_handler([this](const Request& req, Response& res) {
        // One Host, checked whole: a second one (which a proxy or a browser may read instead
        // of the first) is refused rather than ignored.
        if (req.get_header_value_count("Host") != 1) {
            refuse(res, 400, "a request needs exactly one Host header");
            return httplib::Server::HandlerResponse::Handled;
        }
        if (!guard_->known_host(req.get_header_value("Host"))) {
            refuse(res, 403, "unknown host");
            return httplib::Server::HandlerResponse::Handled;
        }
        const bool open_path = req.path.starts_with("/page/") || req.path.starts_with("/lib/");
        if (!open_path && !same_token(given_token(req), guard_->token())) {
            refuse(res, 403, "open the address raykite-web printed, with its token");
            return httplib::Server::HandlerResponse::Handled;
        }
        if (req.method != "GET" && req.method != "HEAD") {
            const std::string origin = req.get_header_value("Origin");
            if (!req.has_header("X-Raykite-Token") ||
                (!origin.empty() && !guard_->same_origin(origin)) ||
                !req.get_header_value("Content-Type").starts_with("application/json")) {
                refuse(res, 403, "a change needs the page's token, its origin and a JSON body");
                return httplib::Server::HandlerResponse::Handled;
            }
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });

    // Every route through the one adaptor from an error's kind to the answer's status.
    for (const route& row : routes()) {
        auto answer = [this, handler = row.handler](const Request& req, Response& res) {
            try {
                handler(*parts_, req, res);
            } catch (const raykite_error& error) {
                // The message may quote a parameter's bytes: shown escaped, NUL included.
                refuse(res, status_of(error.kind()), terminal_safe(error.message()));
            }
        };
        if (row.method == http_method::get) {
            http.Get(row.path, answer);
        } else {
            http.Post(row.path, answer);
        }
    }
}

}  // namespace raykite::web
