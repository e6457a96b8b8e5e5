#include "web/routes.h"

#include <cmath>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>

#include "analysis/phase_map.h"
#include "exchange/field_text.h"
#include "interchange/model_text.h"
#include "panel/trace_gain.h"
#include "web/command_api.h"
#include "web/figure.h"
#include "web/pick_editing.h"
#include "web/program_points.h"
#include "web/state_watch.h"
#include "web/static_files.h"
#include "web/trace_cache.h"
#include "web/web_server.h"
#include "web/web_session.h"

namespace raykite::web {
namespace {

using nlohmann::json;

// Must match the text in index.html character for character, or page() refuses to serve it.
constexpr std::string_view token_placeholder = "__RAYKITE_TOKEN__";

// ---- What the handlers share ---------------------------------------------------------------

void send_json(http_response& res, const json& answer) {
    res.set_content(answer.dump(-1, ' ', false, json::error_handler_t::replace),
                    "application/json");
}

json json_body(const http_request& req) {
    json body = json::parse(req.body, nullptr, false);
    if (body.is_discarded()) throw raykite_error("the body is not JSON");
    return body;
}

// The latest view, once raykite has written its first state.
std::shared_ptr<const live_view> written_view(const server_parts& parts) {
    auto view = parts.watch.latest();
    // Version 0 stands for no state yet; not_ready becomes a 503, which tells the page to try
    // again later.
    if (view->version == 0) {
        throw raykite_error(error_kind::not_ready, "raykite has not written its live state yet");
    }
    return view;
}

// Reads the file whole and in binary, so images and fonts keep their bytes. A file that cannot be
// opened gives empty text, not an error.
std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void serve_file(const std::string& folder, const std::string& path, http_response& res) {
    const std::optional<std::string> file = file_in_folder(folder, path);
    const std::string_view type = content_type_of(path);
    if (!file || type.empty()) throw raykite_error(error_kind::not_found, "no such file");
    res.set_content(file_text(*file), std::string(type));
}

double number_param(const http_request& req, const char* name) {
    if (!req.has_param(name)) throw raykite_error(std::string("missing parameter ") + name);
    return parse_real(req.param(name), std::string("parameter ") + name);
}

// A picture size in pixels: a whole number from 1 to 4096.
int pixels_param(const http_request& req, const char* name) {
    const double value = number_param(req, name);
    if (value != std::floor(value) || value < 1.0 || value > 4096.0) {
        throw raykite_error(std::string("parameter ") + name + " is 1 to 4096 pixels");
    }
    return static_cast<int>(value);
}

// The reduction of a picture request, s/km: "slowness" when the page reduces by a velocity
// of its own, else raykite's.
double slowness_of(const http_request& req, double raykites_s_per_km) {
    if (!req.has_param("slowness")) return raykites_s_per_km;
    const double s = number_param(req, "slowness");
    if (!(s >= 0.0 && s <= 100.0)) {
        throw raykite_error("parameter slowness is 0 to 100 s/km, not " +
                            req.param("slowness"));
    }
    return s;
}

// The gain of a picture request: "gain" (none, max, rms, agc, tpow), with "window" in s
// for agc and "n" for tpow.
gain_settings gain_of(const http_request& req, double dt_s) {
    gain_settings gain;
    if (req.has_param("gain")) {
        const auto kind = gain_named(req.param("gain"));
        if (!kind) throw raykite_error("unknown gain " + req.param("gain"));
        gain.kind = *kind;
    }
    if (req.has_param("window")) gain.agc_window_s = number_param(req, "window");
    if (req.has_param("n")) gain.tpow_n = number_param(req, "n");
    if (const std::string fault = gain_fault(gain, dt_s); !fault.empty())
        throw raykite_error(fault);
    return gain;
}

// ---- The page and its files ----------------------------------------------------------------

void page(server_parts& parts, const http_request&, http_response& res) {
    std::string text = file_text(parts.options.page_dir + "/index.html");
    const auto at = text.find(token_placeholder);
    if (at == std::string::npos) {
        throw raykite_error(error_kind::internal, "the page has no place for its token");
    }
    text.replace(at, token_placeholder.size(), parts.token);
    res.set_header("Cache-Control", "no-store");
    res.set_content(text, "text/html; charset=utf-8");
}

void page_file(server_parts& parts, const http_request& req, http_response& res) {
    serve_file(parts.options.page_dir, req.matches[1], res);
}

void library_file(server_parts& parts, const http_request& req, http_response& res) {
    serve_file(parts.options.uplot_dir, req.matches[1], res);
}

// ---- The live view ---------------------------------------------------------------------------

void commands(server_parts&, const http_request&, http_response& res) { send_json(res, commands_json()); }

void view(server_parts& parts, const http_request&, http_response& res) {
    res.set_content(written_view(parts)->text, "application/json");
}

// The history now: a view holds it as it was when raykite wrote the view's state, before
// any pick edit since.
void history(server_parts& parts, const http_request&, http_response& res) {
    send_json(res, parts.session.history().as_json());
}

// Every new view as a Server-Sent Event "view", every change of the fit's status as an
// event "fit", of the ensemble's as an event "ensemble" and of the history as an event
// "history" (a pick edit, and its undo and redo, bring no new view; the first of each at
// once); the transport sends them as they come and keeps the stream open.
void events(server_parts& parts, const http_request&, http_response& res) {
    res.set_header("Cache-Control", "no-store");
    res.content_type = "text/event-stream";
    struct sent_so_far {
        long view = 0;
        long fit = -1;
        long ensemble = -1;
        long history = -1;
    };
    auto dump = [](const json& status) {
        return status.dump(-1, ' ', false, json::error_handler_t::replace);
    };
    res.events = [&parts, sent = std::make_shared<sent_so_far>(), dump] {
        std::string message;
        if (const auto latest = parts.watch.latest(); latest->version > sent->view) {
            sent->view = latest->version;
            message = "event: view\ndata: " + latest->text + "\n\n";
        }
        if (const long changes = parts.session.fit_changes(); changes != sent->fit) {
            sent->fit = changes;
            message += "event: fit\ndata: " + dump(parts.session.fit_status()) + "\n\n";
        }
        if (const long changes = parts.session.ensemble_changes(); changes != sent->ensemble) {
            sent->ensemble = changes;
            message += "event: ensemble\ndata: " + dump(parts.session.ensemble_status()) + "\n\n";
        }
        if (parts.session.history().version() != sent->history) {
            const json history = parts.session.history().as_json();
            sent->history = history["version"];
            message += "event: history\ndata: " + dump(history) + "\n\n";
        }
        return message;
    };
}

void traces_picture(server_parts& parts, const http_request& req, http_response& res) {
    const auto latest = parts.watch.latest();
    if (latest->version == 0 || !latest->state.panel) {
        throw raykite_error(error_kind::not_found, "raykite shows no trace panel");
    }
    const live_panel& panel = *latest->state.panel;
    const image_frame frame{number_param(req, "xmin"),
                            number_param(req, "xmax"),
                            number_param(req, "top"),
                            number_param(req, "bottom"),
                            slowness_of(req, latest->state.reduction_slowness_s_per_km),
                            pixels_param(req, "w"),
                            pixels_param(req, "h")};
    res.set_content(
        parts.traces.picture(panel, gain_of(req, panel.dt_s), frame, number_param(req, "clip")),
        "image/png");
}

void live_model(server_parts& parts, const http_request& req, http_response& res) {
    const auto latest = written_view(parts);
    const auto format = model_format_named(req.param("format"));
    if (!format || *format == model_format::binary) {
        throw raykite_error("the model comes as nd, csv or table");
    }
    res.set_content(model_text(latest->state.model, *format, "the live model"),
                    "text/plain; charset=utf-8");
}

void points_csv(server_parts& parts, const http_request&, http_response& res) {
    const program_points points = program_points_of(written_view(parts)->state);
    if (points.cut) res.set_header("X-Raykite-Points-Cut", "yes");
    res.set_content(points.csv, "text/csv; charset=utf-8");
}

// ---- Changes -----------------------------------------------------------------------------

void command(server_parts& parts, const http_request& req, http_response& res) {
    const json body = json_body(req);
    const posted_command posted = parts.session.post_command(body);
    send_json(res, {{"posted", body["name"]}, {"warnings", posted.warnings}});
}

void undo(server_parts& parts, const http_request&, http_response& res) {
    send_json(res, parts.session.restore(-1));
}

void redo(server_parts& parts, const http_request&, http_response& res) {
    send_json(res, parts.session.restore(+1));
}

void fit_start(server_parts& parts, const http_request& req, http_response& res) {
    send_json(res, parts.session.start_fit(json_body(req)));
}

void fit_status(server_parts& parts, const http_request&, http_response& res) {
    send_json(res, parts.session.fit_status());
}

void fit_accept(server_parts& parts, const http_request& req, http_response& res) {
    send_json(res, parts.session.accept_fit(json_body(req)));
}

void fit_refuse(server_parts& parts, const http_request& req, http_response& res) {
    send_json(res, parts.session.refuse_fit(json_body(req)));
}

void ensemble_start(server_parts& parts, const http_request& req, http_response& res) {
    send_json(res, parts.session.start_ensemble(json_body(req)));
}

void ensemble_status(server_parts& parts, const http_request&, http_response& res) {
    send_json(res, parts.session.ensemble_status());
}

void ensemble_stop(server_parts& parts, const http_request& req, http_response& res) {
    send_json(res, parts.session.stop_ensemble(json_body(req)));
}

// The project's phase map set from the page: {"codes": {"1": "turn-2,head-3", "3": "first"}}
// replaces it whole (a code given "nearest" is left out, as every code not named); the
// watcher sees the file change and sends the new view. {"codes": {}} clears it.
void phase_map_set(server_parts& parts, const http_request& req, http_response& res) {
    const json body = json_body(req);
    if (!body.is_object() || !body.contains("codes") || !body["codes"].is_object()) {
        throw raykite_error("a phase map is set as {\"codes\": {\"CODE\": \"BRANCH,...\"}}");
    }
    phase_map map;
    for (const auto& [code, choice] : body["codes"].items()) {
        if (!choice.is_string()) throw raykite_error("the choice of code " + code + " is text");
        set_phase_choice(code + "=" + choice.get<std::string>(), map);
    }
    std::erase_if(map, [](const auto& entry) { return entry.second.rule == phase_rule::nearest; });
    write_project_phase_map(parts.options.project_dir, map);
    json written = json::object();
    for (const auto& [code, choice] : map) written[std::to_string(code)] = phase_choice_text(choice);
    send_json(res, {{"codes", written}});
}

// ---- Picks on the traces ----------------------------------------------------------------

std::string picks_file_shown(const server_parts& parts) {
    // Returns a copy of the name, since the view it comes from may be released once this function
    // ends.
    const auto latest = written_view(parts);
    if (!latest->state.picks) {
        throw raykite_error(error_kind::not_found, "raykite was started without a picks file");
    }
    return latest->state.picks->file;
}

// The picks at the history's cursor, with the stations of the panel's traces (null when
// not known) for the picks the page makes.
void picks_get(server_parts& parts, const http_request&, http_response& res) {
    json answer = parts.session.picks(picks_file_shown(parts));
    const auto latest = written_view(parts);
    answer["stations"] = latest->state.panel
                             ? trace_stations_json(latest->state.panel->file, latest->state.panel->ntr)
                             : json(nullptr);
    send_json(res, answer);
}

void picks_edit(server_parts& parts, const http_request& req, http_response& res) {
    picks_file_shown(parts);
    send_json(res, parts.session.edit_picks(json_body(req)));
}

// The picks file replaced whole by the picks at the history's cursor, then raykite started
// again so that its own picture shows them.
void picks_save(server_parts& parts, const http_request&, http_response& res) {
    json answer = parts.session.save_picks(picks_file_shown(parts));
    answer["restart_s"] = nullptr;
    if (parts.options.restart_raykite) {
        answer["restart_s"] = parts.options.restart_raykite();
    } else {
        answer["note"] = "raykite-web did not start this raykite: restart it to show the new picks";
    }
    send_json(res, answer);
}

// ---- A survey's gathers -------------------------------------------------------------------

void require_survey(const server_parts& parts) {
    // This one callback decides for the whole survey: survey_switch and survey_fit call theirs
    // after this test alone, so the three options must be set together.
    if (!parts.options.survey_gathers) {
        throw raykite_error(error_kind::not_found,
                            "raykite-web serves one project, not a survey (start it with --survey DIR)");
    }
}

// {"survey", "current", "gathers": [{"name", "shot_x_km", "picks", "rms_s", "chi2_per_pick",
// "model": [{"vt_kmps", "vb_kmps", "dz_km"}...]}...]}
void survey_list(server_parts& parts, const http_request&, http_response& res) {
    require_survey(parts);
    send_json(res, parts.options.survey_gathers());
}

// {"gather": NAME}: answered at once; this server then ends and raykite-web serves the gather
// named (raykite quits in this one, saving, and starts in that one).
void survey_switch(server_parts& parts, const http_request& req, http_response& res) {
    require_survey(parts);
    const json body = json_body(req);
    if (!body.contains("gather") || !body["gather"].is_string()) {
        throw raykite_error("the body names no gather");
    }
    const std::string gather = body["gather"].get<std::string>();
    parts.options.switch_gather(gather);
    send_json(res, {{"switching", gather}});
}

// Every gather fitted at once, {"shared": true|false}: started, {"id": N}; the fit's status
// tells its progress, and its end once the models are saved and raykite runs again in the
// current gather.
void survey_fit(server_parts& parts, const http_request& req, http_response& res) {
    require_survey(parts);
    send_json(res, parts.options.fit_survey(json_body(req)));
}

// The fit of every gather: {"id", "state", "seconds", "stop_asked", "progress": {"round",
// "step", "objective", "start_objective", "evaluations"}, "report" or "error"}.
void survey_fit_status(server_parts& parts, const http_request&, http_response& res) {
    require_survey(parts);
    send_json(res, parts.options.survey_fit_status());
}

// {"id": N}: the fit of every gather numbered N stops at its next evaluation, keeping the
// best models so far.
void survey_fit_stop(server_parts& parts, const http_request& req, http_response& res) {
    require_survey(parts);
    const json body = json_body(req);
    if (!body.contains("id") || !body["id"].is_number_integer()) throw raykite_error("the body names no fit (id)");
    send_json(res, parts.options.stop_survey_fit(body["id"].get<long>()));
}

// {"x_km", "t_s", "half_s"} all optional: the onsets of every trace, or of the trace at
// x_km near t_s.
void autopick(server_parts& parts, const http_request& req, http_response& res) {
    const auto latest = written_view(parts);
    if (!latest->state.panel) throw raykite_error(error_kind::not_found, "raykite shows no trace panel");
    const live_panel& p = *latest->state.panel;
    const json body = req.body.empty() ? json::object() : json_body(req);
    auto optional_number = [&](const char* name) -> std::optional<double> {
        if (!body.contains(name)) return std::nullopt;
        if (!body[name].is_number()) throw raykite_error(std::string(name) + " is not a number");
        return body[name].get<double>();
    };
    const std::optional<double> half = optional_number("half_s");
    if (half && !(*half > 0.0)) throw raykite_error("half_s must be above 0");
    const trace_panel_data panel = load_panel(p.file, p.ntr, p.ns, p.dt_s, p.first_offset_km,
                                              p.trace_spacing_km, p.first_time_s);
    send_json(res, {{"onsets", panel_onsets_json(panel, optional_number("x_km"),
                                                 optional_number("t_s"), half.value_or(0.01))}});
}

std::string size_param(const http_request& req) {
    return req.has_param("size") ? req.param("size") : "column";
}

// The figure for print of the page's view: the ranges, reduction and units of the page's
// plot, a size ("column" or "page"), and the trace picture's clip and gain when the project
// has traces.
drawing figure_of(server_parts& parts, const http_request& req, const std::string& size,
                  const json& previous, bool branches = true, bool picks = true) {
    const auto latest = written_view(parts);
    figure_request request{number_param(req, "xmin"),
                           number_param(req, "xmax"),
                           number_param(req, "top"),
                           number_param(req, "bottom"),
                           slowness_of(req, latest->state.reduction_slowness_s_per_km),
                           req.param("units") == "m",
                           size,
                           std::nullopt,
                           previous,
                           branches,
                           picks};
    if (latest->state.panel && req.has_param("clip")) {
        const live_panel& panel = *latest->state.panel;
        const auto [w, h] = figure_trace_pixels(request);
        const image_frame frame{request.xmin_km, request.xmax_km, request.tmin_s,
                                request.tmax_s, request.slowness_s_per_km, w, h};
        request.traces_png =
            parts.traces.picture(panel, gain_of(req, panel.dt_s), frame, number_param(req, "clip"));
    }
    return figure_drawing(json::parse(latest->text), request);
}

void figure_svg_route(server_parts& parts, const http_request& req, http_response& res) {
    res.set_content(figure_svg(figure_of(parts, req, size_param(req), json::array())), "image/svg+xml");
}

void figure_pdf_route(server_parts& parts, const http_request& req, http_response& res) {
    res.set_content(figure_pdf(figure_of(parts, req, size_param(req), json::array())), "application/pdf");
}

// The page's T-X plot as it shows it (size "plot": no velocity-depth panel), with the
// previous model's branches when the page shows them, posted as {"previous": [branches],
// "curves": false, "picks": false} (the last two when the page hides them).
drawing plot_of(server_parts& parts, const http_request& req) {
    if (req.has_param("size") && req.param("size") != "plot")
        throw raykite_error("the plot is drawn at its own size, not \"" + req.param("size") + "\"");
    const json body = req.body.empty() ? json::object() : json_body(req);
    const json previous = body.value("previous", json::array());
    if (!previous.is_array()) throw raykite_error("previous is not a list of branches");
    for (const json& b : previous) {
        if (!b.is_object() || !b.contains("name") || !b["name"].is_string() || !b.contains("kind") ||
            !b["kind"].is_string() || !b.contains("colour") || !b["colour"].is_string() ||
            !b.contains("x_km") || !b["x_km"].is_array() || !b.contains("t_s") || !b["t_s"].is_array())
            throw raykite_error("previous holds an entry that is no branch (name, kind, colour, x_km, t_s)");
        for (const char* key : {"x_km", "t_s"})
            for (const json& v : b[key])
                if (!v.is_number()) throw raykite_error(std::string("previous: a value of ") + key + " is not a number");
    }
    auto shown = [&](const char* name) {
        if (!body.contains(name)) return true;
        if (!body[name].is_boolean()) throw raykite_error(std::string(name) + " is not true or false");
        return body[name].get<bool>();
    };
    return figure_of(parts, req, "plot", previous, shown("curves"), shown("picks"));
}

void plot_svg_route(server_parts& parts, const http_request& req, http_response& res) {
    res.set_content(figure_svg(plot_of(parts, req)), "image/svg+xml");
}

void plot_png_route(server_parts& parts, const http_request& req, http_response& res) {
    res.set_content(figure_png(plot_of(parts, req), 2.0), "image/png");
}

constexpr http_method get = http_method::get;
constexpr http_method post = http_method::post;
constexpr answer_time quick = answer_time::quick;
constexpr answer_time may_block = answer_time::may_block;

constexpr route route_table[] = {
    {get, "/", page, may_block},
    {get, "/page/(.*)", page_file, may_block},
    {get, "/lib/(.*)", library_file, may_block},
    {get, "/api/commands", commands, quick},
    {get, "/api/view", view, quick},
    {get, "/api/history", history, quick},
    {get, "/api/events", events, quick},
    {get, "/api/traces.png", traces_picture, may_block},
    {get, "/api/model", live_model, may_block},
    {get, "/api/points.csv", points_csv, may_block},
    {get, "/api/figure.svg", figure_svg_route, may_block},
    {get, "/api/figure.pdf", figure_pdf_route, may_block},
    {post, "/api/plot.svg", plot_svg_route, may_block},
    {post, "/api/plot.png", plot_png_route, may_block},
    {post, "/api/command", command, may_block},
    {post, "/api/undo", undo, may_block},
    {post, "/api/redo", redo, may_block},
    {post, "/api/fit", fit_start, may_block},
    {get, "/api/fit", fit_status, quick},
    {post, "/api/fit/accept", fit_accept, may_block},
    {post, "/api/fit/refuse", fit_refuse, may_block},
    {post, "/api/ensemble", ensemble_start, may_block},
    {get, "/api/ensemble", ensemble_status, quick},
    {post, "/api/ensemble/stop", ensemble_stop, may_block},
    {post, "/api/phase-map", phase_map_set, may_block},
    {get, "/api/picks", picks_get, may_block},
    {post, "/api/picks", picks_save, may_block},
    {post, "/api/picks/edit", picks_edit, may_block},
    {post, "/api/autopick", autopick, may_block},
    {get, "/api/survey", survey_list, may_block},
    {post, "/api/survey/switch", survey_switch, may_block},
    {post, "/api/survey/fit", survey_fit, may_block},
    {get, "/api/survey/fit", survey_fit_status, quick},
    {post, "/api/survey/fit/stop", survey_fit_stop, may_block},
};

}  // namespace

// The span refers to a constant table that lasts as long as the program, so callers may keep it.
std::span<const route> routes() { return route_table; }

std::vector<std::string> path_matches(const route& row, const std::string& path) {
    constexpr std::string_view rest = "(.*)";
    const std::string_view pattern = row.path;
    if (!pattern.ends_with(rest)) {
        return pattern == path ? std::vector<std::string>{path} : std::vector<std::string>{};
    }
    const std::string_view prefix = pattern.substr(0, pattern.size() - rest.size());
    if (!path.starts_with(prefix)) return {};
    return {path, path.substr(prefix.size())};
}

// Has no default case, so a compiler can warn when a new error kind is not handled here.
int status_of(error_kind kind) {
    switch (kind) {
        case error_kind::refused: return 400;
        case error_kind::conflict: return 409;
        case error_kind::not_found: return 404;
        case error_kind::not_ready: return 503;
        case error_kind::internal: return 500;
    }
    // Reached just for a value outside the named kinds, which is treated as an internal error.
    return 500;
}

}  // namespace raykite::web
