/*
 * Converts picks between the text of a picks file and the JSON the page edits, and runs the picker
 * over panel traces. Reading parses the whole text for the numbers, then walks its lines again to
 * attach the annotations behind each slash. Writing checks each value before it formats a line,
 * and picks_as_written chains writing and reading so that its result has passed through the file's
 * own digits. panel_onsets_json stands apart: it cuts the panel into traces, chooses a search
 * window for each and returns the onsets found.
 */
#include "web/pick_editing.h"

#include <cmath>
#include <span>
#include <sstream>

#include "core/file_input.h"
#include "core/raykite_error.h"
#include "interchange/shot_picks.h"
#include "panel/trace_stations.h"
#include "picking/first_breaks.h"
#include "picks/pick_table.h"

namespace raykite::web {
namespace {

using nlohmann::json;

// Far above the some thousand lines of a shot's picks.
constexpr std::size_t picks_file_limit_bytes = 64u << 20;

// The numbers after "shot" and "receiver" and the word "automatic" behind a line's "/".
json annotations_of(const std::string& line) {
    // All three keys are set from the start, so a line without a slash or with only some of the
    // words still gives a complete entry. "/ shot 12 receiver 7 automatic" gives 12, 7 and true.
    json found = {{"shot", nullptr}, {"receiver", nullptr}, {"automatic", false}};
    const std::size_t slash = line.find('/');
    if (slash == std::string::npos) return found;
    std::istringstream words(line.substr(slash + 1));
    for (std::string word; words >> word;) {
        if (word == "automatic") found["automatic"] = true;
        if (word == "shot" || word == "receiver") {
            long number = 0;
            // A word that is no number leaves the stream failed, which also ends the outer loop;
            // what was found before it is kept.
            if (words >> number) found[word] = number;
        }
    }
    return found;
}

double number_in(const json& pick, const char* name, std::size_t index) {
    // The tests run in this order because get<double> needs a value that exists and is a number.
    // The message counts picks from 1, so index 0 is reported as pick 1.
    if (!pick.contains(name) || !pick[name].is_number() || !std::isfinite(pick[name].get<double>())) {
        throw raykite_error(error_kind::refused, "pick " + std::to_string(index + 1) + ": " + name +
                                                     " is not a finite number");
    }
    return pick[name].get<double>();
}

std::optional<long> station_in(const json& pick, const char* name, std::size_t index) {
    // A missing key and a null both mean that the station is not known, which is no error.
    if (!pick.contains(name) || pick[name].is_null()) return std::nullopt;
    // The test is on the JSON type, not the value: 3 passes, while 3.0 is stored as a
    // floating-point number and is refused.
    if (!pick[name].is_number_integer()) {
        throw raykite_error(error_kind::refused,
                            "pick " + std::to_string(index + 1) + ": " + name + " is not a whole number");
    }
    return pick[name].get<long>();
}

}  // namespace

json picks_text_json(const std::string& text, const std::string& file) {
    const pick_table table = parse_pick_table(text, file, default_pick_uncertainty_s);
    // The annotations of the lines that are picks, in order: the same lines parse_pick_table
    // took, as it takes a line exactly when the program's reader does.
    std::istringstream in(text);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    json picks = json::array();
    // Kept across the outer loop, so each pick goes on from the line after the previous pick's and
    // no line is matched twice.
    std::size_t line = 0;
    for (const table_pick& pick : table.picks) {
        json entry = {{"x_km", pick.x_km}, {"t_s", pick.t_s}, {"uncertainty_s", pick.uncertainty_s},
                      {"code", pick.code}};
        // The next line that is a pick.
        while (line < lines.size()) {
            const pick_table one = parse_pick_table(lines[line], file, default_pick_uncertainty_s);
            ++line;
            if (!one.picks.empty()) {
                entry.update(annotations_of(lines[line - 1]));
                break;
            }
        }
        picks.push_back(entry);
    }
    return picks;
}

json picks_file_json(const std::string& file) {
    const std::optional<std::string> text = read_regular_file(file, picks_file_limit_bytes, true);
    if (!text) throw raykite_error(file + ": cannot be read: there is no such file");
    return picks_text_json(*text, file);
}

json picks_as_written(const json& picks) {
    return picks_text_json(picks_file_text_of(picks), "the picks");
}

std::string picks_file_text_of(const json& picks) {
    if (!picks.is_array()) throw raykite_error(error_kind::refused, "the picks are not a list");
    std::string text;
    for (std::size_t k = 0; k < picks.size(); ++k) {
        const json& pick = picks[k];
        survey_pick p;
        p.x_km = number_in(pick, "x_km", k);
        p.t_s = number_in(pick, "t_s", k);
        p.uncertainty_s = number_in(pick, "uncertainty_s", k);
        const double code = number_in(pick, "code", k);
        if (p.uncertainty_s <= 0.0) {
            throw raykite_error(error_kind::refused,
                                "pick " + std::to_string(k + 1) + ": the uncertainty must be above 0");
        }
        // The range test comes before the cast because converting a double that does not fit an
        // int is undefined. A code of 2.5 fails the first test and 2000000 the second, both with
        // the same message.
        if (code != std::floor(code) || std::fabs(code) > 1e6) {
            throw raykite_error(error_kind::refused,
                                "pick " + std::to_string(k + 1) + ": the code must be a whole number");
        }
        p.code = static_cast<int>(code);
        const std::string line = pick_line_numbers(p);
        // Measured before the annotations are added: only the numbers have to fit the columns,
        // since readers stop at the slash.
        if (line.size() > picks_line_width) {
            throw raykite_error(error_kind::refused, "pick " + std::to_string(k + 1) + ": \"" + line +
                                                         "\" does not fit raykite's 40 columns");
        }
        text += with_pick_extra(line, {station_in(pick, "shot", k), station_in(pick, "receiver", k),
                                       pick.value("automatic", false)}) + '\n';
    }
    return text;
}

json trace_stations_json(const std::string& amplitude_file, int ntr) {
    const auto stations = read_trace_stations(amplitude_file, ntr);
    if (!stations) return nullptr;
    json list = json::array();
    for (const trace_station& s : *stations) list.push_back({{"shot", s.shot}, {"receiver", s.receiver}});
    return list;
}

json panel_onsets_json(const trace_panel_data& panel, std::optional<double> x_km,
                       std::optional<double> near_s, double half_s) {
    // The sample interval picks the settings: 0.00025 s takes the shallow ones, 0.004 s the
    // crustal ones, and exactly 0.001 s also the crustal ones.
    const picker_settings settings =
        panel.dt_s < 0.001 ? shallow_picker_settings() : crustal_picker_settings();
    const auto ns = static_cast<std::size_t>(panel.ns);
    std::vector<picker_trace> traces;
    int only = -1;
    if (x_km && panel.trace_spacing_km != 0.0) {
        // Rounds to the nearest trace: with the first offset at 2 km and a spacing of 0.5 km, 3.3
        // km gives 2.6 and so trace 3. A position that rounds to a trace outside the panel gives
        // an empty list.
        only = static_cast<int>(std::lround((*x_km - panel.first_offset_km) / panel.trace_spacing_km));
        if (only < 0 || only >= panel.ntr) return json::array();
    } else if (x_km) {
        only = 0;
    }
    for (int k = 0; k < panel.ntr; ++k) {
        if (only >= 0 && k != only) continue;
        // The samples lie trace after trace in one array, so with 1000 samples trace 2 covers 2000
        // to 2999. The span is a view into the panel, not a copy.
        const std::span<const float> samples(panel.amp.data() + static_cast<std::size_t>(k) * ns, ns);
        const double offset_m = 1000.0 * (panel.first_offset_km + k * panel.trace_spacing_km);
        // near_s sets the window whether or not x_km has narrowed the run to one trace.
        const search_window window =
            near_s ? search_window{*near_s - half_s, *near_s + half_s}
                   : blind_window(panel.first_time_s, panel.ns * panel.dt_s, settings);
        traces.push_back({samples, panel.first_time_s, offset_m, window});
    }
    const picker_settings used = near_s ? guided_settings(settings, half_s) : settings;
    // Both ways must give one entry per element of traces, empty where no onset was found, because
    // the loop below pairs onsets[j] with traces[j].
    const auto onsets = only >= 0 ? std::vector<std::optional<onset>>{pick_trace(traces.front(), panel.dt_s, used)}
                                  : pick_gather(traces, panel.dt_s, used);
    json found = json::array();
    for (std::size_t j = 0; j < onsets.size(); ++j) {
        if (!onsets[j]) continue;
        found.push_back({{"x_km", traces[j].offset_m / 1000.0},
                         {"t_s", onsets[j]->t_s},
                         {"uncertainty_s", onsets[j]->uncertainty_s}});
    }
    return found;
}

}  // namespace raykite::web
