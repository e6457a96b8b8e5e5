/*
 * Converts a live_state to indented JSON text and back, and reads one from an exchange directory.
 * On the way out, live_state_text dumps what live_state_json builds with the small *_json helpers.
 * On the way in, read_live_state fetches the text and parse_live_state hands it to state_of, which
 * checks format and version before it reads the fields. Both directions spell the same keys by
 * hand, so a key added, renamed or dropped on one side must change on the other too. Numbers pass
 * through checked conversions, so a value that does not fit its field is refused instead of
 * altered.
 */
#include "state/live_state.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>

#include "core/file_input.h"
#include "core/raykite_error.h"

namespace raykite {
namespace {

// Ordered, so that the file lists its fields in the documented order.
using json = nlohmann::ordered_json;

// Widening is exact, so the number written reads back through narrow as the same float: 0.1f is
// written as 0.10000000149011612 and narrows to 0.1f again.
double wide(float value) { return static_cast<double>(value); }

// Every float is written as the double of a float, so a number beyond a float's range is
// no value raykite wrote.
float narrow(const json& object, const char* key) {
    // Throws if the key is missing or holds no number. That includes null, which is what the JSON
    // library writes for a NaN or an infinity.
    const double value = object.at(key).get<double>();
    // Tested before the cast, since converting a double beyond a float's range is undefined: 1e39
    // exceeds about 3.4e38 and throws. The negated form would turn away a NaN as well.
    if (!(std::fabs(value) <= std::numeric_limits<float>::max())) {
        throw std::out_of_range(std::string(key) + " " + object.at(key).dump() +
                                " lies beyond the range of a float");
    }
    return static_cast<float>(value);
}

// A whole number that `Whole` holds; a fraction or a number beyond its range is refused,
// never converted.
template <class Whole>
Whole whole(const json& object, const char* key) {
    // The parser stores a non-negative integer as unsigned, a negative one as signed, and anything
    // with a fraction or exponent as a float. So 3 passes, while 3.0 matches neither branch and
    // reaches the throw.
    const json& value = object.at(key);
    using limits = std::numeric_limits<Whole>;
    // Must come before the signed test, because is_number_integer is also true for unsigned
    // values, and a number above the signed 64-bit maximum would wrap there.
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        // Compared in 64 bits before narrowing: for an int, 3000000000 exceeds 2147483647, so it
        // falls through to the throw instead of wrapping to a negative number.
        if (number <= static_cast<std::uint64_t>(limits::max())) return static_cast<Whole>(number);
    } else if (value.is_number_integer()) {
        const auto number = value.get<std::int64_t>();
        if (number >= limits::min() && number <= limits::max()) return static_cast<Whole>(number);
    }
    throw std::out_of_range(std::string(key) + " " + value.dump() + " is not a whole number of " +
                            std::to_string(sizeof(Whole) * 8) + " bits");
}

json layers_json(const layer_model& model) {
    json layers = json::array();
    // Layers are numbered from 1 in the model arrays, so slot 0 is not written; layer 1 becomes
    // element 0 of the JSON array, and model_of shifts it back.
    for (int i = 1; i <= model.nl; ++i) {
        layers.push_back({{"vt_kmps", wide(model.vt[i])},
                          {"vb_kmps", wide(model.vb[i])},
                          {"dz_km", wide(model.dz[i])},
                          {"vst_kmps", wide(model.vst[i])},
                          {"vsb_kmps", wide(model.vsb[i])},
                          {"rhot_gcc", wide(model.rhot[i])},
                          {"rhob_gcc", wide(model.rhob[i])}});
    }
    return layers;
}

layer_model model_of(const json& object) {
    layer_model model;
    const json& layers = object.at("layers");
    model.nl = whole<int>(object, "nl");
    // Keeps the loop below within bounds on both sides: indexing a const JSON array past its end
    // is undefined, and the model arrays are filled up to slot nl, plus the terminator at nl + 1.
    // With nl equal to max_layers the terminator lands in slot max_layers + 1, so the arrays need
    // room for it.
    if (model.nl < 0 || model.nl > max_layers || static_cast<int>(layers.size()) != model.nl) {
        throw std::out_of_range("nl does not match the layers");
    }
    for (int i = 1; i <= model.nl; ++i) {
        const json& layer = layers[static_cast<std::size_t>(i - 1)];
        model.vt[i] = narrow(layer, "vt_kmps");
        model.vb[i] = narrow(layer, "vb_kmps");
        model.dz[i] = narrow(layer, "dz_km");
        model.vst[i] = narrow(layer, "vst_kmps");
        model.vsb[i] = narrow(layer, "vsb_kmps");
        model.rhot[i] = narrow(layer, "rhot_gcc");
        model.rhob[i] = narrow(layer, "rhob_gcc");
    }
    // The terminating element, as the model files end a model.
    model.vt[model.nl + 1] = -1.0f;
    return model;
}

// An absent value becomes JSON null, not a missing key; state_of relies on this, as it looks the
// key up with at(), which throws when the key is missing.
json picks_json(const std::optional<live_picks>& picks) {
    if (!picks) return nullptr;
    return {{"file", picks->file}, {"count", picks->count}};
}

json panel_json(const std::optional<live_panel>& panel) {
    if (!panel) return nullptr;
    return {{"file", panel->file},
            {"ntr", panel->ntr},
            {"ns", panel->ns},
            {"dt_s", wide(panel->dt_s)},
            {"first_offset_km", wide(panel->first_offset_km)},
            {"trace_spacing_km", wide(panel->trace_spacing_km)},
            {"first_time_s", wide(panel->first_time_s)}};
}

json route_json(const std::optional<route_step>& route) {
    if (!route) return nullptr;
    return {{"holder", route->holder},
            {"kind", route->kind},
            {"step", route->step},
            {"of", route->of},
            {"lease", route->lease}};
}

// The route nests inside the command and is null when the command has none.
json command_json(const std::optional<live_command>& command) {
    if (!command) return nullptr;
    return {{"number", command->number},
            {"name", command->name},
            {"lines", command->lines},
            {"refused", command->refused},
            {"taken_unix_s", command->taken_unix_s},
            {"post", command->post},
            {"route", route_json(command->route)}};
}

// Fields read with at() are required and throw when missing; those read with value() or find() may
// be absent. A new required field therefore makes existing files of the same version unreadable.
live_state state_of(const json& object) {
    if (object.at("format").get<std::string>() != "raykite-state") {
        throw std::out_of_range("not a raykite state");
    }
    // Only an exact match is accepted, so both older and newer versions are refused before any
    // other field is interpreted.
    if (whole<int>(object, "version") != live_state_version) {
        throw std::out_of_range("version " + object.at("version").dump() + " is not " +
                                std::to_string(live_state_version));
    }
    live_state state;
    // The accepted range follows the width of long on the platform, which is 64 bits on some and
    // 32 on others.
    state.sequence = whole<long>(object, "sequence");
    state.pid = whole<long>(object, "pid");
    // Read leniently, as a state written by an earlier raykite lacks it.
    state.instance = object.value("instance", std::string());
    // Kept as a double, without narrow: near 1.7 billion seconds, neighbouring floats lie 128
    // seconds apart.
    state.started_unix_s = object.at("started_unix_s").get<double>();
    state.ended = object.at("ended").get<bool>();
    state.project_dir = object.at("project_dir").get<std::string>();
    state.exchange_dir = object.at("exchange_dir").get<std::string>();
    state.model = model_of(object.at("model"));
    state.current_layer = whole<int>(object, "current_layer");
    const json& window = object.at("window");
    // Filled by position, as are the steps, panel and route below. The values share one type, so
    // swapping two of them would still compile; keep the order of the struct's members.
    state.window = {narrow(window, "xmin_km"), narrow(window, "xmax_km"), narrow(window, "tmin_s"),
                    narrow(window, "tmax_s")};
    state.vred_kmps = narrow(object, "vred_kmps");
    state.reduction_slowness_s_per_km = narrow(object, "reduction_slowness_s_per_km");
    state.clip = narrow(object, "clip");
    state.source_depth_km = narrow(object, "source_depth_km");
    state.receiver_depth_km = narrow(object, "receiver_depth_km");
    const json& steps = object.at("steps");
    state.steps = {narrow(steps, "vincrement_kmps"), narrow(steps, "thickness_increment_km"),
                   narrow(steps, "vtopnbot_factor")};
    // Null leaves the optional empty, while a missing key throws.
    if (const json& picks = object.at("picks"); !picks.is_null()) {
        state.picks = live_picks{picks.at("file").get<std::string>(), whole<int>(picks, "count")};
    }
    if (const json& panel = object.at("panel"); !panel.is_null()) {
        state.panel = live_panel{panel.at("file").get<std::string>(),
                                 whole<int>(panel, "ntr"),
                                 whole<int>(panel, "ns"),
                                 narrow(panel, "dt_s"),
                                 narrow(panel, "first_offset_km"),
                                 narrow(panel, "trace_spacing_km"),
                                 narrow(panel, "first_time_s")};
    }
    if (const json& command = object.at("last_command"); !command.is_null()) {
        live_command last;
        last.number = whole<int>(command, "number");
        last.name = command.at("name").get<std::string>();
        last.lines = command.at("lines").get<std::vector<std::string>>();
        last.refused = command.at("refused").get<bool>();
        // Written by every raykite that writes this version; read leniently all the same,
        // so that a state written by hand still reads.
        last.taken_unix_s = command.value("taken_unix_s", 0.0);
        last.post = command.value("post", std::string());
        // A state of an earlier raykite has no route; null for a single command.
        if (const auto route = command.find("route"); route != command.end() && !route->is_null()) {
            last.route = route_step{route->at("holder").get<std::string>(),
                                    route->at("kind").get<std::string>(), whole<int>(*route, "step"),
                                    whole<int>(*route, "of"), route->at("lease").get<std::string>()};
        }
        state.last_command = std::move(last);
    }
    state.curves_cut = object.at("curves_cut").get<bool>();
    return state;
}

}  // namespace

// The order of the entries here is the order of the keys in the file.
json live_state_json(const live_state& state) {
    return {
        {"format", "raykite-state"},
        {"version", live_state_version},
        {"sequence", state.sequence},
        {"pid", state.pid},
        {"instance", state.instance},
        {"started_unix_s", state.started_unix_s},
        {"ended", state.ended},
        {"project_dir", state.project_dir},
        {"exchange_dir", state.exchange_dir},
        {"model", {{"nl", state.model.nl}, {"layers", layers_json(state.model)}}},
        {"current_layer", state.current_layer},
        {"window",
         {{"xmin_km", wide(state.window.xmin_km)},
          {"xmax_km", wide(state.window.xmax_km)},
          {"tmin_s", wide(state.window.tmin_s)},
          {"tmax_s", wide(state.window.tmax_s)}}},
        {"vred_kmps", wide(state.vred_kmps)},
        {"reduction_slowness_s_per_km", wide(state.reduction_slowness_s_per_km)},
        {"clip", wide(state.clip)},
        {"source_depth_km", wide(state.source_depth_km)},
        {"receiver_depth_km", wide(state.receiver_depth_km)},
        {"steps",
         {{"vincrement_kmps", wide(state.steps.vincrement_kmps)},
          {"thickness_increment_km", wide(state.steps.thickness_increment_km)},
          {"vtopnbot_factor", wide(state.steps.vtopnbot_factor)}}},
        {"picks", picks_json(state.picks)},
        {"panel", panel_json(state.panel)},
        {"last_command", command_json(state.last_command)},
        {"curves_cut", state.curves_cut},
    };
}

std::string live_state_text(const live_state& state) {
    // Terminal lines and paths may hold bytes that are not UTF-8; they are replaced rather
    // than stopping the write.
    return live_state_json(state).dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

// Syntax errors, missing keys, wrong types and range failures all leave as one raykite_error;
// source serves only to name the text in its message.
live_state parse_live_state(std::string_view text, const std::string& source) {
    try {
        return state_of(json::parse(text));
    } catch (const std::exception& error) {
        throw raykite_error(source + " is not a raykite state: " + error.what());
    }
}

std::string live_state_path(const std::string& exchange_dir) {
    return exchange_dir + "/" + std::string(live_state_name);
}

// Has three outcomes: empty when read_regular_file yields no text, a raykite_error naming the path
// when the text is not a valid state, and otherwise the state.
std::optional<live_state> read_live_state(const std::string& exchange_dir) {
    const std::string path = live_state_path(exchange_dir);
    // Like every exchange file, never read through a symbolic link, never waited on (a FIFO
    // in its place) and never gathered beyond what a state can hold.
    std::optional<std::string> text = read_regular_file(path, live_state_limit_bytes);
    if (!text) return std::nullopt;
    return parse_live_state(*text, path);
}

}  // namespace raykite
