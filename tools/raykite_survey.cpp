// raykite-survey: a survey of many gathers, each a raykite project, made from pick tables,
// listed, fitted jointly and exported for 2-D work.
#include <signal.h>
#include <spawn.h>

// Runs the sub-commands init, list, statics, fit and export of a command-line tool that keeps many
// gathers in one survey folder. run() takes the command word off the line, a second option reader
// fills that command's option struct, and one run_ function then works on a survey_record. init
// builds that record from a pick table or from SEG-2 records and has to create the folder before
// raykite-segy can put trace panels into it; the other commands start by reading the record back
// from the folder. Options arrive in metres and metres per second and are divided by 1000 on their
// way into the record or request, which hold km and km/s. Bad input is thrown as raykite_error and
// travels up through run() to run_program in main.
extern char** environ;  // the environment raykite-segy inherits
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "core/argument_reader.h"
#include "core/file_output.h"
#include "core/program_main.h"
#include "core/raykite_error.h"
#include "fit/fit_request.h"
#include "frontend/init_project.h"
#include "interchange/model_text.h"
#include "interchange/shot_picks.h"
#include "gather/read_gather.h"
#include "gather/seg2_file.h"
#include "gather/station_geometry.h"
#include "interchange/interval_picks.h"
#include "interchange/station_picks.h"
#include "interchange/text_input.h"
#include "survey/joint_fit.h"
#include "survey/survey_exports.h"
#include "survey/survey_folder.h"
#include "survey/survey_projects.h"
#include "survey/survey_section.h"
#include "survey/survey_sources.h"
#include "survey/survey_statics.h"
#include "tools/picks/auto_picks.h"
#include "tools/survey/survey_report.h"

namespace raykite {
namespace {

// How picks are matched to phases, shared by init, list, statics and fit. Parsing only collects
// the texts; options() checks and converts them afterwards, so the order of the options on the
// command line does not matter.
struct matching_options {
    std::vector<std::string> phase;
    bool first_arrivals = false;

    // The two callbacks keep a pointer to this object, so it must stay alive and unmoved until the
    // reader has parsed the line.
    void add_to(argument_reader& line) {
        line.value("--phase", [this](const std::string& v) { phase.push_back(v); });
        line.flag("--first-arrivals", [this] { first_arrivals = true; });
    }
    // Builds a fresh misfit_options on each call and throws when both ways of matching were given.
    // Callers that write files call it before the first write, so that a bad --phase text stops
    // them early.
    misfit_options options() const {
        if (first_arrivals && !phase.empty()) throw raykite_error("--first-arrivals and --phase: one at a time");
        misfit_options o;
        o.first_arrivals = first_arrivals;
        // Repeated --phase options add to one map, in the order they were given.
        for (const std::string& text : phase) add_phase_mapping(text, o.phase_map);
        return o;
    }
};

// Values as typed for init, still in metres, m/s and seconds. The texts for statics, model and
// layers are checked in run_init, not while parsing.
struct init_options {
    std::string directory;
    std::string picks;
    std::string shots_geo;
    std::string receivers_geo;
    std::string model;
    std::vector<std::string> layers;
    std::string statics = "model";
    double replacement_mps = 0.0;
    // Optional because 0 m is a real datum: only a value that was given may replace the record's
    // own setting.
    std::optional<double> datum_m;
    double shot_depth_m = 0.0;
    double default_uncertainty_s = default_pick_uncertainty_s;
    std::vector<std::string> traces;  // FILE (SEG-2, by its shot point) or NAME=FILE
    // Kept as text and handed to raykite-segy unparsed; empty means the option is not passed on.
    std::string traces_max_time_s;
    bool auto_pick = false;  // without --picks: each record picked by the automatic picker
    bool force = false;
    matching_options matching;
};

// raykite-segy beside this program, else the one on PATH.
std::string segy_program() {
    // readlink reports a length and writes no terminating zero, so the string is built from
    // exactly n characters. A link at /opt/bin/raykite-survey gives the folder /opt/bin and the
    // candidate /opt/bin/raykite-segy.
    std::vector<char> self(4096);
    const ssize_t n = ::readlink("/proc/self/exe", self.data(), self.size() - 1);
    if (n > 0) {
        std::string dir(self.data(), static_cast<std::size_t>(n));
        dir = dir.substr(0, dir.rfind('/'));
        // Only an executable neighbour is taken. Otherwise, or when the link cannot be read, the
        // bare name is returned and posix_spawnp looks it up on PATH.
        if (::access((dir + "/raykite-segy").c_str(), X_OK) == 0) return dir + "/raykite-segy";
    }
    return "raykite-segy";
}

// Starts the program named by arguments[0], waits for it to end and throws unless it exits with
// status 0. `file` serves only the error messages. The child shares this program's stdout and
// stderr, so its own complaint appears before the exception's text.
void run_segy(const std::vector<std::string>& arguments, const std::string& file) {
    std::fflush(stdout);  // what this program said comes before raykite-segy's lines
    // The array points into the strings of `arguments`, which outlive the call, and must end with
    // a null pointer. The const_cast only satisfies the parameter type of posix_spawnp.
    std::vector<char*> argv;
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawnp returns the error number itself, so any result other than 0 means no child was
    // started and there is nothing to wait for.
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        throw raykite_error("cannot start " + arguments[0] + " for " + file);
    }
    int status = 0;
    // A signal can interrupt the wait before the child has ended; EINTR therefore means wait
    // again, not failure.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // WEXITSTATUS has a meaning only after a normal exit, so WIFEXITED is tested first; a child
    // killed by a signal counts as a failure too.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw raykite_error(file + ": raykite-segy could not make the gather's trace panel (see its "
                            "message above)");
    }
}

// The shot point a SEG-2 record names (its first trace's SOURCE_STATION_NUMBER), if any.
std::optional<int> record_shot_point(const std::string& file) {
    // A record without traces and a first trace without a station number both give an empty
    // result. The callers turn that into their own message, since the advice differs with and
    // without a pick table.
    const seg2_gather record = read_seg2(file);
    return record.traces.empty() ? std::nullopt : record.traces.front().source_station;
}

// Without a pick table: a gather per SEG-2 record of --traces, at its shot point of the
// station files, with the onsets of the automatic picker (marked automatic) or no picks.
// Says per gather what it holds.
std::vector<gather_record> gathers_of_records(const init_options& o) {
    // The checks come before any file is read: records are the only source of gathers here, and
    // both station files are needed to place shots and receivers.
    if (o.traces.empty()) {
        throw raykite_error("init needs --picks TABLE, or SEG-2 records (--traces FILE, repeated) with "
                            "--shots-geo and --receivers-geo (see --help)");
    }
    if (o.shots_geo.empty() || o.receivers_geo.empty()) {
        throw raykite_error("init from SEG-2 records without --picks needs --shots-geo and --receivers-geo");
    }
    const station_table shots = read_station_table(o.shots_geo);
    const station_table receivers = read_station_table(o.receivers_geo);
    std::vector<gather_record> gathers;
    for (const std::string& file : o.traces) {
        // NAME=FILE picks an existing gather by name, but here the gathers are only being made and
        // take their names from the shot points, so the form is refused.
        if (file.find('=') != std::string::npos) {
            throw raykite_error("--traces " + file + ": without --picks each gather is named by its record's "
                                "shot point; give the SEG-2 file alone");
        }
        const std::optional<int> shot = record_shot_point(file);
        if (!shot) throw raykite_error(file + ": names no shot point (SOURCE_STATION_NUMBER)");
        // Shot points must be unique, because traces_of_gathers later finds the gather of a record
        // by this number alone.
        for (const gather_record& g : gathers) {
            if (g.shot == *shot) throw raykite_error(file + ": a second record of shot point " + std::to_string(*shot));
        }
        // The gather starts without picks. It stays that way when --auto-pick is off or when the
        // picker finds nothing, so a record still gets its gather.
        gather_record gather = gather_at_shot_point(*shot, shots, file);
        if (o.auto_pick) {
            // The picker gets the same record and station files, so its picks carry station
            // numbers that the two tables read above can place.
            auto_request request;
            request.gather = file;
            request.shots_file = o.shots_geo;
            request.receivers_file = o.receivers_geo;
            const auto_result found = auto_picks(request);
            std::vector<station_pick> picks;
            for (const auto_pick& p : found.picks) picks.push_back({p.shot, p.receiver, p.t_s, p.uncertainty_s, 1});
            // The picks come from one record with one shot point, so the front gather is the one
            // wanted. The test for empty picks guards front(), since no picks could mean no
            // gather.
            if (!picks.empty()) gather = gathers_from_station_picks(picks, shots, receivers, file).front();
            // Set after the gather has been rebuilt, because the picks of the station_pick list
            // carry no such mark.
            for (gather_pick& p : gather.picks) p.automatic = true;
            std::printf(" %s: %zu of %d traces picked by the automatic picker (%s settings), marked automatic\n",
                        gather.name.c_str(), gather.picks.size(), found.traces, found.settings.c_str());
        } else {
            std::printf(" %s: no picks (pick it in raykite-web's pick editor, or init with --auto-pick)\n",
                        gather.name.c_str());
        }
        gathers.push_back(std::move(gather));
    }
    return gathers;
}

// Every --traces file with its gather: NAME=FILE names it, a SEG-2 file's shot point (its
// SOURCE_STATION_NUMBER) finds it.
std::vector<std::pair<std::size_t, std::string>> traces_of_gathers(const init_options& o,
                                                                   const survey_record& survey) {
    // Pairs of an index into survey.gathers and a file. The indices hold only for the present
    // order of the gathers, so order_gathers has to run before this function.
    std::vector<std::pair<std::size_t, std::string>> found;
    for (const std::string& entry : o.traces) {
        // The first '=' splits the entry: S1=a=b.sgy names gather S1 and file a=b.sgy. It also
        // means that a bare path containing '=' is read as NAME=FILE.
        const auto equals = entry.find('=');
        std::string file = entry;
        std::optional<std::size_t> gather;
        if (equals != std::string::npos) {
            const std::string name = entry.substr(0, equals);
            file = entry.substr(equals + 1);
            for (std::size_t k = 0; k < survey.gathers.size(); ++k) {
                if (survey.gathers[k].name == name) gather = k;
            }
            if (!gather) throw raykite_error("--traces " + entry + ": the survey has no gather " + name);
        } else {
            // The file is opened to learn its shot point only when no name was given. A named file
            // is not read here, which lets formats without a SEG-2 shot number through.
            const std::optional<int> shot = record_shot_point(file);
            if (!shot) {
                throw raykite_error(file + ": names no shot point (SOURCE_STATION_NUMBER); give it as "
                                    "--traces GATHER=" + file);
            }
            for (std::size_t k = 0; k < survey.gathers.size(); ++k) {
                if (survey.gathers[k].shot == *shot) gather = k;
            }
            if (!gather) {
                throw raykite_error(file + ": shot point " + std::to_string(*shot) +
                                    " has no picks in the table, so no gather; give it as --traces "
                                    "GATHER=" + file);
            }
        }
        // One panel belongs to one gather, so a second file for the same index is refused, whether
        // it was found by name or by shot point.
        for (const auto& [k, other] : found) {
            if (k == *gather) throw raykite_error("gather " + survey.gathers[k].name + " is given traces twice");
        }
        found.emplace_back(*gather, file);
    }
    return found;
}

// Values as typed for fit. The time_terms, shot_delays and delay_times switches exclude one
// another and need `shared`; run_fit checks this, as the options can come in any order.
struct fit_options {
    std::string directory;
    bool shared = false;
    bool time_terms = false;
    bool shot_delays = false;
    bool delay_times = false;
    double smoothness = 1.0;
    // The word "all" is replaced in run_fit by the layer numbers of the first gather's model;
    // other text goes to parse_fit_layers.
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

// Values as typed for export. An empty path means that output was not asked for, "-" means
// standard output, and a spacing of 0 keeps the step that default_axes chose.
struct export_options {
    std::string directory;
    std::string grid, interfaces, shot_table, sensor_table;
    double dx_m = 0.0, dz_m = 0.0;
    bool force = false;
};

// The text goes out by its size, not up to a zero byte. `force` decides between the replacing and
// the creating call and has no effect on standard output.
void write_output(const std::string& path, const std::string& text, bool force) {
    if (path == "-") {
        std::fwrite(text.data(), 1, text.size(), stdout);
    } else if (force) {
        replace_file(path, text);
    } else {
        create_new_file(path, text);
    }
}

// A model file and a layer list would compete for the same role, so both together are an error.
// With neither, model_of_layers receives an empty list.
layer_model starting_model(const init_options& o) {
    if (!o.model.empty() && !o.layers.empty()) throw raykite_error("give --model or --layer, not both");
    if (!o.model.empty()) return load_model(o.model, std::nullopt).model;
    return model_of_layers(o.layers);
}

// Where the traces of `file` put their receivers along the line: the shot's x plus each
// trace's signed offset, placed as raykite-segy places them (the station files when given).
std::vector<double> record_receivers_x_km(const init_options& o, const std::string& file, double shot_x_km) {
    // Each station table is handed over only if given, so a record can also be placed with one
    // table or none.
    seg2_placing placing;
    if (!o.shots_geo.empty()) placing.shots = read_station_table(o.shots_geo);
    if (!o.receivers_geo.empty()) placing.receivers = read_station_table(o.receivers_geo);
    const gather_file record(file, false, placing);
    std::vector<double> x_km;
    // Offsets are signed metres and positions are km: a shot at 0.100 km with an offset of -25 m
    // puts the receiver at 0.075 km.
    for (const gather_trace& t : record.layout().traces) x_km.push_back(shot_x_km + t.offset_m / 1000.0);
    return x_km;
}

// Each gather given a record gets its trace panel from raykite-segy, on the gather's side:
// both sides at signed offsets when its record has receivers on either side of the shot.
void make_panels(const init_options& o, const std::vector<std::pair<std::size_t, std::string>>& traces,
                 survey_record& survey) {
    // The folders and each raykite.config path are used by the child program, so create_survey
    // must have run. The indices in `traces` must still match survey.gathers.
    for (const auto& [k, file] : traces) {
        gather_record& g = survey.gathers[k];
        const std::string folder = gather_directory(survey, g);
        const std::string sides = gather_side(g);
        // Translates the gather's side into raykite-segy's words: "both" stays, "left" becomes
        // "negative", and anything else becomes "positive".
        const std::string side = sides == "both" ? "both" : sides == "left" ? "negative" : "positive";
        std::vector<std::string> arguments = {segy_program(), file, "--output-dir", folder, "--config",
                                              folder + "/raykite.config", "--side", side};
        if (!o.shots_geo.empty()) arguments.insert(arguments.end(), {"--shots", o.shots_geo});
        if (!o.receivers_geo.empty()) arguments.insert(arguments.end(), {"--receivers", o.receivers_geo});
        if (!o.traces_max_time_s.empty()) arguments.insert(arguments.end(), {"--max-time-s", o.traces_max_time_s});
        run_segy(arguments, file);
        // Recorded only after raykite-segy succeeded, and only in memory; run_init writes the
        // survey again to keep it.
        g.traces = file;
    }
}

// Collects and checks all input first, then creates the folder, then makes the panels. Nothing
// before create_survey writes into the survey folder, so a bad option, table or record found
// earlier leaves it untouched.
int run_init(const init_options& o) {
    survey_record survey;
    survey.directory = o.directory;
    if (o.auto_pick && !o.picks.empty()) throw raykite_error("--auto-pick picks the records of --traces; not with --picks");
    // Three sources of gathers: SEG-2 records when there is no table, a table of station numbers
    // when a station file is given, and otherwise a multi-shot table that carries its own
    // positions.
    if (o.picks.empty()) {
        survey.gathers = gathers_of_records(o);
    } else if (!o.shots_geo.empty() || !o.receivers_geo.empty()) {
        const std::string text = read_text_file(o.picks);
        // This branch is entered with one station file as well, so that half a pair is reported
        // instead of being ignored.
        if (o.shots_geo.empty() || o.receivers_geo.empty()) {
            throw raykite_error("--shots-geo and --receivers-geo go together");
        }
        const station_table shots = read_station_table(o.shots_geo);
        const station_table receivers = read_station_table(o.receivers_geo);
        survey.gathers = gathers_from_station_picks(read_interval_picks(text, o.picks), shots, receivers, o.picks);
    } else {
        const std::string text = read_text_file(o.picks);
        // The layout is tested before parsing, because a table of station numbers holds no
        // positions and needs the station files to mean anything.
        if (pick_layout_of(text) != pick_layout::shots) {
            throw raykite_error(o.picks + ": not a multi-shot table (\"xshot direction 0 0\" shot lines); a table "
                                "of station numbers needs --shots-geo and --receivers-geo");
        }
        // The default uncertainty is passed on only here; the branch for station tables does not
        // use the option.
        survey.gathers = gathers_from_shot_table(read_shot_table(text, o.picks), o.default_uncertainty_s);
    }
    // One depth for all gathers, whichever source they came from; 25 m becomes 0.025 km.
    for (gather_record& g : survey.gathers) g.shot_depth_km = o.shot_depth_m / 1000.0;
    const std::optional<statics_mode> mode = statics_mode_named(o.statics);
    if (!mode) throw raykite_error("--statics takes model, vertical or ray, not " + o.statics);
    survey.statics.mode = *mode;
    survey.statics.replacement_velocity_kmps = o.replacement_mps / 1000.0;
    if (o.datum_m) survey.statics.datum_elevation_km = *o.datum_m / 1000.0;
    const layer_model start = starting_model(o);
    // The trace files are matched to their gathers, in the gathers' order along the line,
    // and their receivers placed before anything is written.
    order_gathers(survey.gathers);
    // Taken after sorting, because the result refers to gathers by index; sorting later would hand
    // records to the wrong gathers.
    const auto traces = traces_of_gathers(o, survey);
    for (const auto& [k, file] : traces) {
        // The receivers are laid out from the gather's own shot position, so they share the line
        // coordinate of its picks.
        survey.gathers[k].record_receivers_x_km = record_receivers_x_km(o, file, survey.gathers[k].shot_x_km);
    }
    // When raykite-segy cannot make a panel, a survey folder this run made is taken away
    // again: a failed init leaves nothing half made.
    const bool new_folder = !std::filesystem::exists(o.directory);
    const std::vector<gather_statics> statics = create_survey(survey, start, o.matching.options(), o.force);
    try {
        make_panels(o, traces, survey);
    } catch (const raykite_error&) {
        // A folder that was there before the run is left in place, since it may hold work this run
        // did not make. The exception goes on to the caller either way.
        if (new_folder) std::filesystem::remove_all(o.directory);
        throw;
    }
    // create_survey ran before make_panels set the trace file of each gather, so the record is
    // written a second time to include them.
    if (!traces.empty()) write_survey(survey);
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

// What `statics` changes before it works the statics out again; nothing given: it reports.
struct statics_change {
    std::optional<std::string> mode;
    std::optional<double> replacement_mps;
    std::optional<double> datum_m;
    std::optional<double> shot_depth_m;
    bool force = false;
    // `force` is left out on purpose of this test: --force alone changes nothing, so run_statics
    // only reports.
    bool any() const { return mode || replacement_mps || datum_m || shot_depth_m; }
};

// With a change, edits the record in memory and lets apply_statics work out and store the result;
// without one, computes the same table from the stored settings and writes nothing. Values not
// given keep what read_survey found.
int run_statics(const std::string& directory, const statics_change& change, const matching_options& matching) {
    survey_record survey = read_survey(directory);
    if (change.any()) {
        if (change.mode) {
            const std::optional<statics_mode> mode = statics_mode_named(*change.mode);
            if (!mode) throw raykite_error("--statics takes model, vertical or ray, not " + *change.mode);
            survey.statics.mode = *mode;
        }
        if (change.replacement_mps) {
            if (*change.replacement_mps < 0.0) throw raykite_error("--replacement-velocity-mps must not be negative");
            survey.statics.replacement_velocity_kmps = *change.replacement_mps / 1000.0;
        }
        if (change.datum_m) survey.statics.datum_elevation_km = *change.datum_m / 1000.0;
        // Overwrites the depth of every gather, also where the gathers had different depths
        // before.
        if (change.shot_depth_m) {
            for (gather_record& g : survey.gathers) g.shot_depth_km = *change.shot_depth_m / 1000.0;
        }
        const std::vector<gather_statics> statics = apply_statics(survey, matching.options(), change.force);
        std::printf(" statics applied to %zu gathers: picks.txt and the models' source and receiver depths "
                    "written again (a raykite running in a gather reads them when it starts again)\n",
                    survey.gathers.size());
        std::fputs(statics_table(survey, statics).c_str(), stdout);
        return 0;
    }
    // gathers[k] is the loaded project of survey.gathers[k], so the two lists are walked with one
    // index. The datum is one elevation for the whole survey.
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
        // Blocked before the thread starts, because a new thread inherits the mask. Were one
        // thread left unblocked, the signal could go there and end the process instead of waiting
        // for sigtimedwait.
        pthread_sigmask(SIG_BLOCK, &signals_, nullptr);
        waiter_ = std::thread([this] {
            // The wait ends after 50 ms at the latest, so the loop looks at done_ again and the
            // destructor's join returns soon even if no signal comes.
            const timespec pause{0, 50'000'000};
            while (!done_) {
                // A positive result is a signal number; a timeout gives -1 and leaves stop_ alone.
                // Once set, the flag is not cleared, and further signals just set it again.
                if (sigtimedwait(&signals_, nullptr, &pause) > 0) stop_ = true;
            }
        });
    }
    ~stop_on_signals() {
        // The order matters: done_ lets the loop end, join waits for it, and only then are the
        // signals unblocked for their usual effect.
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

// Checks the options, runs the joint fit and, unless it is a dry run, saves the models before
// printing the report. A fit stopped by a signal goes the same way and saves what the report
// holds.
int run_fit(const fit_options& o) {
    survey_record survey = read_survey(o.directory);
    const std::vector<survey_gather> gathers = load_gathers(survey);
    // Needed before the layers are expanded below, which reads the front gather.
    if (gathers.empty()) throw raykite_error(o.directory + ": the survey has no gathers");
    joint_request request;
    request.kind = o.shared ? joint_kind::shared : joint_kind::neighbours;
    if (o.time_terms && !o.shared) throw raykite_error("--time-terms go with --shared (one model for all gathers)");
    request.time_terms = o.time_terms;
    request.delay_times = o.delay_times;
    request.shot_delays = o.shot_delays;
    if (o.shot_delays && !o.shared) throw raykite_error("--shot-delays go with --shared (one model for all gathers)");
    // The bools add up as 0 or 1, so a sum above 1 means at least two of the three were given.
    if (o.time_terms + o.shot_delays + o.delay_times > 1) {
        throw raykite_error("--time-terms, --shot-delays and --delay-times: one of them");
    }
    if (o.delay_times && !o.shared) throw raykite_error("--delay-times go with --shared (one model for all gathers)");
    request.smoothness = o.smoothness;
    request.time_term_prior_s = o.time_term_prior_s;
    if (o.smoothness < 0.0) throw raykite_error("--smoothness must be 0 or more");
    if (o.layers == "all") {
        // Layers count from 1, so a first gather with three layers gives 1, 2, 3. Its layer count
        // stands for all gathers.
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

    // Progress goes to stderr and only to a terminal, so that a redirected log stays free of it
    // and --json output on stdout can be parsed.
    const bool terminal = ::isatty(STDERR_FILENO) != 0;
    joint_control control;
    // Lives until run_fit returns, so both signals stay blocked while the models are saved too:
    // Ctrl-C at that point does not end the program between two files.
    stop_on_signals stopper;
    control.stop = stopper.flag();
    if (terminal) {
        control.progress = [](const joint_progress& p) {
            // The carriage return redraws the same line, and the trailing spaces cover the end of
            // a slightly longer previous one. The newline after the fit moves off that line.
            std::fprintf(stderr, "\r raykite-survey fit: round %d, step %d, objective %.6g (start %.6g), %d evaluations  ",
                         p.round, p.iteration, p.objective, p.start_objective, p.evaluations);
            std::fflush(stderr);
        };
    }
    const joint_report report = fit_jointly(gathers, options, request, control);
    if (terminal) std::fputs("\n", stderr);

    if (!o.dry_run) {
        for (std::size_t k = 0; k < survey.gathers.size(); ++k) {
            // report.gathers follows the order of the gathers passed in, so k names the same
            // gather in both lists. The models go out one by one, the time terms together in
            // write_survey.
            save_gather_model(survey, survey.gathers[k], report.gathers[k].model);
            survey.gathers[k].time_term_s = report.gathers[k].time_term_s;
        }
        write_survey(survey);
    }
    const std::string out = o.json ? fit_json(survey, report) : fit_table(survey, report);
    std::fputs(out.c_str(), stdout);
    // Left out with --json, where an extra line would spoil the document.
    if (!o.json) {
        std::printf(o.dry_run ? " nothing saved (--dry-run)\n" : " saved the models into the gathers' raykite.out\n");
    }
    return 0;
}

// Builds the requested texts as pairs of path and content, then writes them in one loop, so an
// error while making any of them leaves no file behind.
int run_export(const export_options& o) {
    const survey_record survey = read_survey(o.directory);
    if (o.grid.empty() && o.interfaces.empty() && o.shot_table.empty() && o.sensor_table.empty()) {
        throw raykite_error("export needs at least one of --grid, --interfaces, --shot-table, --sensor-table");
    }
    // Everything is made before the first file is written.
    std::vector<std::pair<std::string, std::string>> files;
    // The grid and the interfaces need the models, so the projects are loaded and the columns
    // built once for both; the station tables below work from the survey record.
    if (!o.grid.empty() || !o.interfaces.empty()) {
        const std::vector<survey_gather> gathers = load_gathers(survey);
        const std::vector<section_column> columns = survey_columns(survey, gathers);
        if (!o.grid.empty()) {
            grid_axes axes = default_axes(columns, 101, 101);
            if (o.dx_m > 0.0) {
                // count nodes enclose count - 1 steps. The span is taken before the step changes,
                // so a new spacing keeps the extent and alters only the number of nodes.
                const double span = (axes.x_count - 1) * axes.x_step_km;
                axes.x_step_km = o.dx_m / 1000.0;
                // A span of 1 km at 30 m gives 33.3, so 34 nodes, the last at 0.99 km: the grid
                // does not pass the old end. The 1e-9 offsets rounding: 0.3 / 0.1 comes out just
                // under 3 and would otherwise lose its last node.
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
    const survey_stations stations = survey_station_picks(survey);
    if (!o.shot_table.empty()) {
        files.emplace_back(o.shot_table, station_shot_table(stations.picks, stations.shots, stations.receivers));
    }
    if (!o.sensor_table.empty()) {
        files.emplace_back(o.sensor_table,
                           station_unified_table(stations.picks, stations.shots, stations.receivers));
    }
    for (const auto& [path, text] : files) {
        write_output(path, text, o.force);
        // No message for "-", since it would land in the middle of the data on standard output.
        if (path != "-") std::printf(" wrote %s\n", path.c_str());
    }
    return 0;
}

// The fit defaults quoted in this text repeat the initial values in fit_options, so a change to
// one needs the same change in the other.
constexpr const char* usage =
    "usage: raykite-survey init DIR --picks TABLE [options]\n"
    "       raykite-survey init DIR --shots-geo FILE --receivers-geo FILE --traces REC.seg2 ...\n"
    "                               [--auto-pick] [options]\n"
    "       raykite-survey list DIR [--json] [--phase CODE=BRANCH[,BRANCH...]] [--first-arrivals]\n"
    "       raykite-survey statics DIR [--statics MODE] [--replacement-velocity-mps V]\n"
    "                                  [--datum-m E] [--shot-depth-m D] [--force]\n"
    "       raykite-survey fit DIR [--shared [--time-terms|--shot-delays|--delay-times]]\n"
    "                              [--smoothness W] [options]\n"
    "       raykite-survey export DIR [--grid FILE] [--interfaces FILE] [--shot-table FILE]\n"
    "                                 [--sensor-table FILE] [--dx-m M] [--dz-m M] [--force]\n"
    "A survey of many gathers, each a raykite project in a folder of DIR.\n"
    "init: one gather per shot of TABLE, a multi-shot table as raykite-picks reads, or with\n"
    "  --shots-geo FILE --receivers-geo FILE a table \"shot receiver time earliest latest\" by\n"
    "  station (.geo files: number x y z, m). --model FILE or --layer VT,VB,DZ (m/s, m/s, m;\n"
    "  repeated, top first): every gather's starting model. --statics model|vertical|ray,\n"
    "  --replacement-velocity-mps V, --datum-m E (default: the highest shot or receiver),\n"
    "  --shot-depth-m D, --default-uncertainty-s S (0.05), --force. --traces FILE (a SEG-2\n"
    "  record, given to the gather of its shot point) or --traces GATHER=FILE (SEG-2, SEG-Y):\n"
    "  the gather's trace panel by raykite-segy (the gather's side; --traces-max-time-s T).\n"
    "  Without --picks: a gather per SEG-2 record of --traces at its shot point, picked by\n"
    "  the automatic picker with --auto-pick (the picks marked automatic), else none.\n"
    "list: per gather its position, side, picks, RMS (s) and chi2 per pick (--json).\n"
    "statics: per gather the depths below the datum and the corrections; with any of the\n"
    "  init's statics options they are worked out again and applied (picks.txt and the\n"
    "  models' depths written again; --force: even over picks.txt edited since).\n"
    "fit: each gather its own model with --smoothness W (1; 0: independent) between\n"
    "  neighbours, or --shared one model for all, with --time-terms a static per gather (on\n"
    "  every arrival), --shot-delays a delay per gather on all but the direct wave (the\n"
    "  refractor's depth under each shot) or --delay-times a delay per shot and per receiver\n"
    "  on all but the direct wave (a refractor that changes depth along the line), damped by\n"
    "  --time-term-prior-s (0.1). --layers all|1,2,3, --params vt,vb,dz, --prior-speed-mps\n"
    "  (1000), --prior-thickness-m (10000), --start-model FILE (with --shared), --dry-run,\n"
    "  --json. Ctrl-C stops a fit with the best models so far; the models are saved into the\n"
    "  gathers' raykite.out unless --dry-run.\n"
    "export: the section v(x, z) as CSV (x_km,z_km,v_kmps; '-' for standard output), the\n"
    "  layers' bases as polylines, every pick as the multi-shot table and as the sensors and\n"
    "  shot-geophone-time table (m, s).\n"
    "--phase and --first-arrivals choose how picks are matched (init, list, statics, fit).\n";

// Refuses infinities and NaN as well as text that is no number. Later range checks rely on this: a
// test such as x < 0 is false for NaN and would let it through.
double number_of(const std::string& option, const std::string& text) {
    double value = 0.0;
    if (!parse_double(text, value) || !std::isfinite(value)) {
        throw raykite_error(option + " needs a number, not \"" + text + "\"");
    }
    return value;
}

// The options of a sub-command after its name, with DIR as its one operand.
argument_reader command_line(const std::string& command, std::string& directory) {
    // The returned reader keeps the callback, so `command` is captured by value, while `directory`
    // is the caller's string and must live until parsing is over.
    argument_reader line("raykite-survey", "");
    // Help and version were dealt with by the first reader in run(), so this one does without
    // them.
    line.without_help_and_version().operands([command, &directory](const std::string& word) {
        if (!directory.empty()) throw raykite_error(command + " takes one survey folder, not also " + word);
        directory = word;
    });
    return line;
}

// Called after parsing, as DIR may stand before, between or after the options.
void need_directory(const std::string& command, const std::string& directory) {
    if (directory.empty()) throw raykite_error(command + " needs the survey folder DIR (see --help)");
}

// Parses in two passes: the first finds the command and passes on what it does not know, the
// second reads the remaining words with the options of that command alone.
int run(int argc, char** argv) {
    std::vector<std::string> words;
    argument_reader top("raykite-survey", usage);
    // Options unknown to this reader join the words instead of failing. The first word is taken as
    // the command, so a command option placed ahead of it is reported as an unknown command.
    top.unknown_to_operands().operands([&](const std::string& w) { words.push_back(w); });
    if (!top.parse(argc, argv)) return 0;
    if (words.empty()) throw raykite_error("give init, list, statics, fit or export (see --help)");
    const std::string command = words.front();
    const std::vector<std::string> rest(words.begin() + 1, words.end());
    // Makes a callback that stores a checked number. The inner lambda refers to the target itself,
    // so the option struct must outlive the parse; the option's name is kept for the error
    // message.
    const auto number = [](const char* option, double& to) {
        return [option, &to](const std::string& v) { to = number_of(option, v); };
    };
    const auto text = [](std::string& to) { return [&to](const std::string& v) { to = v; }; };

    if (command == "init") {
        init_options o;
        argument_reader line = command_line(command, o.directory);
        line.value("--picks", text(o.picks))
            .value("--shots-geo", text(o.shots_geo))
            .value("--receivers-geo", text(o.receivers_geo))
            .value("--model", text(o.model))
            .value("--layer", [&](const std::string& v) { o.layers.push_back(v); })
            .value("--statics", text(o.statics))
            .value("--replacement-velocity-mps", number("--replacement-velocity-mps", o.replacement_mps))
            .value("--datum-m", [&](const std::string& v) { o.datum_m = number_of("--datum-m", v); })
            .value("--shot-depth-m", number("--shot-depth-m", o.shot_depth_m))
            .value("--default-uncertainty-s", number("--default-uncertainty-s", o.default_uncertainty_s))
            .value("--traces", [&](const std::string& v) { o.traces.push_back(v); })
            .value("--traces-max-time-s", text(o.traces_max_time_s))
            .flag("--auto-pick", [&] { o.auto_pick = true; })
            .flag("--force", [&] { o.force = true; });
        o.matching.add_to(line);
        line.parse(rest);
        need_directory(command, o.directory);
        // The default uncertainty must be strictly positive, while a replacement velocity of 0 is
        // accepted by the next check.
        if (!(o.default_uncertainty_s > 0.0)) throw raykite_error("--default-uncertainty-s must be above 0");
        if (o.replacement_mps < 0.0) throw raykite_error("--replacement-velocity-mps must not be negative");
        return run_init(o);
    }
    // Both commands take a folder and the matching options, so they share one block; the options
    // that differ are registered by command, and an option of the other one is not known to the
    // reader.
    if (command == "list" || command == "statics") {
        std::string directory;
        bool json = false;
        statics_change change;
        matching_options matching;
        argument_reader line = command_line(command, directory);
        if (command == "list") {
            line.flag("--json", [&] { json = true; });
        } else {
            // Like `number` above, but writing into an optional, which stays empty unless the
            // option occurs. statics_change::any() depends on that.
            const auto optional_number = [&](const char* option, std::optional<double>& to) {
                return [option, &to](const std::string& v) { to = number_of(option, v); };
            };
            line.value("--statics", [&](const std::string& v) { change.mode = v; })
                .value("--replacement-velocity-mps", optional_number("--replacement-velocity-mps", change.replacement_mps))
                .value("--datum-m", optional_number("--datum-m", change.datum_m))
                .value("--shot-depth-m", optional_number("--shot-depth-m", change.shot_depth_m))
                .flag("--force", [&] { change.force = true; });
        }
        matching.add_to(line);
        line.parse(rest);
        need_directory(command, directory);
        return command == "list" ? run_list(directory, json, matching) : run_statics(directory, change, matching);
    }
    if (command == "fit") {
        fit_options o;
        argument_reader line = command_line(command, o.directory);
        line.flag("--shared", [&] { o.shared = true; })
            .flag("--time-terms", [&] { o.time_terms = true; })
            .flag("--delay-times", [&] { o.delay_times = true; })
            .flag("--shot-delays", [&] { o.shot_delays = true; })
            .value("--time-term-prior-s", number("--time-term-prior-s", o.time_term_prior_s))
            .value("--smoothness", number("--smoothness", o.smoothness))
            .value("--layers", text(o.layers))
            .value("--params", text(o.params))
            .value("--prior-speed-mps", number("--prior-speed-mps", o.prior_speed_mps))
            .value("--prior-thickness-m", number("--prior-thickness-m", o.prior_thickness_m))
            .value("--start-model", text(o.start_model))
            .flag("--dry-run", [&] { o.dry_run = true; })
            .flag("--json", [&] { o.json = true; });
        o.matching.add_to(line);
        line.parse(rest);
        need_directory(command, o.directory);
        return run_fit(o);
    }
    if (command == "export") {
        export_options o;
        argument_reader line = command_line(command, o.directory);
        line.value("--grid", text(o.grid))
            .value("--interfaces", text(o.interfaces))
            .value("--shot-table", text(o.shot_table))
            .value("--sensor-table", text(o.sensor_table))
            .value("--dx-m", number("--dx-m", o.dx_m))
            .value("--dz-m", number("--dz-m", o.dz_m))
            .flag("--force", [&] { o.force = true; });
        line.parse(rest);
        need_directory(command, o.directory);
        if (o.dx_m < 0.0 || o.dz_m < 0.0) throw raykite_error("--dx-m and --dz-m must be above 0");
        return run_export(o);
    }
    throw raykite_error("unknown command " + command + "; give init, list, statics, fit or export (see --help)");
}

}  // namespace
}  // namespace raykite

// The work is passed as a callable, so that exceptions from run() arise inside run_program, whose
// result becomes the exit status.
int main(int argc, char** argv) {
    return raykite::run_program("raykite-survey", [&] { return raykite::run(argc, argv); });
}
