// raykite-web's HTTP server: the page, its libraries, the live view pushed as Server-Sent
// Events, the trace picture, the live model in its text forms, and the commands the page
// posts. The routes themselves are the table of web/routes.cpp.
//
// The transport (web/http_transport) carries the requests, with its deadlines and limits;
// this server checks who asks and routes. Every request must name this server in exactly
// one Host header. Everything under /api/ and the page itself need the per-run token (the
// "token" query parameter or the X-Raykite-Token header); a request that changes something
// needs the header, a JSON body and, when the browser sends an Origin, this server's own.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "web/access_guard.h"
#include "web/http_transport.h"
#include "web/page_view.h"
#include "web/routes.h"
#include "web/state_watch.h"
#include "web/trace_cache.h"
#include "web/web_session.h"

namespace raykite::web {

struct server_options {
    std::string bind_address = "127.0.0.1";
    int port = 0;           // 0: any free port
    std::string page_dir;   // index.html, app.js, style.css
    std::string uplot_dir;  // uPlot's dist folder
    std::string project_dir;
    std::string exchange_dir;
    double post_timeout_seconds = 5.0;
    transport_limits limits;  // deadlines, the body's size, connections and workers
    // Restarts the raykite raykite-web started, so that it reads the picks file again, and
    // gives the seconds until its first picture; empty when raykite-web is attached to a
    // raykite it did not start.
    std::function<double()> restart_raykite;
    // A survey's gathers as the page lists them, and the switch to another gather (raykite-web
    // answers, then ends this server and serves the gather named); both empty when one project
    // is served.
    std::function<nlohmann::json()> survey_gathers;
    std::function<void(const std::string& gather)> switch_gather;
    // Starts the fit of every gather at once (the body {"shared": true}: one model with time
    // terms, else each its own with a smoothness term), after which raykite starts again on
    // the fitted model: {"id": N}. Its status (job_runner's, the progress of the fit's steps),
    // and the stop of fit N, keeping the best models so far: {"stopping": N}.
    std::function<nlohmann::json(const nlohmann::json& body)> fit_survey;
    std::function<nlohmann::json()> survey_fit_status;
    std::function<nlohmann::json(long id)> stop_survey_fit;
};

class web_server {
  public:
    // Binds at once; throws raykite_error when the address or port cannot be had.
    web_server(server_options options, std::string token);
    // As above, keeping what lives between requests in `session` (one of a survey's gathers),
    // which must outlive the server.
    web_server(server_options options, std::string token, web_session& session);
    ~web_server();
    web_server(const web_server&) = delete;
    web_server& operator=(const web_server&) = delete;

    int port() const { return http_->port(); }
    const std::string& token() const { return guard_->token(); }
    // The address to open, with the token.
    std::string address() const;

    // Serves until stop(); call on one thread. Throws raykite_error when accepting
    // connections failed.
    void run();
    // From any thread: answers under way are sent, event streams ended, then run() returns.
    void stop();

  private:
    web_server(server_options options, std::string token, std::unique_ptr<web_session> own,
               web_session* given);
    // Who may ask, then which route answers and where it runs.
    http_plan plan(http_request request);

    server_options options_;
    std::unique_ptr<http_transport> http_;
    std::optional<access_guard> guard_;
    std::unique_ptr<web_session> own_session_;  // when no session is given
    web_session& session_;  // before the watch, which records in its history
    std::unique_ptr<page_view_maker> maker_;
    std::unique_ptr<state_watch> watch_;
    trace_cache traces_;
    std::optional<server_parts> parts_;
};

}  // namespace raykite::web
