#include "web/web_server.h"

#include <httplib.h>
#include <sys/stat.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "analysis/misfit_report.h"
#include "core/raykite_error.h"
#include "exchange/field_text.h"
#include "fit/fit_request.h"
#include "frontend/live_fit.h"
#include "frontend/model_route.h"
#include "frontend/raykite_process.h"
#include "frontend/route_posting.h"
#include "interchange/model_text.h"
#include "web/command_api.h"
#include "web/page_view.h"
#include "web/program_points.h"
#include "web/static_files.h"

namespace raykite::web {
namespace {

using httplib::Request;
using httplib::Response;
using nlohmann::json;

constexpr std::string_view token_placeholder = "__RAYKITE_TOKEN__";
constexpr std::size_t worker_threads = 32;

std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void refuse(Response& res, int status, const std::string& message) {
    res.status = status;
    res.set_content(json{{"error", message}}.dump(), "application/json");
}

std::string given_token(const Request& req) {
    if (req.has_header("X-Raykite-Token")) return req.get_header_value("X-Raykite-Token");
    return req.has_param("token") ? req.get_param_value("token") : "";
}

double number_param(const Request& req, const char* name) {
    if (!req.has_param(name)) throw raykite_error(std::string("missing parameter ") + name);
    return parse_real(req.get_param_value(name), std::string("parameter ") + name);
}

// A picture size in pixels: a whole number from 1 to 4096.
int pixels_param(const Request& req, const char* name) {
    const double value = number_param(req, name);
    if (value != std::floor(value) || value < 1.0 || value > 4096.0) {
        throw raykite_error(std::string("parameter ") + name + " is 1 to 4096 pixels");
    }
    return static_cast<int>(value);
}

// A refusal because of what runs, not of what was asked: 409.
struct fit_busy : raykite_error {
    using raykite_error::raykite_error;
};

// The JSON answer of `handle` to the request's JSON body; 400 for a body that is no JSON or
// that `handle` refuses, 409 when it is busy.
template <class Handle>
void answer_json(const Request& req, Response& res, Handle handle) {
    const json body = json::parse(req.body, nullptr, false);
    if (body.is_discarded()) {
        refuse(res, 400, "the body is not JSON");
        return;
    }
    try {
        res.set_content(handle(body).dump(-1, ' ', false, json::error_handler_t::replace),
                        "application/json");
    } catch (const fit_busy& error) {
        refuse(res, 409, error.what());
    } catch (const raykite_error& error) {
        refuse(res, 400, error.what());
    }
}

void serve_file(const std::string& folder, const std::string& path, Response& res) {
    const std::optional<std::string> file = file_in_folder(folder, path);
    const std::string_view type = content_type_of(path);
    if (!file || type.empty()) {
        refuse(res, 404, "no such file");
        return;
    }
    res.set_content(file_text(*file), std::string(type));
}

}  // namespace

web_server::web_server(server_options options, std::string token)
    : options_(std::move(options)), http_(std::make_unique<httplib::Server>()) {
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
    maker_ = std::make_shared<page_view_maker>();
    watch_ = std::make_unique<state_watch>(
        live_state_path(options_.exchange_dir),
        [maker = maker_](const live_state& state, const std::string& text) {
            return maker->view_of(state, text);
        });
    add_routes();
}

web_server::~web_server() { stop(); }

std::string web_server::address() const {
    return "http://" + hosts_of(options_.bind_address, port_).front() + "/?token=" + token();
}

void web_server::run() { http_->listen_after_bind(); }

void web_server::stop() {
    stopping_ = true;
    watch_->release();
    http_->stop();
}

std::string web_server::trace_picture(const live_panel& panel, const gain_settings& gain,
                                      const image_frame& frame, double clip) {
    struct stat status {};
    const long long changed_ns = ::stat(panel.file.c_str(), &status) == 0
                                     ? status.st_mtim.tv_sec * 1000000000LL + status.st_mtim.tv_nsec
                                     : -1;
    const std::string key = panel.file + "\n" + std::to_string(panel.ntr) + " " +
                            std::to_string(panel.ns) + " " + std::to_string(changed_ns) + "\n" +
                            gain_description(gain);
    std::lock_guard lock(panel_mutex_);
    if (key != panel_key_) {
        panel_key_.clear();
        panel_ = load_panel(panel.file, panel.ntr, panel.ns, panel.dt_s, panel.first_offset_km,
                            panel.trace_spacing_km, panel.first_time_s);
        for (int k = 0; k < panel_.ntr; ++k) {
            gain_trace(&panel_.amp[static_cast<std::size_t>(k) * panel_.ns], 1, panel_.ns,
                       panel_.dt_s, panel_.first_time_s, gain);
        }
        panel_key_ = key;
    }
    return traces_png(panel_, frame, clip);
}

// The gain of a picture request: "gain" (none, max, rms, agc, tpow), with "window" in s
// for agc and "n" for tpow.
static gain_settings gain_of(const Request& req, double dt_s) {
    gain_settings gain;
    if (req.has_param("gain")) {
        const auto kind = gain_named(req.get_param_value("gain"));
        if (!kind) throw raykite_error("unknown gain " + req.get_param_value("gain"));
        gain.kind = *kind;
    }
    if (req.has_param("window")) gain.agc_window_s = number_param(req, "window");
    if (req.has_param("n")) gain.tpow_n = number_param(req, "n");
    if (const std::string fault = gain_fault(gain, dt_s); !fault.empty())
        throw raykite_error(fault);
    return gain;
}

json web_server::restore(int direction) {
    const std::optional<history_entry> target = maker_->history().step(direction);
    if (!target) throw raykite_error(direction < 0 ? "nothing to undo" : "nothing to redo");
    const live_state held = running_raykite(options_.project_dir, options_.exchange_dir);
    const model_route route =
        plan_exact_model_route(held.model, held.current_layer,
                               {held.steps.vincrement_kmps, held.steps.thickness_increment_km},
                               target->model, target->current_layer);
    maker_->history().start_restore(direction);
    route_posting posting;
    std::optional<live_state> now;
    try {
        posting = post_route(options_.exchange_dir, route.commands, options_.post_timeout_seconds);
        now = read_live_state(options_.exchange_dir);
    } catch (const raykite_error&) {
        if (const auto latest = read_live_state(options_.exchange_dir)) {
            maker_->history().finish_restore(*latest);
        }
        throw;
    }
    if (!now) throw raykite_error("raykite's live state is gone");
    maker_->history().finish_restore(*now);
    std::vector<std::string> misses;
    for (const route_miss& m : route.misses) {
        misses.push_back("layer " + std::to_string(m.layer) + " " + m.param +
                         ": no field or step gives " + std::to_string(m.wanted));
    }
    if (posting.refusal) misses.push_back("raykite refused " + posting.posted.back());
    const std::vector<std::string> differences = model_differences(now->model, target->model);
    return {{"direction", direction < 0 ? "undo" : "redo"},
            {"sequence", target->sequence},
            {"commands", posting.posted},
            {"exact", differences.empty() && misses.empty()},
            {"inexact", misses},
            {"differences", differences}};
}

json web_server::start_fit(const json& body) {
    if (!body.is_object())
        throw raykite_error("a fit is asked for as {\"layers\": ..., \"params\": ...}");
    live_fit_request request;
    for (const auto& [key, value] : body.items()) {
        if (key != "layers" && key != "params")
            throw raykite_error("unknown field \"" + key + "\"");
        if (!value.is_string()) throw raykite_error(key + " is given as text");
    }
    request.layers = body.value("layers", "");
    request.params = body.value("params", request.params);
    // What the fit cannot read is refused here, before the worker starts.
    fit_request checked;
    if (!request.layers.empty()) set_fit_layers(request.layers, checked);
    set_fit_params(request.params, checked);
    const live_state state = running_raykite(options_.project_dir, options_.exchange_dir);
    for (const int layer : checked.layers) {
        if (layer < 1 || layer > state.model.nl) {
            throw raykite_error("fit: layer " + std::to_string(layer) + " is not one of the " +
                                std::to_string(state.model.nl) + " layers");
        }
    }
    const std::optional<long> id =
        fits_.start([state, request] { return fit_live_state(state, request); });
    if (!id) throw fit_busy("a fit is under way; wait for its report");
    return {{"id", *id}};
}

json web_server::accept_fit(const json& body) {
    if (!body.is_object() || !body.contains("id") || !body["id"].is_number_integer()) {
        throw raykite_error("a fit is accepted as {\"id\": N}");
    }
    std::optional<live_fit> fit = fits_.accept(body["id"].get<long>());
    if (!fit) throw fit_busy("no finished fit numbered " + body["id"].dump() + " to accept");
    maker_->history().start_route(fit->route.reached, "fit");
    posted_fit posted;
    try {
        posted = post_live_fit(options_.project_dir, options_.exchange_dir, *fit,
                               options_.post_timeout_seconds);
    } catch (const raykite_error&) {
        if (const auto latest = read_live_state(options_.exchange_dir)) {
            maker_->history().finish_route(*latest);
        }
        throw;
    }
    maker_->history().finish_route(posted.now);
    json answer = {{"posted", posted.posting.posted},
                   {"sequence", posted.now.sequence},
                   {"refused", posted.posting.refusal.has_value()},
                   {"not_as_posted", posted.unequal},
                   {"misfit", misfit_json(posted.misfit)}};
    answer["misfit"].erase("residuals");
    if (posted.posting.refusal) answer["refusal"] = posted.posting.refusal->lines;
    return answer;
}

void web_server::add_routes() {
    httplib::Server& http = *http_;

    http.set_pre_routing_handler([this](const Request& req, Response& res) {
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

    http.Get("/", [this](const Request&, Response& res) {
        std::string page = file_text(options_.page_dir + "/index.html");
        const auto at = page.find(token_placeholder);
        if (at == std::string::npos) {
            refuse(res, 500, "the page has no place for its token");
            return;
        }
        page.replace(at, token_placeholder.size(), token());
        res.set_header("Cache-Control", "no-store");
        res.set_content(page, "text/html; charset=utf-8");
    });
    http.Get("/page/(.*)", [this](const Request& req, Response& res) {
        serve_file(options_.page_dir, req.matches[1], res);
    });
    http.Get("/lib/(.*)", [this](const Request& req, Response& res) {
        serve_file(options_.uplot_dir, req.matches[1], res);
    });

    http.Get("/api/commands", [](const Request&, Response& res) {
        res.set_content(commands_json().dump(), "application/json");
    });
    http.Get("/api/view", [this](const Request&, Response& res) {
        const auto view = watch_->latest();
        if (view->version == 0) {
            refuse(res, 503, "raykite has not written its live state yet");
            return;
        }
        res.set_content(view->text, "application/json");
    });
    http.Get("/api/events", [this](const Request&, Response& res) {
        res.set_header("Cache-Control", "no-store");
        auto sent = std::make_shared<long>(0);
        res.set_chunked_content_provider(
            "text/event-stream", [this, sent](std::size_t, httplib::DataSink& sink) {
                const auto view = watch_->wait_newer(*sent, std::chrono::seconds(10));
                if (stopping_) {
                    sink.done();
                    return true;
                }
                std::string message = ": still here\n\n";  // keeps the connection open
                if (view->version > *sent) {
                    *sent = view->version;
                    message = "event: view\ndata: " + view->text + "\n\n";
                }
                return sink.write(message.data(), message.size());
            });
    });
    http.Get("/api/traces.png", [this](const Request& req, Response& res) {
        try {
            const auto view = watch_->latest();
            if (view->version == 0 || !view->state.panel) {
                refuse(res, 404, "raykite shows no trace panel");
                return;
            }
            const live_panel& panel = *view->state.panel;
            const image_frame frame{number_param(req, "xmin"),
                                    number_param(req, "xmax"),
                                    number_param(req, "top"),
                                    number_param(req, "bottom"),
                                    view->state.reduction_slowness_s_per_km,
                                    pixels_param(req, "w"),
                                    pixels_param(req, "h")};
            res.set_content(
                trace_picture(panel, gain_of(req, panel.dt_s), frame, number_param(req, "clip")),
                "image/png");
        } catch (const raykite_error& error) {
            refuse(res, 400, error.what());
        }
    });

    http.Get("/api/model", [this](const Request& req, Response& res) {
        const auto view = watch_->latest();
        const auto format = model_format_named(req.get_param_value("format"));
        if (view->version == 0) {
            refuse(res, 503, "raykite has not written its live state yet");
        } else if (!format || *format == model_format::binary) {
            refuse(res, 400, "the model comes as nd, csv or table");
        } else {
            try {
                res.set_content(model_text(view->state.model, *format, "the live model"),
                                "text/plain; charset=utf-8");
            } catch (const raykite_error& error) {
                refuse(res, 400, error.what());
            }
        }
    });

    for (const auto& [path, direction] : {std::pair{"/api/undo", -1}, std::pair{"/api/redo", 1}}) {
        http.Post(path, [this, direction](const Request&, Response& res) {
            std::unique_lock busy(restore_mutex_, std::try_to_lock);
            if (!busy) {
                refuse(res, 409, "an undo or redo is under way");
                return;
            }
            try {
                res.set_content(restore(direction).dump(), "application/json");
            } catch (const raykite_error& error) {
                refuse(res, 400, error.what());
            }
        });
    }

    http.Post("/api/fit", [this](const Request& req, Response& res) {
        answer_json(req, res, [this](const json& body) { return start_fit(body); });
    });
    http.Get("/api/fit", [this](const Request&, Response& res) {
        res.set_content(fits_.status().dump(-1, ' ', false, json::error_handler_t::replace),
                        "application/json");
    });
    http.Post("/api/fit/accept", [this](const Request& req, Response& res) {
        std::unique_lock busy(restore_mutex_, std::try_to_lock);
        if (!busy) {
            refuse(res, 409, "an undo, redo or fit is being posted");
            return;
        }
        answer_json(req, res, [this](const json& body) { return accept_fit(body); });
    });
    http.Post("/api/fit/refuse", [this](const Request& req, Response& res) {
        answer_json(req, res, [this](const json& body) {
            if (!body.is_object() || !body.contains("id") || !body["id"].is_number_integer() ||
                !fits_.refuse(body["id"].get<long>())) {
                throw fit_busy("no finished fit of that number to refuse");
            }
            return json{{"refused", body["id"]}};
        });
    });
    http.Get("/api/points.csv", [this](const Request&, Response& res) {
        const auto view = watch_->latest();
        if (view->version == 0) {
            refuse(res, 503, "raykite has not written its live state yet");
            return;
        }
        const program_points points = program_points_of(view->state);
        if (points.cut) res.set_header("X-Raykite-Points-Cut", "yes");
        res.set_content(points.csv, "text/csv; charset=utf-8");
    });

    http.Post("/api/command", [this](const Request& req, Response& res) {
        answer_json(req, res, [this](const json& body) {
            const posted_command posted = post_from_json(
                body, options_.project_dir, options_.exchange_dir, options_.post_timeout_seconds);
            return json{{"posted", body["name"]}, {"warnings", posted.warnings}};
        });
    });
}

}  // namespace raykite::web
