/*
 * Turns a survey's gathers into project folders on disk and reads them back for fitting.
 * create_survey and apply_statics work in two passes: the first works out every gather's statics
 * and picks text in memory, where bad input can still throw with nothing written, and the second
 * writes the files by the same index. Writing picks.txt also sets the digest in the gather's
 * record, so write_survey comes last; picks_file_as_written later compares against that digest to
 * tell edited picks from untouched ones.
 */
#include "survey/survey_projects.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <utility>

#include "config/config_text.h"
#include "config/raykite_settings.h"
#include "core/file_output.h"
#include "core/raykite_error.h"
#include "frontend/init_project.h"
#include "interchange/shot_picks.h"
#include "interchange/text_input.h"
#include "model/model_file.h"

namespace raykite {
namespace {

std::string metres(double km) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", km * 1000.0);
    return text;
}

std::string seconds(double s) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", s);
    return text;
}

// picks.txt: the statics' picks, each line carrying the shot and receiver stations of its
// field pick (where the survey knows them) and whether the automatic picker made it, as the
// page's pick editor writes them.
std::string picks_text(const gather_record& gather, const gather_statics& statics) {
    std::vector<survey_pick> picks;
    for (const table_pick& p : statics.picks) picks.push_back({p.x_km, p.t_s, p.uncertainty_s, p.code});
    std::vector<pick_line_extra> extras;
    // Extras pair with picks by index, which holds because statics_of keeps one pick per record
    // pick in the same order. If the counts differ, extras stays empty rather than giving stations
    // to the wrong picks.
    if (gather.picks.size() == picks.size()) {
        for (const gather_pick& p : gather.picks) {
            pick_line_extra extra;
            // Station 0 stands for unknown. The shot is given only beside a receiver, so gathers
            // from a shot table, whose picks have receiver 0, get no stations although their shot
            // number is set.
            if (p.receiver != 0) {
                extra.receiver = p.receiver;
                if (gather.shot != 0) extra.shot = gather.shot;
            }
            extra.automatic = p.automatic;
            extras.push_back(extra);
        }
    }
    return picks_file_text(picks, extras);
}

// The window over the gather's picks and the receivers of its trace record, at the offsets
// its panel shows them.
std::vector<std::string> gather_settings(const gather_record& gather, const gather_statics& statics) {
    double near_km = 0.0, far_km = 0.0, late_s = 0.0;
    for (const table_pick& p : statics.picks) {
        near_km = std::min(near_km, p.x_km);
        far_km = std::max(far_km, p.x_km);
        late_s = std::max(late_s, p.t_s);
    }
    for (const double x_km : gather.record_receivers_x_km) {
        near_km = std::min(near_km, gather_offset_km(gather, x_km));
        far_km = std::max(far_km, gather_offset_km(gather, x_km));
    }
    // With everything at zero offset the window would have no width, so it becomes 0 to 1050 m;
    // the next line does the same for times, giving -0.1 to 1.15 s.
    if (far_km <= 0.0 && near_km >= 0.0) far_km = 1.0;
    if (late_s <= 0.0) late_s = 1.0;
    return {"pre_digitized_xt_pairs=yes",
            "data_traces=no",
            "source_depth_m=" + metres(statics.geometry.source_depth_km),
            "receiver_depth_m=" + metres(statics.geometry.receiver_depth_km),
            "reducing_vel_mps=0",
            "plot_min_x_m=" + metres(1.05 * near_km),
            "plot_max_x_m=" + metres(1.05 * far_km),
            "plot_min_t_s=" + seconds(-0.1 * late_s),
            "plot_max_t_s=" + seconds(1.15 * late_s),
            "previous_model=yes",
            "new_model=no",
            "layer=1"};
}

void make_survey_directory(const std::string& path) {
    // An existing path is accepted here, whatever it is, and the stat below rejects one that is
    // not a directory. Only the last component is made, so a missing parent is an error.
    if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
        throw raykite_error("cannot create directory " + path + ": " + std::strerror(errno));
    }
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        throw raykite_error(path + " is not a directory");
    }
}

}  // namespace

std::string text_digest(std::string_view text) {
    std::uint64_t hash = 1469598103934665603ull;
    for (const char c : text) {
        // The cast keeps bytes above 127 from being sign-extended where char is signed, which
        // would make the digest depend on the platform.
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    char out[24];
    std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(hash));
    return out;
}

std::vector<gather_statics> create_survey(survey_record& survey, const layer_model& start,
                                          const misfit_options& options, bool force) {
    if (survey.gathers.empty()) throw raykite_error(survey.directory + ": no gathers to make");
    // Ordered in place before the loops, since statics and texts are matched to survey.gathers by
    // index and the caller gets the statics in this order.
    order_gathers(survey.gathers);
    const double datum = datum_elevation_km(survey);
    std::vector<gather_statics> statics;
    std::vector<std::string> texts;
    for (const gather_record& g : survey.gathers) {
        statics.push_back(statics_of(g, survey.statics, datum, start, options));
        texts.push_back(picks_text(g, statics.back()));
    }
    const std::string index = survey.directory + "/survey.json";
    struct stat status {};
    if (!force && ::stat(index.c_str(), &status) == 0) {
        throw raykite_error(index + " already exists; nothing was written (use --force to "
                            "replace the survey)");
    }
    make_survey_directory(survey.directory);
    for (std::size_t k = 0; k < survey.gathers.size(); ++k) {
        gather_record& g = survey.gathers[k];
        init_request request;
        request.directory = gather_directory(survey, g);
        request.force = force;
        request.settings = gather_settings(g, statics[k]);
        request.model = start;
        request.quiet = true;
        init_project(request);
        const std::string picks_path = request.directory + "/picks.txt";
        if (force) {
            replace_file(picks_path, texts[k]);
        } else {
            create_new_file(picks_path, texts[k]);
        }
        g.picks_file_digest = text_digest(texts[k]);
    }
    // After the loop, so that a failure part way leaves no fresh survey.json over unfinished
    // projects.
    write_survey(survey);
    return statics;
}

std::vector<gather_statics> apply_statics(survey_record& survey, const misfit_options& options, bool force) {
    const double datum = datum_elevation_km(survey);
    std::vector<gather_statics> statics;
    std::vector<std::string> texts;
    for (const gather_record& g : survey.gathers) {
        const std::string folder = gather_directory(survey, g);
        if (!force && !picks_file_as_written(survey, g)) {
            throw raykite_error(folder + "/picks.txt was edited since raykite-survey wrote it; new statics "
                                "would replace the edits (nothing was written; --force replaces them)");
        }
        // Each gather's own model is used, as a fit may have changed it since the shared start,
        // and the ray mode's slopes depend on it.
        layer_model model;
        read_model_file(folder + "/raykite.out", model);
        statics.push_back(statics_of(g, survey.statics, datum, model, options));
        texts.push_back(picks_text(g, statics.back()));
    }
    for (std::size_t k = 0; k < survey.gathers.size(); ++k) {
        gather_record& g = survey.gathers[k];
        const std::string folder = gather_directory(survey, g);
        const std::string config = folder + "/raykite.config";
        // Starts from the config as it stands and passes only the two depths, which must agree
        // with the new pick times; the plot window from gather_settings is not worked out again.
        replace_file(config, config_text_with(read_text_file(config),
                                              {{"source_depth_m", metres(statics[k].geometry.source_depth_km)},
                                               {"receiver_depth_m", metres(statics[k].geometry.receiver_depth_km)}},
                                              config));
        replace_file(folder + "/picks.txt", texts[k]);
        g.picks_file_digest = text_digest(texts[k]);
    }
    write_survey(survey);
    return statics;
}

// Depths and picks come from the project's files, not from the record, so edits made there take
// effect in a fit; the position and time term come from the record.
survey_gather load_gather(const survey_record& survey, const gather_record& gather) {
    const std::string folder = gather_directory(survey, gather);
    survey_gather g;
    g.name = gather.name;
    g.position_km = gather.shot_x_km;
    g.time_term_s = gather.time_term_s;
    read_model_file(folder + "/raykite.out", g.model);
    const std::string config = folder + "/raykite.config";
    const std::optional<raykite_settings> settings = read_raykite_settings(config);
    if (!settings) throw raykite_error("cannot read the configuration " + config);
    g.geometry = {settings->source_depth_km, settings->receiver_depth_km};
    g.picks = read_pick_table(folder + "/picks.txt", default_pick_uncertainty_s).picks;
    return g;
}

std::vector<survey_gather> load_gathers(const survey_record& survey) {
    std::vector<survey_gather> gathers;
    std::map<std::pair<long long, long long>, int> receiver_at;  // by place in mm
    for (const gather_record& g : survey.gathers) {
        gathers.push_back(load_gather(survey, g));
        // Places are taken from the record and paired with the file's picks by index, so an edited
        // file or a different count leaves this gather's receivers empty.
        if (!picks_file_as_written(survey, g) || gathers.back().picks.size() != g.picks.size()) continue;
        for (const gather_pick& p : g.picks) {
            // Kilometres times 1e6 are millimetres: 1.2000003 km rounds to 1200000, the same as
            // 1.2 km. Elevation is part of the key, so one x at two heights is two places.
            const std::pair<long long, long long> place{std::llround(p.receiver_x_km * 1e6),
                                                        std::llround(p.receiver_elevation_km * 1e6)};
            // size() is read before the insertion, so new places are numbered 0, 1, 2 and so on,
            // while a place already seen, in this gather or an earlier one, keeps its number.
            gathers.back().receivers.push_back(
                receiver_at.try_emplace(place, static_cast<int>(receiver_at.size())).first->second);
        }
    }
    return gathers;
}

// Compares content, not file times: one changed space counts as an edit, and an edit undone
// exactly does not.
bool picks_file_as_written(const survey_record& survey, const gather_record& gather) {
    const std::string text = read_text_file(gather_directory(survey, gather) + "/picks.txt");
    return text_digest(text) == gather.picks_file_digest;
}

void save_gather_model(const survey_record& survey, const gather_record& gather,
                       const layer_model& model) {
    write_model_file(gather_directory(survey, gather) + "/raykite.out", model,
                     model_write_mode::replace);
}

}  // namespace raykite
