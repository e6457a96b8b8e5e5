/*
 * Turns a survey folder into a survey_record and back. Reading starts at survey.json, follows its
 * list of names to one gather.json per gather, passes every value through getters that throw with
 * the file and key, and ends by checking names and sorting along the line. Writing takes the
 * reverse path, gathers first and the list last. Side, offset and datum are worked out from the
 * record at each call, so they follow changes to its picks without any step to refresh them.
 */
#include "survey/survey_folder.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <nlohmann/json.hpp>
#include <set>

#include "core/file_output.h"
#include "core/raykite_error.h"
#include "interchange/text_input.h"

namespace raykite {
namespace {

using json = nlohmann::json;

// Compared as a whole string on reading, so changing it makes every folder written with the
// present one unreadable.
constexpr const char* survey_format = "raykite-survey 1";

std::string survey_file(const std::string& directory) { return directory + "/survey.json"; }

// The name becomes a folder name in gather_directory, so path separators are not among the allowed
// characters, and refusing a leading dot rules out "." and "..".
bool good_name(const std::string& name) {
    if (name.empty() || name.size() > 40 || name[0] == '.') return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        // The cast matters where char is signed: std::isalnum is undefined for negative values
        // other than EOF, which bytes of non-ASCII text would give.
        return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.';
    });
}

// The keys must match those gather_of looks up. "side" is the exception: it is derived here for
// readers of the file and not read back, so editing it in the file changes nothing.
json gather_json(const gather_record& g) {
    json picks = json::array();
    for (const gather_pick& p : g.picks) {
        picks.push_back({{"receiver", p.receiver},
                         {"receiver_x_km", p.receiver_x_km},
                         {"receiver_elevation_km", p.receiver_elevation_km},
                         {"t_s", p.t_s},
                         {"uncertainty_s", p.uncertainty_s},
                         {"code", p.code},
                         {"automatic", p.automatic}});
    }
    return {{"name", g.name},
            {"shot", g.shot},
            {"shot_x_km", g.shot_x_km},
            {"shot_elevation_km", g.shot_elevation_km},
            {"shot_depth_km", g.shot_depth_km},
            {"side", gather_side(g)},
            {"traces", g.traces},
            {"record_receivers_x_km", g.record_receivers_x_km},
            {"time_term_s", g.time_term_s},
            {"picks_file_digest", g.picks_file_digest},
            {"picks", picks}};
}

// A JSON integer passes as well, since is_number covers both kinds. The three tests must stay in
// this order: each relies on the one before having ruled out a missing key or another type.
double finite_number(const json& object, const char* key, const std::string& file) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_number() || !std::isfinite(found->get<double>())) {
        throw raykite_error(file + ": \"" + key + "\" is missing or not a finite number");
    }
    return found->get<double>();
}

// Goes by how the number is written: 3 passes, 3.0 is refused because JSON parsing stores it as
// floating point.
int whole_number(const json& object, const char* key, const std::string& file) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_number_integer()) {
        throw raykite_error(file + ": \"" + key + "\" is missing or not a whole number");
    }
    return found->get<int>();
}

std::string text_of(const json& object, const char* key, const std::string& file) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) {
        throw raykite_error(file + ": \"" + key + "\" is missing or not a text");
    }
    return found->get<std::string>();
}

// Only "record_receivers_x_km" and a pick's "automatic" may be absent; the fields then keep their
// defaults, an empty list and false. Any other missing or mistyped value ends the reading with an
// exception, so no half-filled gather is returned.
gather_record gather_of(const json& j, const std::string& file) {
    if (!j.is_object()) throw raykite_error(file + ": not a JSON object");
    gather_record g;
    g.name = text_of(j, "name", file);
    g.shot = whole_number(j, "shot", file);
    g.shot_x_km = finite_number(j, "shot_x_km", file);
    g.shot_elevation_km = finite_number(j, "shot_elevation_km", file);
    g.shot_depth_km = finite_number(j, "shot_depth_km", file);
    g.traces = text_of(j, "traces", file);
    // Surveys made before the records' receivers were kept have none: the picks tell the side.
    if (const auto receivers = j.find("record_receivers_x_km"); receivers != j.end()) {
        if (!receivers->is_array()) throw raykite_error(file + ": \"record_receivers_x_km\" is not a list");
        for (const json& x : *receivers) {
            if (!x.is_number() || !std::isfinite(x.get<double>())) {
                throw raykite_error(file + ": \"record_receivers_x_km\" holds a value that is not a finite number");
            }
            g.record_receivers_x_km.push_back(x.get<double>());
        }
    }
    g.time_term_s = finite_number(j, "time_term_s", file);
    g.picks_file_digest = text_of(j, "picks_file_digest", file);
    const auto picks = j.find("picks");
    if (picks == j.end() || !picks->is_array()) {
        throw raykite_error(file + ": \"picks\" is missing or not a list");
    }
    for (const json& p : *picks) {
        if (!p.is_object()) throw raykite_error(file + ": a pick is not a JSON object");
        gather_pick pick;
        pick.receiver = whole_number(p, "receiver", file);
        pick.receiver_x_km = finite_number(p, "receiver_x_km", file);
        pick.receiver_elevation_km = finite_number(p, "receiver_elevation_km", file);
        pick.t_s = finite_number(p, "t_s", file);
        pick.uncertainty_s = finite_number(p, "uncertainty_s", file);
        pick.code = whole_number(p, "code", file);
        if (const auto automatic = p.find("automatic"); automatic != p.end()) {
            if (!automatic->is_boolean()) throw raykite_error(file + ": a pick's \"automatic\" is not true or false");
            pick.automatic = automatic->get<bool>();
        }
        // The joint fit measures residuals in uncertainties, so zero would mean a division by
        // zero.
        if (!(pick.uncertainty_s > 0.0)) {
            throw raykite_error(file + ": a pick's uncertainty_s is not above 0");
        }
        g.picks.push_back(pick);
    }
    return g;
}

json parsed_file(const std::string& file) {
    const std::string text = read_text_file(file);
    try {
        return json::parse(text);
    } catch (const json::exception& fault) {
        throw raykite_error(file + ": not JSON (" + fault.what() + ")");
    }
}

}  // namespace

// Both comparisons are strict, so a receiver exactly at the shot counts for neither side. With the
// shot at 2.0 km, receivers at 1.5 and 2.0 give "left"; no receivers, or all of them at the shot,
// give "right".
std::string gather_side(const gather_record& gather) {
    bool left = false, right = false;
    const auto see = [&](double x_km) {
        left = left || x_km < gather.shot_x_km;
        right = right || x_km > gather.shot_x_km;
    };
    if (gather.record_receivers_x_km.empty()) {
        for (const gather_pick& p : gather.picks) see(p.receiver_x_km);
    } else {
        for (const double x_km : gather.record_receivers_x_km) see(x_km);
    }
    return left && right ? "both" : left ? "left" : "right";
}

// With the shot at 2.0 km, a receiver at 1.5 km gets -0.5 in a two-sided gather and 0.5 in a
// one-sided one. Where the side comes from the picks, adding the first pick on the other side
// therefore changes the sign of offsets to the left of the shot.
double gather_offset_km(const gather_record& gather, double receiver_x_km) {
    const double offset_km = receiver_x_km - gather.shot_x_km;
    return gather_side(gather) == "both" ? offset_km : std::fabs(offset_km);
}

std::string gather_directory(const survey_record& survey, const gather_record& gather) {
    return survey.directory + "/" + gather.name;
}

// All names are checked before anything moves, so the list keeps its order when this throws.
void order_gathers(std::vector<gather_record>& gathers) {
    std::set<std::string> names;
    for (const gather_record& g : gathers) {
        if (!good_name(g.name)) {
            throw raykite_error("gather name \"" + g.name +
                                "\": use up to 40 letters, digits, '-', '_' and '.', not "
                                "starting with '.'");
        }
        if (!names.insert(g.name).second) {
            throw raykite_error("gather name \"" + g.name + "\" is given twice");
        }
    }
    std::stable_sort(gathers.begin(), gathers.end(), [](const auto& a, const auto& b) {
        // Names are unique by now, so the tie-break leaves no two gathers equal and the result
        // does not depend on the order given.
        return a.shot_x_km != b.shot_x_km ? a.shot_x_km < b.shot_x_km : a.name < b.name;
    });
}

survey_record read_survey(const std::string& directory) {
    const std::string file = survey_file(directory);
    const json j = parsed_file(file);
    if (!j.is_object() || j.value("format", "") != survey_format) {
        throw raykite_error(file + ": not a survey file (no \"format\": \"" + survey_format +
                            "\")");
    }
    survey_record survey;
    survey.directory = directory;
    const auto statics = j.find("statics");
    if (statics == j.end() || !statics->is_object()) {
        throw raykite_error(file + ": \"statics\" is missing or not an object");
    }
    const std::optional<statics_mode> mode =
        statics_mode_named(text_of(*statics, "mode", file));
    if (!mode) throw raykite_error(file + ": statics mode is not model, vertical or ray");
    survey.statics.mode = *mode;
    survey.statics.replacement_velocity_kmps =
        finite_number(*statics, "replacement_velocity_kmps", file);
    // An absent key and null both mean no set datum. The contains test must come first, because
    // operator[] on a const object requires the key to exist.
    if (statics->contains("datum_elevation_km") && !(*statics)["datum_elevation_km"].is_null()) {
        survey.statics.datum_elevation_km = finite_number(*statics, "datum_elevation_km", file);
    }
    const auto gathers = j.find("gathers");
    if (gathers == j.end() || !gathers->is_array()) {
        throw raykite_error(file + ": \"gathers\" is missing or not a list");
    }
    for (const json& name : *gathers) {
        if (!name.is_string()) throw raykite_error(file + ": a gather's name is not a text");
        // gather_directory uses only the name, so a record with nothing else filled in is enough
        // to find the folder.
        gather_record probe;
        probe.name = name.get<std::string>();
        const std::string gather_file = gather_directory(survey, probe) + "/gather.json";
        survey.gathers.push_back(gather_of(parsed_file(gather_file), gather_file));
        // write_survey builds the path from the name in the record, so a mismatch would send the
        // gather to another folder on the next write.
        if (survey.gathers.back().name != probe.name) {
            throw raykite_error(gather_file + ": names the gather \"" +
                                survey.gathers.back().name + "\", not \"" + probe.name + "\"");
        }
    }
    order_gathers(survey.gathers);
    return survey;
}

// survey.json goes last, so a new list is not written until the gather files it names have been.
void write_survey(const survey_record& survey) {
    json names = json::array();
    for (const gather_record& g : survey.gathers) {
        replace_file(gather_directory(survey, g) + "/gather.json", gather_json(g).dump(1) + "\n");
        names.push_back(g.name);
    }
    // The datum stays null unless set, which read_survey takes as none; the highest elevation is
    // then found afresh instead of being frozen in the file.
    json statics = {{"mode", statics_mode_name(survey.statics.mode)},
                    {"replacement_velocity_kmps", survey.statics.replacement_velocity_kmps},
                    {"datum_elevation_km", nullptr}};
    if (survey.statics.datum_elevation_km) {
        statics["datum_elevation_km"] = *survey.statics.datum_elevation_km;
    }
    const json j = {{"format", survey_format}, {"statics", statics}, {"gathers", names}};
    replace_file(survey_file(survey.directory), j.dump(1) + "\n");
}

// The flag lets the first elevation replace the initial 0, which would otherwise win on a line
// below sea level: -0.5 and -0.2 give -0.2. A survey without gathers gives 0.
double datum_elevation_km(const survey_record& survey) {
    if (survey.statics.datum_elevation_km) return *survey.statics.datum_elevation_km;
    bool any = false;
    double highest = 0.0;
    const auto see = [&](double z) {
        highest = any ? std::max(highest, z) : z;
        any = true;
    };
    for (const gather_record& g : survey.gathers) {
        see(g.shot_elevation_km);
        for (const gather_pick& p : g.picks) see(p.receiver_elevation_km);
    }
    return highest;
}

// These words are stored in survey.json and must stay the inverse of statics_mode_named. A new
// mode needs a case in both, since anything unmatched here comes out as "ray".
const char* statics_mode_name(statics_mode mode) {
    return mode == statics_mode::model ? "model" : mode == statics_mode::vertical ? "vertical" : "ray";
}

std::optional<statics_mode> statics_mode_named(const std::string& name) {
    if (name == "model") return statics_mode::model;
    if (name == "vertical") return statics_mode::vertical;
    if (name == "ray") return statics_mode::ray;
    return std::nullopt;
}

}  // namespace raykite
