/*
 * Turns the texts a user writes into settings of a fit_request, and turns the enumerators of a fit
 * back into words. Each setter changes a request the caller owns: set_fit_layers and
 * set_fit_params replace the choice made before, while add_fit_constraint takes one constraint per
 * call, so bounds, fixed values and layer lists pile up and single settings such as the loss take
 * the latest text. Numbers pass through two strict readers, and text that does not parse ends in a
 * raykite_error. Layer numbers are read as plain integers with no range test, as no model is
 * passed in.
 */
#include "fit/fit_request.h"

#include <charconv>
#include <cmath>

#include "core/raykite_error.h"
#include "core/text_field.h"

namespace raykite {
namespace {

// Succeeds only when the whole text is one integer: from_chars stops at the first character it
// cannot use, so "3x" is caught by the end test, and a leading blank or plus sign or an overflow
// fails too. A minus sign is accepted. Use `value` only after true, since "3x" has already stored
// 3 in it.
bool read_int(std::string_view text, int& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

// As read_int, for a decimal number. The finite test is needed because from_chars also accepts
// "inf" and "nan", and a NaN would make the comparisons of bounds meaningless.
bool read_double(std::string_view text, double& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && error == std::errc() && end == text.data() + text.size() &&
           std::isfinite(value);
}

[[noreturn]] void refuse(std::string_view text, const std::string& what) {
    throw raykite_error("fit constraint \"" + std::string(text) + "\": " + what);
}

}  // namespace

std::string fit_stop_name(fit_stop stop) {
    switch (stop) {
        case fit_stop::converged:
            return "converged";
        case fit_stop::bound:
            return "bound";
        case fit_stop::no_descent:
            return "no descent";
        case fit_stop::evaluations:
            return "evaluations";
        case fit_stop::matching_changed:
            return "matching changed";
    }
    return "";
}

std::string parameter_name(fit_parameter_kind kind) {
    switch (kind) {
        case fit_parameter_kind::vt:
            return "vt";
        case fit_parameter_kind::vb:
            return "vb";
        case fit_parameter_kind::v:
            return "vt=vb";
        case fit_parameter_kind::dz:
            return "dz";
    }
    // Reached only by a value outside the enumerators, as every named kind returns above.
    return "";
}

std::string parameter_label(parameter_key key) {
    return "layer " + std::to_string(key.layer) + " " + parameter_name(key.kind);
}

// The word "all" is not a number and throws here; set_fit_layers handles it before calling this.
// Layers keep the order written, repeats included.
std::vector<int> parse_fit_layers(std::string_view text) {
    std::vector<int> layers;
    for (std::string_view item : comma_items(text)) {
        int layer = 0;
        if (!read_int(item, layer)) {
            throw raykite_error("fit layers: \"" + std::string(text) +
                                "\" is not a list of layer numbers like 3 or 3,4, nor all");
        }
        layers.push_back(layer);
    }
    return layers;
}

void set_fit_layers(std::string_view text, fit_request& request) {
    if (text == "all") {
        request.all_layers = true;
        request.layers.clear();
        return;
    }
    request.all_layers = false;
    request.layers = parse_fit_layers(text);
}

void set_fit_params(std::string_view text, fit_request& request) {
    // The flags start out true in a new request, so they are cleared first: "vt" then means vt
    // alone, with vb and dz held.
    request.fit_vt = request.fit_vb = request.fit_dz = false;
    for (std::string_view item : comma_items(text)) {
        if (item == "vt") {
            request.fit_vt = true;
        } else if (item == "vb") {
            request.fit_vb = true;
        } else if (item == "dz") {
            request.fit_dz = true;
        } else {
            throw raykite_error("fit params: \"" + std::string(text) +
                                "\" is not a list of vt, vb and dz like vt,vb");
        }
    }
}

parameter_key parse_parameter_key(std::string_view text) {
    const std::size_t dot = text.find('.');
    parameter_key key;
    const std::string_view kind = dot == std::string_view::npos ? "" : text.substr(dot + 1);
    // The dot must be tested first: substr(0, npos) is the whole text, so a bare "3" would
    // otherwise pass as a layer number.
    if (dot == std::string_view::npos || !read_int(text.substr(0, dot), key.layer)) {
        throw raykite_error("\"" + std::string(text) + "\" is no layer value like 3.vt or 5.dz");
    }
    if (kind == "vt") {
        key.kind = fit_parameter_kind::vt;
    } else if (kind == "vb") {
        // Both spellings are taken, so the name parameter_name gives this kind can be read back.
        key.kind = fit_parameter_kind::vb;
    } else if (kind == "v" || kind == "vt=vb") {
        key.kind = fit_parameter_kind::v;
    } else if (kind == "dz") {
        key.kind = fit_parameter_kind::dz;
    } else {
        throw raykite_error("\"" + std::string(text) + "\" is no layer value like 3.vt or 5.dz");
    }
    return key;
}

void add_fit_constraint(std::string_view text, fit_request& request) {
    // Splits at the first equals sign only, so "fixed=3.vt=vb" leaves "3.vt=vb" whole as the
    // value. Without one, the name is the entire text and the value is empty, which is how
    // "inversions" arrives.
    const std::size_t equals = text.find('=');
    const std::string_view name = text.substr(0, equals);
    const std::string_view value =
        equals == std::string_view::npos ? std::string_view{} : text.substr(equals + 1);
    if (name == "inversions" && value.empty()) {
        request.allow_inversions = true;
    } else if (name == "bound") {
        // 3.vt:LOW:HIGH in m/s or m
        const std::size_t first = value.find(':');
        const std::size_t second =
            first == std::string_view::npos ? first : value.find(':', first + 1);
        if (second == std::string_view::npos) refuse(text, "write bound=3.vt:LOW:HIGH (m/s, m)");
        // Both limits start at infinity, so an empty side stays open: "3.vt::6400" sets only the
        // upper bound, 6.4 km/s. The limit joins the request only after every check has passed.
        parameter_limit limit;
        limit.key = parse_parameter_key(value.substr(0, first));
        const std::string_view low = value.substr(first + 1, second - first - 1);
        const std::string_view high = value.substr(second + 1);
        double number = 0.0;
        if (!low.empty()) {
            if (!read_double(low, number)) refuse(text, "the lower bound is no number");
            // From m/s or m to the km/s or km of the request: 5800 becomes 5.8.
            limit.lower = number / 1000.0;
        }
        if (!high.empty()) {
            if (!read_double(high, number)) refuse(text, "the upper bound is no number");
            limit.upper = number / 1000.0;
        }
        // Equal bounds pass, which leaves the value a single point.
        if (!(limit.lower <= limit.upper)) refuse(text, "the lower bound lies above the upper");
        request.limits.push_back(limit);
    } else if (name == "fixed") {
        request.fixed.push_back(parse_parameter_key(value));
    } else if (name == "constant") {
        int layer = 0;
        if (!read_int(value, layer)) refuse(text, "write constant=LAYER");
        request.constant_layers.push_back(layer);
    } else if (name == "no-decrease") {
        int layer = 0;
        if (value == "all") {
            request.no_decrease_anywhere = true;
        } else if (read_int(value, layer)) {
            request.no_decrease_below.push_back(layer);
        } else {
            refuse(text, "write no-decrease=LAYER (its base) or no-decrease=all");
        }
    } else if (name == "loss") {
        const std::size_t colon = value.find(':');
        const std::string_view kind = value.substr(0, colon);
        if (kind == "squares") {
            request.loss = fit_loss::squares;
        } else if (kind == "huber") {
            request.loss = fit_loss::huber;
        } else if (kind == "cauchy") {
            request.loss = fit_loss::cauchy;
        } else {
            refuse(text, "the loss is squares, huber[:K] or cauchy[:K]");
        }
        // Without a K the scale already in the request stays.
        if (colon != std::string_view::npos) {
            double k = 0.0;
            if (!read_double(value.substr(colon + 1), k) || !(k > 0.0))
                refuse(text, "the loss scale K (in uncertainties) must be a number above 0");
            request.loss_scale = k;
        }
    } else if (name == "restarts") {
        int n = 0;
        if (!read_int(value, n) || n < 0) refuse(text, "write restarts=N, N 0 or more");
        request.restarts = n;
    } else if (name == "map") {
        const std::size_t comma = value.find(',');
        const std::size_t colon = value.find(':');
        if (comma == std::string_view::npos) refuse(text, "write map=5.dz,5.vb[:N]");
        // For "5.dz,5.vb:31" the comma is at 4 and the colon at 9, so 4 characters, "5.vb", are
        // taken. A colon ahead of the comma makes the count wrap round, but the first key then
        // contains that colon and parse_parameter_key throws.
        const std::string_view second = value.substr(comma + 1, colon == std::string_view::npos
                                                                    ? std::string_view::npos
                                                                    : colon - comma - 1);
        request.map_pair = std::pair{parse_parameter_key(value.substr(0, comma)),
                                     parse_parameter_key(second)};
        if (colon != std::string_view::npos) {
            int n = 0;
            // N counts points along each axis, so the grid grows with its square: 201 gives 40401
            // points.
            if (!read_int(value.substr(colon + 1), n) || n < 3 || n > 201)
                refuse(text, "the map's N must be 3 to 201");
            request.map_points = n;
        }
    } else {
        refuse(text,
               "not one of bound=, fixed=, constant=, no-decrease=, inversions, loss=, "
               "restarts=, map=");
    }
}

}  // namespace raykite
