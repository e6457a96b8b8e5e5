// raykite-web: raykite in the browser. Run in a project, it starts raykite there (or, with
// --attach, works with the raykite already running), serves the page on 127.0.0.1 and
// prints the address to open; it stops the raykite it started when it ends.
#include <signal.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "config/config_text.h"
#include "config/project_directories.h"
#include "config/raykite_settings.h"
#include "core/argument_reader.h"
#include "core/file_input.h"
#include "core/file_output.h"
#include "core/program_main.h"
#include "core/raykite_error.h"
#include "core/text_field.h"
#include "exchange/field_text.h"
#include "state/live_state.h"
#include "frontend/raykite_process.h"
#include "fit/fit_request.h"
#include "survey/joint_fit.h"
#include "survey/survey_folder.h"
#include "survey/survey_projects.h"
#include "tools/survey/survey_report.h"
#include "web/access_guard.h"
#include "web/job_runner.h"
#include "web/raykite_child.h"
#include "web/web_server.h"

namespace {

using raykite::raykite_error;

constexpr const char* usage =
    "usage: raykite-web [--port N] [--bind ADDR] [--attach] [--picks FILE] [--raykite PROGRAM]\n"
    "                   [--survey DIR]\n"
    "  Run in a raykite project. Starts raykite there and serves its page; prints the\n"
    "  address to open in the browser. --port 0 (the default) takes any free port.\n"
    "  --bind ADDR    listen on ADDR instead of 127.0.0.1 (anyone who can reach it and has\n"
    "                 the address with its token can change the model)\n"
    "  --attach       work with the raykite already running in the project (picks saved\n"
    "                 from the page reach its own picture only once you start it again;\n"
    "                 without --attach raykite-web starts it again after each save)\n"
    "  --picks FILE   the picks file raykite reads when raykite.config wants picks\n"
    "                 (default picks.txt)\n"
    "  --raykite PROGRAM  the raykite program to start (default: the one installed or\n"
    "                 built beside this program)\n"
    "  --raykite-curves complete|sweep  how the raykite it starts draws its own curves:\n"
    "                 the complete branches, as the page (default), or its sweep's points\n"
    "  --survey DIR   serve the survey made by raykite-survey in DIR: raykite runs in one\n"
    "                 gather at a time (the first, to begin with); the page lists the gathers,\n"
    "                 draws them along the line and switches between them\n"
    "  --web-dir DIR  the page's files: DIR/page (index.html and its scripts) and DIR/lib\n"
    "                 (uPlot); default ../share/raykite/web beside this program\n";

struct web_arguments {
    int port = 0;
    std::string bind = "127.0.0.1";
    bool attach = false;
    std::string picks = "picks.txt";
    std::string raykite;
    std::string raykite_curves = "complete";
    std::string web_dir;  // empty: the one beside this program
    std::string survey;   // empty: the project of the working directory
    bool help = false;  // --help or --version answered: nothing more to do
};

web_arguments parse(const std::vector<std::string>& args) {
    web_arguments result;
    raykite::argument_reader line("raykite-web", usage);
    line.needs_value_hint(" (see --help)")
        .unknown_message(
            [](const std::string& a) { return "unknown argument " + a + " (see --help)"; })
        .value("--port",
               [&](const std::string& text) {
                   const long port = raykite::parse_integer(text, "--port");
                   if (port < 0 || port > 65535) throw raykite_error("--port: 0 to 65535");
                   result.port = static_cast<int>(port);
               })
        .value("--bind", [&](const std::string& text) { result.bind = text; })
        .flag("--attach", [&] { result.attach = true; })
        .value("--picks", [&](const std::string& text) { result.picks = text; })
        .value("--raykite", [&](const std::string& text) { result.raykite = text; })
        .value("--raykite-curves",
               [&](const std::string& text) {
                   if (text != "complete" && text != "sweep") {
                       throw raykite_error("--raykite-curves is complete or sweep, not " + text);
                   }
                   result.raykite_curves = text;
               })
        .value("--web-dir", [&](const std::string& text) { result.web_dir = text; })
        .value("--survey", [&](const std::string& text) { result.survey = text; })
        .operands([](const std::string& a) {
            throw raykite_error("unknown argument " + a + " (see --help)");
        });
    result.help = !line.parse(args);
    if (result.attach && !result.survey.empty()) {
        throw raykite_error("--attach and --survey: raykite-web starts raykite in each gather itself");
    }
    return result;
}

bool is_file(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// The directory of this program's executable; empty when the system does not say.
std::string own_directory() {
    std::vector<char> self(4096);
    const ssize_t n = ::readlink("/proc/self/exe", self.data(), self.size() - 1);
    if (n <= 0) return "";
    const std::string path(self.data(), static_cast<std::size_t>(n));
    return path.substr(0, path.rfind('/'));
}

// raykite installed beside this program (bin/), or built beside it (build/driver/), else
// the one on PATH.
std::string raykite_program() {
    const std::string dir = own_directory();
    if (!dir.empty()) {
        for (const std::string& candidate : {dir + "/raykite", dir + "/../driver/raykite"}) {
            if (is_file(candidate)) return candidate;
        }
    }
    return "raykite";
}

// Every connection is an open file: the soft limit is raised as far as the hard one allows
// (up to 4096), so that the server's own limits on connections, not the files it may open,
// decide who is answered.
void raise_open_file_limit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
    const rlim_t wanted = std::min<rlim_t>(limit.rlim_max, 4096);
    if (limit.rlim_cur >= wanted) return;
    limit.rlim_cur = wanted;
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

// The page's folder: installed as PREFIX/share/raykite/web beside PREFIX/bin, and linked
// to the sources in the same place of a build (BUILD/share/raykite/web beside BUILD/tools).
// Every file the page needs is checked before anything starts.
std::string checked_web_dir(const std::string& given) {
    std::string dir = given;
    if (dir.empty()) {
        const std::string own = own_directory();
        if (own.empty()) throw raykite_error("cannot find this program's directory; give --web-dir");
        dir = own + "/../share/raykite/web";
    }
    std::string missing;
    std::string names = RAYKITE_WEB_FILES;  // "page/index.html,...,lib/uPlot.min.css"
    for (std::size_t start = 0; start < names.size();) {
        std::size_t end = names.find(',', start);
        if (end == std::string::npos) end = names.size();
        const std::string name = names.substr(start, end - start);
        if (!is_file(dir + "/" + name)) missing += (missing.empty() ? "" : ", ") + name;
        start = end + 1;
    }
    if (!missing.empty()) {
        throw raykite_error("the page's files are missing in " + dir + ": " + missing +
                            " (reinstall raykite, or name their folder with --web-dir)");
    }
    return dir;
}

bool config_wants_picks(const std::string& project) {
    const std::optional<raykite::raykite_settings> settings =
        raykite::read_raykite_settings(project + "/raykite.config");
    return settings && settings->picks_wanted;
}

// raykite starts with the window of its configuration: the one it showed is written there
// (to the configuration's millimetre and millisecond) before it starts again. A
// configuration that cannot take it is left as it was, and said so.
void keep_window(const std::string& config, const raykite::live_window& window) {
    auto text_of = [](double value) {
        char text[32];
        std::snprintf(text, sizeof text, "%.3f", value);
        return std::string(text);
    };
    try {
        const int fd = ::open(config.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) throw raykite_error("cannot open " + config + ": " + std::strerror(errno));
        const std::string text = raykite::read_and_close(fd, "cannot read " + config);
        raykite::replace_file(
            config, raykite::config_text_with(text,
                                              {{"plot_min_x_m", text_of(1000.0 * window.xmin_km)},
                                               {"plot_max_x_m", text_of(1000.0 * window.xmax_km)},
                                               {"plot_min_t_s", text_of(window.tmin_s)},
                                               {"plot_max_t_s", text_of(window.tmax_s)}},
                                              config));
    } catch (const raykite_error& error) {
        std::cerr << "raykite-web: raykite starts again with the window of its configuration: "
                  << error.what() << std::endl;
    }
}

// What raykite is started with in a project.
struct raykite_launch {
    std::string program;
    std::string project;
    std::string exchange;
    std::string answers;  // the picks file's name when raykite.config wants picks
    std::vector<std::string> arguments;
};

std::unique_ptr<raykite::web::raykite_child> start_raykite(const raykite_launch& launch) {
    return std::make_unique<raykite::web::raykite_child>(
        launch.program, launch.project, launch.answers, launch.exchange + "/raykite-terminal.log",
        launch.arguments);
}

// The answers raykite reads at its start in `project`: the picks file's name when its
// configuration wants picks.
std::string answers_in(const std::string& project, const std::string& picks_name) {
    if (!config_wants_picks(project)) return "";
    // raykite reads the name from the first 40 columns of its answer.
    if (picks_name.size() > raykite::name_width) {
        throw raykite_error("--picks: raykite reads picks file names of at most " +
                            std::to_string(raykite::name_width) + " characters, not " + picks_name);
    }
    const std::string picks = picks_name.starts_with("/") ? picks_name : project + "/" + picks_name;
    if (!is_file(picks)) {
        throw raykite_error("raykite.config wants picks, and there is no picks file " + picks +
                            " (name it with --picks FILE)");
    }
    return picks_name + "\n";
}

// Ends `child` (its quit saves the model it holds), keeps the window it showed in its
// configuration and starts raykite as `next` says: in the same project after a picks save,
// in another gather for a switch. Waits for the new raykite's first state; the seconds it took.
// `between` runs while no raykite runs (a fit of every gather of a survey writes their models);
// when it fails, raykite starts all the same and its error follows.
double start_again(std::unique_ptr<raykite::web::raykite_child>& child, const raykite_launch& now,
                   const raykite_launch& next, const std::function<void()>& between = {}) {
    const auto began = std::chrono::steady_clock::now();
    auto seconds = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    };
    const std::optional<raykite::live_state> held = raykite::read_live_state(now.exchange);
    child->stop(now.exchange, 10.0);
    if (held) keep_window(now.project + "/raykite.config", held->window);
    std::exception_ptr failed;
    if (between) {
        try {
            between();
        } catch (...) {
            failed = std::current_exception();
        }
    }
    child = start_raykite(next);
    for (;;) {
        const std::optional<raykite::live_state> state = raykite::read_live_state(next.exchange);
        if (state && state->pid == child->pid()) break;
        if (!child->running()) {
            throw raykite_error(raykite::error_kind::internal,
                                "raykite ended as it started again; its terminal output is in " +
                                    next.exchange + "/raykite-terminal.log");
        }
        if (seconds() > 20.0) {
            throw raykite_error(raykite::error_kind::internal,
                                "raykite wrote no state within 20 s of starting again");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (failed) std::rethrow_exception(failed);
    return seconds();
}

// The page's list of a survey's gathers: raykite-survey's list, with each gather's model and
// the positions of its picks' receivers.
nlohmann::json survey_gathers_json(const std::string& directory, const std::string& current) {
    const raykite::survey_record survey = raykite::read_survey(directory);
    const std::vector<raykite::survey_gather> gathers = raykite::load_gathers(survey);
    nlohmann::json list = nlohmann::json::parse(
        raykite::list_json(survey, gathers, raykite::misfit_options{}));
    for (std::size_t k = 0; k < gathers.size(); ++k) {
        const raykite::layer_model& m = gathers[k].model;
        nlohmann::json layers = nlohmann::json::array();
        for (int i = 1; i <= m.nl; ++i) {
            layers.push_back({{"vt_kmps", m.vt[i]}, {"vb_kmps", m.vb[i]}, {"dz_km", m.dz[i]}});
        }
        list["gathers"][k]["model"] = layers;
        // Where the gather has picks: its receivers' positions along the line.
        nlohmann::json receivers = nlohmann::json::array();
        for (const raykite::gather_pick& pick : survey.gathers[k].picks) receivers.push_back(pick.receiver_x_km);
        list["gathers"][k]["receivers_x_km"] = receivers;
    }
    list["current"] = current;
    return list;
}

// What the page asks of a fit of every gather: {"shared": true|false, "terms": "statics" |
// "shot-delays" | "delay-times"} (the shared model's terms; statics when not given), read
// before raykite is stopped for it.
struct survey_fit_choice {
    bool shared = false;
    std::string terms = "statics";
};

survey_fit_choice survey_fit_choice_of(const nlohmann::json& body) {
    survey_fit_choice choice;
    if (body.contains("shared")) {
        if (!body["shared"].is_boolean()) throw raykite_error("\"shared\" is true or false");
        choice.shared = body["shared"].get<bool>();
    }
    if (body.contains("terms")) {
        if (!body["terms"].is_string()) throw raykite_error("\"terms\" is statics, shot-delays or delay-times");
        choice.terms = body["terms"].get<std::string>();
    }
    if (choice.terms != "statics" && choice.terms != "shot-delays" && choice.terms != "delay-times") {
        throw raykite_error("\"terms\" is statics, shot-delays or delay-times, not " + choice.terms);
    }
    return choice;
}

// Fits every gather of the survey at once, as raykite-survey fit does with all layers and
// values (--shared with --time-terms, --shot-delays or --delay-times, else --smoothness 1),
// reporting each step to the job and stopping when it asks (with the best models so far),
// and saves the models into the gathers; the fit's summary.
nlohmann::json fit_all_gathers(const std::string& directory, const survey_fit_choice& choice,
                               const raykite::web::job_controls& job) {
    raykite::survey_record survey = raykite::read_survey(directory);
    const std::vector<raykite::survey_gather> gathers = raykite::load_gathers(survey);
    const bool shared = choice.shared;
    raykite::joint_request request;
    request.kind = shared ? raykite::joint_kind::shared : raykite::joint_kind::neighbours;
    request.time_terms = shared && choice.terms == "statics";
    request.shot_delays = shared && choice.terms == "shot-delays";
    request.delay_times = shared && choice.terms == "delay-times";
    for (int i = 1; i <= gathers.front().model.nl; ++i) request.parameters.layers.push_back(i);
    raykite::set_fit_params("vt,vb,dz", request.parameters);
    raykite::joint_control control;
    control.stop = job.stop;
    control.progress = [&job](const raykite::joint_progress& p) {
        job.progress({{"round", p.round},
                      {"step", p.iteration},
                      {"objective", p.objective},
                      {"start_objective", p.start_objective},
                      {"evaluations", p.evaluations}});
    };
    const raykite::joint_report report =
        raykite::fit_jointly(gathers, raykite::misfit_options{}, request, control);
    for (std::size_t k = 0; k < survey.gathers.size(); ++k) {
        raykite::save_gather_model(survey, survey.gathers[k], report.gathers[k].model);
        survey.gathers[k].time_term_s = report.gathers[k].time_term_s;
    }
    raykite::write_survey(survey);
    return {{"kind", raykite::joint_kind_name(report.kind)}, {"terms", shared ? choice.terms : ""},
            {"picks", report.picks},
            {"chi2_before", report.chi2_before}, {"chi2_after", report.chi2_after},
            {"stopped", report.stopped}, {"stop_reason", report.stop_reason}};
}

int run(const web_arguments& args) {
    if (args.help) return 0;  // the usage or the version is printed
    const std::string web_dir = checked_web_dir(args.web_dir);
    raise_open_file_limit();
    std::optional<raykite::survey_record> survey;
    std::string current;  // the gather served, in a survey
    if (!args.survey.empty()) {
        survey = raykite::read_survey(args.survey);
        if (survey->gathers.empty()) throw raykite_error("the survey " + args.survey + " has no gathers");
        current = survey->gathers.front().name;
        // Each gather's raykite finds its project in its working directory.
        ::unsetenv("RAYKITE");
        ::unsetenv("RAYKITE_INVISIBLE");
    }
    auto directories_of = [&](const std::string& gather) {
        if (!survey) return raykite::find_existing_project_directories();
        for (const raykite::gather_record& g : survey->gathers) {
            if (g.name == gather) return raykite::project_directories_in(raykite::gather_directory(*survey, g));
        }
        throw raykite_error("the survey " + args.survey + " has no gather " + gather);
    };
    if (args.bind != "127.0.0.1" && args.bind != "::1") {
        std::cerr << "raykite-web: warning: listening on " << args.bind
                  << ", not only on this machine; whoever reaches it with the printed address "
                     "can change the model\n";
    }

    // Signals end the server from one thread that waits for them.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    const std::string program = args.raykite.empty() ? raykite_program() : args.raykite;
    auto launch_in = [&](const raykite::project_directories& dirs) {
        const std::string project = dirs.project.string();
        return raykite_launch{program, project, dirs.exchange.string(), answers_in(project, args.picks),
                              {"--curves", args.raykite_curves}};
    };

    std::unique_ptr<raykite::web::raykite_child> child;
    std::mutex child_mutex;  // a restart replaces the child while the server runs
    raykite::project_directories dirs = directories_of(current);
    raykite_launch launch;
    if (args.attach) {
        raykite::running_raykite(dirs.project.string(), dirs.exchange.string());
    } else {
        launch = launch_in(dirs);
        child = start_raykite(launch);
    }

    // The fit of every gather of a survey runs beside the servers of the gathers; it ends
    // (stopped, waited for) before the raykite it starts again.
    std::optional<raykite::web::job_runner> survey_fits;
    if (survey) survey_fits.emplace();
    auto fit_running = [&] { return survey_fits && survey_fits->status()["state"] == "running"; };

    const std::string token = raykite::web::new_token();
    int port = args.port;
    // What the page keeps between requests, per gather of a survey: its history stays when
    // the page goes to another gather and comes back.
    std::map<std::string, std::unique_ptr<raykite::web::web_session>> sessions;
    for (bool first = true;; first = false) {
        const std::string project = dirs.project.string();
        const std::string exchange = dirs.exchange.string();
        raykite::web::server_options options;
        options.bind_address = args.bind;
        options.port = port;
        options.page_dir = web_dir + "/page";
        options.uplot_dir = web_dir + "/lib";
        options.project_dir = project;
        options.exchange_dir = exchange;
        options.limits.max_body_bytes = 1 << 20;  // the picks the page saves: some thousand lines
        if (child) {
            // raykite reads its picks only at its start: after the page saves them, it is ended
            // (its quit saves the model it holds) and started again on the saved model.
            options.restart_raykite = [&]() -> double {
                const std::lock_guard lock(child_mutex);
                return start_again(child, launch, launch);
            };
        }
        std::mutex next_mutex;
        std::string next;  // the gather asked for
        std::atomic<bool> switching{false};
        if (survey) {
            options.survey_gathers = [&] { return survey_gathers_json(args.survey, current); };
            options.fit_survey = [&](const nlohmann::json& body) {
                // raykite quits in the current gather (saving what it holds, which the fit
                // starts from) and starts again on the fitted model. Not while the page
                // switches gathers (next_mutex makes the two checks one).
                const std::lock_guard asked(next_mutex);
                if (switching) throw raykite_error(raykite::error_kind::conflict, "the page is switching gathers");
                const survey_fit_choice choice = survey_fit_choice_of(body);
                const std::optional<long> id = survey_fits->start([&, choice](const raykite::web::job_controls& job) {
                    const std::lock_guard lock(child_mutex);
                    nlohmann::json answer;
                    start_again(child, launch, launch,
                                [&] { answer = fit_all_gathers(args.survey, choice, job); });
                    return answer;
                });
                if (!id) throw raykite_error(raykite::error_kind::conflict, "a fit of every gather runs already");
                return nlohmann::json{{"id", *id}};
            };
            options.survey_fit_status = [&] { return survey_fits->status(); };
            options.stop_survey_fit = [&](long id) {
                if (!survey_fits->stop(id)) {
                    throw raykite_error(raykite::error_kind::conflict,
                                        "the fit of every gather numbered " + std::to_string(id) + " is not running");
                }
                return nlohmann::json{{"stopping", id}};
            };
            options.switch_gather = [&](const std::string& gather) {
                directories_of(gather);  // refuses a gather the survey does not hold
                const std::lock_guard lock(next_mutex);
                if (fit_running()) {
                    throw raykite_error(raykite::error_kind::conflict,
                                        "a fit of every gather runs; stop it or wait for its end first");
                }
                if (gather == current) return;
                next = gather;
                switching = true;
            };
        }
        auto& session = sessions[current];
        if (!session) {
            session = std::make_unique<raykite::web::web_session>(
                raykite::web::session_places{project, exchange, options.post_timeout_seconds});
        }
        raykite::web::web_server server(options, token, *session);
        port = server.port();
        if (first) std::cout << "raykite-web: open " << server.address() << std::endl;

        std::atomic<bool> served{false};
        bool signalled = false;
        std::string attached_gone;  // why the raykite attached to is no more; set by the stopper
        // Read once here: `child` is replaced under child_mutex while raykite starts again.
        const bool attached = !child;
        std::thread stopper([&] {
            timespec pause{0, 20'000'000};
            for (int look = 0; !served; ++look) {
                if (sigtimedwait(&stop_signals, nullptr, &pause) > 0) {
                    signalled = true;
                    break;
                }
                // A switch of gathers ends this server once its answer is on the way.
                if (switching) break;
                // raykite's end ends the server, unless it is being started again.
                const std::unique_lock lock(child_mutex, std::try_to_lock);
                if (lock.owns_lock() && child && !child->running()) break;
                // The raykite attached to ends the server too, once a second looked for (a
                // raykite started again in the project meanwhile is served on).
                if (attached && look % 50 == 49) {
                    try {
                        raykite::running_raykite(project, exchange);
                    } catch (const raykite_error& error) {
                        attached_gone = error.what();
                        break;
                    }
                }
            }
            server.stop();
        });
        server.run();
        served = true;
        stopper.join();
        if (!attached_gone.empty()) {
            std::cout << "raykite-web: the raykite it was attached to is no more (" << attached_gone
                      << "); raykite-web ends" << std::endl;
        }
        if (switching && !signalled && child && child->running()) {
            const std::lock_guard lock(next_mutex);
            const raykite::project_directories to = directories_of(next);
            const raykite_launch next_launch = launch_in(to);
            const std::lock_guard held(child_mutex);
            const double seconds = start_again(child, launch, next_launch);
            std::cout << "raykite-web: gather " << next << " (raykite started in " << seconds
                      << " s)" << std::endl;
            current = next;
            dirs = to;
            launch = next_launch;
            continue;
        }
        break;
    }
    survey_fits.reset();  // a running fit stops, saves what it has and starts raykite again
    if (child) {
        const std::lock_guard lock(child_mutex);
        const bool stopped_here = child->running();
        if (stopped_here) child->stop(launch.exchange, 10.0);
        if (!stopped_here && child->status() != 0) {
            throw raykite_error("raykite ended with status " + std::to_string(child->status()) +
                                "; its terminal output is in " + launch.exchange +
                                "/raykite-terminal.log");
        }
        std::cout << "raykite-web: raykite has ended" << std::endl;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return raykite::run_program(
        "raykite-web", [&] { return run(parse(std::vector<std::string>(argv + 1, argv + argc))); });
}
