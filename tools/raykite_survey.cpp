// raykite-survey: a survey of many gathers, each a raykite project, made from pick tables,
// listed, fitted jointly and exported for 2-D work.
#include <signal.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "core/file_output.h"
#include "core/program_main.h"
#include "core/raykite_error.h"
#include "fit/fit_request.h"
#include "frontend/init_project.h"
#include "interchange/model_text.h"
#include "interchange/sensor_table.h"
#include "interchange/shot_picks.h"
#include "gather/station_geometry.h"
#include "interchange/station_files.h"
#include "interchange/text_input.h"
#include "survey/joint_fit.h"
#include "survey/survey_exports.h"
#include "survey/survey_folder.h"
#include "survey/survey_projects.h"
#include "survey/survey_section.h"
#include "survey/survey_sources.h"
#include "survey/survey_statics.h"
#include "tools/survey/survey_report.h"

namespace raykite {
namespace {

struct matching_options {
    std::vector<std::string> phase;
    bool first_arrivals = false;

    void add_to(CLI::App& app) {
        app.add_option("--phase", phase, "CODE=BRANCH[,BRANCH...]: match picks of a phase code to these branches");
        app.add_flag("--first-arrivals", first_arrivals, "match every pick to the first arrival");
    }
    misfit_options options() const {
        if (first_arrivals && !phase.empty()) throw raykite_error("--first-arrivals and --phase: one at a time");
        misfit_options o;
        o.first_arrivals = first_arrivals;
        for (const std::string& text : phase) add_phase_mapping(text, o.phase_map);
        return o;
    }
};

struct init_options {
    std::string directory;
    std::string picks;
    std::string shots_geo;
    std::string receivers_geo;
    std::string model;
    std::vector<std::string> layers;
    std::string statics = "model";
    double replacement_mps = 0.0;
    std::optional<double> datum_m;
    double shot_depth_m = 0.0;
    double default_uncertainty_s = default_pick_uncertainty_s;
    bool force = false;
    matching_options matching;
};

struct fit_options {
    std::string directory;
    bool shared = false;
    bool time_terms = false;
    double smoothness = 1.0;
    std::string layers = "all";
    std::string params = "vt,vb,dz";
    double time_term_prior_s = 0.1;
    double prior_speed_mps = 1000.0;
    double prior_thickness_m = 10000.0;
    std::string start_model;
    bool dry_run = false;
    bool json = false;
    matching_options matching;
};

struct export_options {
    std::string directory;
    std::string grid, interfaces, shot_table, sensor_table;
    double dx_m = 0.0, dz_m = 0.0;
    bool force = false;
};

void write_output(const std::string& path, const std::string& text, bool force) {
    if (path == "-") {
        std::fwrite(text.data(), 1, text.size(), stdout);
    } else if (force) {
        replace_file(path, text);
    } else {
        create_new_file(path, text);
    }
}

layer_model starting_model(const init_options& o) {
    if (!o.model.empty() && !o.layers.empty()) throw raykite_error("give --model or --layer, not both");
    if (!o.model.empty()) return load_model(o.model, std::nullopt).model;
    return model_of_layers(o.layers);
}

int run_init(const init_options& o) {
    if (o.picks.empty()) throw raykite_error("init needs --picks TABLE");
    const std::string text = read_text_file(o.picks);
    survey_record survey;
    survey.directory = o.directory;
    if (!o.shots_geo.empty() || !o.receivers_geo.empty()) {
        if (o.shots_geo.empty() || o.receivers_geo.empty()) {
            throw raykite_error("--shots-geo and --receivers-geo go together");
        }
        const station_table shots = read_station_table(o.shots_geo);
        const station_table receivers = read_station_table(o.receivers_geo);
        survey.gathers = gathers_from_station_picks(read_station_picks(text, o.picks), shots, receivers, o.picks);
    } else {
        if (pick_layout_of(text) != pick_layout::shots) {
            throw raykite_error(o.picks + ": not a multi-shot table (\"xshot direction 0 0\" shot lines); a table "
                                "of station numbers needs --shots-geo and --receivers-geo");
        }
        survey.gathers = gathers_from_shot_table(read_shot_table(text, o.picks), o.default_uncertainty_s);
    }
    for (gather_record& g : survey.gathers) g.shot_depth_km = o.shot_depth_m / 1000.0;
    const std::optional<statics_mode> mode = statics_mode_named(o.statics);
    if (!mode) throw raykite_error("--statics takes model, vertical or ray, not " + o.statics);
    survey.statics.mode = *mode;
    survey.statics.replacement_velocity_kmps = o.replacement_mps / 1000.0;
    if (o.datum_m) survey.statics.datum_elevation_km = *o.datum_m / 1000.0;
    const layer_model start = starting_model(o);
    const std::vector<gather_statics> statics = create_survey(survey, start, o.matching.options(), o.force);
    std::printf(" made %s: %zu gathers\n", o.directory.c_str(), survey.gathers.size());
    std::fputs(statics_table(survey, statics).c_str(), stdout);
    return 0;
}

int run_list(const std::string& directory, bool json, const matching_options& matching) {
    const survey_record survey = read_survey(directory);
    const std::vector<survey_gather> gathers = load_gathers(survey);
    const std::string out = json ? list_json(survey, gathers, matching.options())
                                 : list_table(survey, gathers, matching.options());
    std::fputs(out.c_str(), stdout);
    return 0;
}

int run_statics(const std::string& directory, const matching_options& matching) {
    const survey_record survey = read_survey(directory);
    const std::vector<survey_gather> gathers = load_gathers(survey);
    std::vector<gather_statics> statics;
    for (std::size_t k = 0; k < survey.gathers.size(); ++k) {
        statics.push_back(statics_of(survey.gathers[k], survey.statics, datum_elevation_km(survey),
                                     gathers[k].model, matching.options()));
    }
    std::fputs(statics_table(survey, statics).c_str(), stdout);
    return 0;
}

// SIGINT and SIGTERM stop a fit at its next evaluation: a thread waits for them while the
// fit runs, so no handler and no global flag is needed.
class stop_on_signals {
  public:
    stop_on_signals() {
        sigemptyset(&signals_);
        sigaddset(&signals_, SIGINT);
        sigaddset(&signals_, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &signals_, nullptr);
        waiter_ = std::thread([this] {
            const timespec pause{0, 50'000'000};
            while (!done_) {
                if (sigtimedwait(&signals_, nullptr, &pause) > 0) stop_ = true;
            }
        });
    }
    ~stop_on_signals() {
        done_ = true;
        waiter_.join();
        pthread_sigmask(SIG_UNBLOCK, &signals_, nullptr);
    }
    const std::atomic<bool>* flag() const { return &stop_; }

  private:
    sigset_t signals_{};
    std::atomic<bool> stop_{false};
    std::atomic<bool> done_{false};
    std::thread waiter_;
};

int run_fit(const fit_options& o) {
    survey_record survey = read_survey(o.directory);
    const std::vector<survey_gather> gathers = load_gathers(survey);
    if (gathers.empty()) throw raykite_error(o.directory + ": the survey has no gathers");
    joint_request request;
    request.kind = o.shared ? joint_kind::shared : joint_kind::neighbours;
    if (o.time_terms && !o.shared) throw raykite_error("--time-terms go with --shared (one model for all gathers)");
    request.time_terms = o.time_terms;
    request.smoothness = o.smoothness;
    request.time_term_prior_s = o.time_term_prior_s;
    if (o.smoothness < 0.0) throw raykite_error("--smoothness must be 0 or more");
    if (o.layers == "all") {
        for (int i = 1; i <= gathers.front().model.nl; ++i) request.parameters.layers.push_back(i);
    } else {
        request.parameters.layers = parse_fit_layers(o.layers);
    }
    set_fit_params(o.params, request.parameters);
    request.parameters.prior_speed_kmps = o.prior_speed_mps / 1000.0;
    request.parameters.prior_thickness_km = o.prior_thickness_m / 1000.0;
    if (!o.start_model.empty()) {
        if (!o.shared) throw raykite_error("--start-model goes with --shared");
        request.shared_start = load_model(o.start_model, std::nullopt).model;
    }
    const misfit_options options = o.matching.options();

    const bool terminal = ::isatty(STDERR_FILENO) != 0;
    joint_control control;
    stop_on_signals stopper;
    control.stop = stopper.flag();
    if (terminal) {
        control.progress = [](const joint_progress& p) {
            std::fprintf(stderr, "\r raykite-survey fit: round %d, step %d, objective %.6g (start %.6g), %d evaluations  ",
                         p.round, p.iteration, p.objective, p.start_objective, p.evaluations);
            std::fflush(stderr);
        };
    }
    const joint_report report = fit_jointly(gathers, options, request, control);
    if (terminal) std::fputs("\n", stderr);

    if (!o.dry_run) {
        for (std::size_t k = 0; k < survey.gathers.size(); ++k) {
            save_gather_model(survey, survey.gathers[k], report.gathers[k].model);
            survey.gathers[k].time_term_s = report.gathers[k].time_term_s;
        }
        write_survey(survey);
    }
    const std::string out = o.json ? fit_json(survey, report) : fit_table(survey, report);
    std::fputs(out.c_str(), stdout);
    if (!o.json) {
        std::printf(o.dry_run ? " nothing saved (--dry-run)\n" : " saved the models into the gathers' raykite.out\n");
    }
    return 0;
}

int run_export(const export_options& o) {
    const survey_record survey = read_survey(o.directory);
    if (o.grid.empty() && o.interfaces.empty() && o.shot_table.empty() && o.sensor_table.empty()) {
        throw raykite_error("export needs at least one of --grid, --interfaces, --shot-table, --sensor-table");
    }
    // Everything is made before the first file is written.
    std::vector<std::pair<std::string, std::string>> files;
    if (!o.grid.empty() || !o.interfaces.empty()) {
        const std::vector<survey_gather> gathers = load_gathers(survey);
        const std::vector<section_column> columns = survey_columns(survey, gathers);
        if (!o.grid.empty()) {
            grid_axes axes = default_axes(columns, 101, 101);
            if (o.dx_m > 0.0) {
                const double span = (axes.x_count - 1) * axes.x_step_km;
                axes.x_step_km = o.dx_m / 1000.0;
                axes.x_count = static_cast<int>(std::floor(span / axes.x_step_km + 1e-9)) + 1;
            }
            if (o.dz_m > 0.0) {
                const double span = (axes.z_count - 1) * axes.z_step_km;
                axes.z_step_km = o.dz_m / 1000.0;
                axes.z_count = static_cast<int>(std::floor(span / axes.z_step_km + 1e-9)) + 1;
            }
            files.emplace_back(o.grid, section_grid_csv(columns, axes));
        }
        if (!o.interfaces.empty()) files.emplace_back(o.interfaces, interfaces_csv(columns));
    }
    if (!o.shot_table.empty()) files.emplace_back(o.shot_table, shot_table_text(survey_shot_blocks(survey)));
    if (!o.sensor_table.empty()) files.emplace_back(o.sensor_table, sensor_table_text(survey_sensor_table(survey)));
    for (const auto& [path, text] : files) {
        write_output(path, text, o.force);
        if (path != "-") std::printf(" wrote %s\n", path.c_str());
    }
    return 0;
}

int run(int argc, char** argv) {
    CLI::App app{"raykite-survey: a survey of many gathers, each a raykite project"};
    app.require_subcommand(1);

    init_options init;
    CLI::App* init_cmd = app.add_subcommand("init", "make a survey folder from a pick table");
    init_cmd->add_option("DIR", init.directory, "the survey folder")->required();
    init_cmd->add_option("--picks", init.picks,
                         "the picks: a multi-shot table as raykite-picks reads, or with --shots-geo and "
                         "--receivers-geo a table of \"shot receiver time earliest latest\" by station")->required();
    init_cmd->add_option("--shots-geo", init.shots_geo, "shot stations: number x y z (m)");
    init_cmd->add_option("--receivers-geo", init.receivers_geo, "receiver stations: number x y z (m)");
    init_cmd->add_option("--model", init.model, "every gather's starting model (binary, .nd, CSV or table)");
    init_cmd->add_option("--layer", init.layers, "a layer of the starting model, VT,VB,DZ in m/s, m/s, m (top first)");
    init_cmd->add_option("--statics", init.statics, "model, vertical or ray (default model)");
    init_cmd->add_option("--replacement-velocity-mps", init.replacement_mps, "the statics' replacement velocity");
    init_cmd->add_option("--datum-m", init.datum_m, "the datum's elevation (default: the highest shot or receiver)");
    init_cmd->add_option("--shot-depth-m", init.shot_depth_m, "every shot's depth below the ground (default 0)");
    init_cmd->add_option("--default-uncertainty-s", init.default_uncertainty_s,
                         "the uncertainty of a pick the table gives none (default 0.05)");
    init_cmd->add_flag("--force", init.force, "replace an existing survey's files");
    init.matching.add_to(*init_cmd);

    std::string list_dir;
    bool list_as_json = false;
    matching_options list_matching;
    CLI::App* list_cmd = app.add_subcommand("list", "the gathers: position, picks, RMS and chi2 per pick");
    list_cmd->add_option("DIR", list_dir, "the survey folder")->required();
    list_cmd->add_flag("--json", list_as_json, "as JSON");
    list_matching.add_to(*list_cmd);

    std::string statics_dir;
    matching_options statics_matching;
    CLI::App* statics_cmd = app.add_subcommand("statics", "the statics of every gather");
    statics_cmd->add_option("DIR", statics_dir, "the survey folder")->required();
    statics_matching.add_to(*statics_cmd);

    fit_options fit;
    CLI::App* fit_cmd = app.add_subcommand("fit", "fit the gathers jointly and save their models");
    fit_cmd->add_option("DIR", fit.directory, "the survey folder")->required();
    fit_cmd->add_flag("--shared", fit.shared, "one model for every gather (default: each its own, with --smoothness)");
    fit_cmd->add_flag("--time-terms", fit.time_terms, "with --shared: a time term per gather");
    fit_cmd->add_option("--time-term-prior-s", fit.time_term_prior_s, "damping of the time terms towards 0 (default 0.1; 0: none)");
    fit_cmd->add_option("--smoothness", fit.smoothness, "weight of the neighbours' differences (default 1; 0: independent)");
    fit_cmd->add_option("--layers", fit.layers, "layers to fit: all (default) or 1,2,3");
    fit_cmd->add_option("--params", fit.params, "values to fit: any of vt,vb,dz (default all three)");
    fit_cmd->add_option("--prior-speed-mps", fit.prior_speed_mps, "damping scale of velocities (default 1000; 0: none)");
    fit_cmd->add_option("--prior-thickness-m", fit.prior_thickness_m, "damping scale of thicknesses (default 10000; 0: none)");
    fit_cmd->add_option("--start-model", fit.start_model, "with --shared: start from this model instead of the first gather's");
    fit_cmd->add_flag("--dry-run", fit.dry_run, "report only; the gathers' models stay");
    fit_cmd->add_flag("--json", fit.json, "the report as JSON");
    fit.matching.add_to(*fit_cmd);

    export_options exports;
    CLI::App* export_cmd = app.add_subcommand("export", "the section, interfaces and picks for 2-D work");
    export_cmd->add_option("DIR", exports.directory, "the survey folder")->required();
    export_cmd->add_option("--grid", exports.grid, "the section v(x, z) as CSV x_km,z_km,v_kmps ('-': standard output)");
    export_cmd->add_option("--dx-m", exports.dx_m, "the grid's step along the line (default: 101 nodes)");
    export_cmd->add_option("--dz-m", exports.dz_m, "the grid's step in depth (default: 101 nodes)");
    export_cmd->add_option("--interfaces", exports.interfaces, "the layers' bases as polylines, CSV");
    export_cmd->add_option("--shot-table", exports.shot_table, "every gather's picks as the multi-shot table");
    export_cmd->add_option("--sensor-table", exports.sensor_table, "sensors and shot-geophone-time data (m, s)");
    export_cmd->add_flag("--force", exports.force, "replace existing files");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e);
    }
    if (*init_cmd) return run_init(init);
    if (*list_cmd) return run_list(list_dir, list_as_json, list_matching);
    if (*statics_cmd) return run_statics(statics_dir, statics_matching);
    if (*fit_cmd) return run_fit(fit);
    return run_export(exports);
}

}  // namespace
}  // namespace raykite

int main(int argc, char** argv) {
    return raykite::run_program("raykite-survey", [&] { return raykite::run(argc, argv); });
}
