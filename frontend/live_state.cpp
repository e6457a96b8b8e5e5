/*
 * Converts a live_state to JSON text and back, and reads it from the exchange directory. Writing
 * goes through live_state_json, where small helpers turn the model, picks, panel and last command
 * into JSON, and live_state_text makes the text. Reading goes through read_live_state, which
 * collects the bytes, and parse_live_state, whose helper state_of checks the format and version
 * before it takes the fields. Both directions spell out the same keys, so a key renamed on one
 * side must be renamed on the other.
 */
#include "frontend/live_state.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>

#include "project/raykite_error.h"

namespace raykite {
namespace {

// Ordered, so that the file lists its fields in the documented order.
using json = nlohmann::ordered_json;

// Floats widen to double without loss and narrow returns the same float, so finite values survive
// the file unchanged: 0.1 in single precision is written as 0.10000000149011612 and reads back as
// that float. NaN and infinities become null in the JSON text, which narrow refuses.
double wide(float value) { return static_cast<double>(value); }

// Throws when the key is missing or its value is not a number; parse_live_state turns that into a
// raykite_error. A whole number such as 3 is accepted too.
float narrow(const json& object, const char* key) {
    return static_cast<float>(object.at(key).get<double>());
}

// Model arrays count from 1 and JSON arrays from 0: layer 1 becomes element 0, and the terminating
// element after layer nl is left out, for model_of to put back.
json layers_json(const layer_model& model) {
    json layers = json::array();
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
    model.nl = object.at("nl").get<int>();
    // Checked before the loop because nl then bounds the index into both the model's arrays and
    // the JSON array. Zero layers pass, leaving just the terminator at index 1.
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

// An absent value is written as null rather than left out, since state_of looks the key up with
// at(), which throws when it is missing.
json picks_json(const std::optional<live_picks>& picks) {
    if (!picks) return nullptr;
    // A braced list of pairs that begin with a string becomes a JSON object; adding an element of
    // another shape would turn the whole list into an array.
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

json command_json(const std::optional<live_command>& command) {
    if (!command) return nullptr;
    return {{"number", command->number},
            {"name", command->name},
            {"lines", command->lines},
            {"refused", command->refused},
            {"taken_unix_s", command->taken_unix_s}};
}

live_state state_of(const json& object) {
    // The format and version come first, so that a foreign document is reported as such instead of
    // as a missing field. The version must match exactly; older and newer ones are both refused.
    if (object.at("format").get<std::string>() != "raykite-state") {
        throw std::out_of_range("not a raykite state");
    }
    if (object.at("version").get<int>() != live_state_version) {
        throw std::out_of_range("version " + object.at("version").dump() + " is not " +
                                std::to_string(live_state_version));
    }
    live_state state;
    state.sequence = object.at("sequence").get<long>();
    state.pid = object.at("pid").get<long>();
    state.started_unix_s = object.at("started_unix_s").get<double>();
    state.ended = object.at("ended").get<bool>();
    state.project_dir = object.at("project_dir").get<std::string>();
    state.exchange_dir = object.at("exchange_dir").get<std::string>();
    state.model = model_of(object.at("model"));
    state.current_layer = object.at("current_layer").get<int>();
    const json& window = object.at("window");
    // Filled by position: the values must stay in the order in which the window type takes them,
    // as a swap of two floats would still compile.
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
    if (const json& picks = object.at("picks"); !picks.is_null()) {
        state.picks = live_picks{picks.at("file").get<std::string>(), picks.at("count").get<int>()};
    }
    if (const json& panel = object.at("panel"); !panel.is_null()) {
        state.panel =
            live_panel{panel.at("file").get<std::string>(), panel.at("ntr").get<int>(),
                       panel.at("ns").get<int>(),           narrow(panel, "dt_s"),
                       narrow(panel, "first_offset_km"),    narrow(panel, "trace_spacing_km"),
                       narrow(panel, "first_time_s")};
    }
    if (const json& command = object.at("last_command"); !command.is_null()) {
        live_command last;
        last.number = command.at("number").get<int>();
        last.name = command.at("name").get<std::string>();
        last.lines = command.at("lines").get<std::vector<std::string>>();
        last.refused = command.at("refused").get<bool>();
        // Written by every raykite that writes this version; read leniently all the same,
        // so that a state written by hand still reads.
        last.taken_unix_s = command.value("taken_unix_s", 0.0);
        state.last_command = std::move(last);
    }
    state.curves_cut = object.at("curves_cut").get<bool>();
    return state;
}

}  // namespace

json live_state_json(const live_state& state) {
    return {
        {"format", "raykite-state"},
        {"version", live_state_version},
        {"sequence", state.sequence},
        {"pid", state.pid},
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

// Indented by two spaces and ended with a newline. A path with a replaced byte reads back with
// U+FFFD in its place and so no longer names the same file.
std::string live_state_text(const live_state& state) {
    // Terminal lines and paths may hold bytes that are not UTF-8; they are replaced rather
    // than stopping the write.
    return live_state_json(state).dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

// The broad catch covers bad JSON, missing keys, wrong types and the out_of_range errors thrown
// above, so callers meet one error type that names the source.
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

// Returns nothing when the file, or the exchange directory itself, does not exist; other failures
// throw. An empty file is not treated as absent: its text goes to the parser, which rejects it.
std::optional<live_state> read_live_state(const std::string& exchange_dir) {
    const std::string path = live_state_path(exchange_dir);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return std::nullopt;
        throw raykite_error(path + " cannot be read: " + std::strerror(errno));
    }
    // The file is renamed into place whole, so what this descriptor reads is one version.
    std::string text;
    char buffer[16384];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            // Kept before close, which may overwrite errno.
            const int error = errno;
            ::close(fd);
            throw raykite_error(path + " cannot be read: " + std::strerror(error));
        }
        if (got == 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return parse_live_state(text, path);
}

}  // namespace raykite
