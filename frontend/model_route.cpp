/*
 * Works out, without sending anything, the commands that turn one layer model into another, and
 * lists where two models differ. Both planners go through planned_route, which takes the layers
 * from 1 upward and hands their wanted velocities and thickness to one route_builder. The builder
 * keeps a prediction of the model, current layer and steps raykite will hold after the commands so
 * far, and chooses texts by the value they would leave there. Its finish must come last, since it
 * puts back steps that earlier commands changed.
 */
#include "frontend/model_route.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>

#include "core/raykite_error.h"
#include "core/units.h"
#include "exchange/field_text.h"
#include "exchange/fixed_field.h"
#include "frontend/exact_values.h"

namespace raykite {
namespace {

// The largest step that "thickness-step" takes in its 5-character field ("9999.").
constexpr int max_step_m = 9999;

// A candidate text in the field's own unit (m or m/s), with the value in km or km/s that raykite
// would hold after reading it.
struct field_value {
    std::string text;
    float stored_km = 0.0f;
};

// Texts near `value_m`, the field's own number of decimals first: fixed point with every
// number of decimals, one unit of the last decimal either side, and exponent forms.
std::vector<std::string> nearby_texts(double value_m, real_field field) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", field.decimals, value_m);
    std::vector<std::string> texts{text};
    // For 1500 m this gives "1499.", "1500.", "1501.", then "1499.9", "1500.0" and so on. Texts
    // too long for the field are made as well; nearest_field_value drops them.
    for (int d = 0; d <= field.width; ++d) {
        const double unit = std::pow(10.0, -d);
        for (int k = -1; k <= 1; ++k) {
            std::snprintf(text, sizeof text, "%.*f", d, value_m + k * unit);
            texts.push_back(d == 0 ? std::string(text) + "." : std::string(text));
        }
    }
    for (int d = 0; d <= 3; ++d) {
        std::snprintf(text, sizeof text, "%.*E", d, value_m);
        // The value must be finite, as infinity and NaN print without an E to find; check_wanted
        // has refused those before a route gets here.
        const char* e = std::strchr(text, 'E');
        std::string mantissa(text, static_cast<std::size_t>(e - text));
        if (mantissa.find('.') == std::string::npos) mantissa += '.';
        // Going through a number drops the plus sign and leading zeros of the exponent: 12345 with
        // one decimal prints as "1.2E+04" and becomes "1.2E4", which fits 5 characters.
        texts.push_back(mantissa + "E" + std::to_string(std::strtol(e + 1, nullptr, 10)));
    }
    return texts;
}

// The first text, of those that fit the field, whose stored value comes nearest to
// `wanted_km`.
std::optional<field_value> nearest_field_value(float wanted_km, real_field field,
                                               float (*store)(float)) {
    std::optional<field_value> best;
    for (const std::string& text : nearby_texts(double(wanted_km) * 1000.0, field)) {
        // Negative texts come from going one unit below a small value, such as "-1." for a wanted
        // 0.
        if (text.size() > static_cast<std::size_t>(field.width) || text.starts_with("-")) continue;
        float read = 0.0f;
        if (!read_real_field(text, field.width, field.decimals, read)) continue;
        const float stored = store(read);
        // Only a strictly smaller error replaces the best, so on a tie the earlier text stays, and
        // the one with the field's own decimals comes first.
        if (!best || std::fabs(stored - wanted_km) < std::fabs(best->stored_km - wanted_km)) {
            best = field_value{text, stored};
        }
    }
    return best;
}

float posted(float read) { return read * m2km; }

// Zero passes; NaN, infinities and negative values do not. The setters call this after their test
// for an unchanged value, so a value that needs no command is not checked.
void check_wanted(float value, int layer, const char* param) {
    if (!std::isfinite(value) || value < 0.0f) {
        throw raykite_error("layer " + std::to_string(layer) + " " + param + " " +
                            std::to_string(value) + " cannot be posted to raykite");
    }
}

// Above this error (half a metre: the field's resolution between 1,000 and 9,999 m) a
// thickness is reached with the step commands, when they come nearer.
constexpr float step_route_error_km = 0.0005f;

// Whatever is posted must also be entered in the predicted state (reached, current_layer and the
// two steps), because later choices start from it. A command added without that update would make
// the rest of the route wrong.
class route_builder {
  public:
    route_builder(const layer_model& from, int current_layer, session_steps steps, bool exact)
        : exact_(exact), step_km_(steps.thickness_increment_km), vstep_km_(steps.vincrement_kmps) {
        route_.reached = from;
        route_.current_layer = current_layer;
    }

    void set_speed(int layer, command_id command, const char* param, float wanted,
                   layer_array layer_model::*values, command_id up, command_id down) {
        // A reference into the predicted model: assigning to it below records what raykite will
        // hold, and the pointer to member picks vt or vb.
        float& held = (route_.reached.*values)[layer];
        if (held == wanted) return;
        check_wanted(wanted, layer, param);
        if (exact_ && set_exactly(layer, command, held, wanted, speed_field, false, up, down))
            return;
        const std::optional<field_value> v = nearest_field_value(wanted, speed_field, posted);
        if (!v) throw no_text(command, wanted);
        go_to(layer);
        post(command, v->text);
        held = v->stored_km;
        note(layer, param, wanted, held);
    }

    void set_thickness(int layer, float wanted) {
        float& held = route_.reached.dz[layer];
        if (held == wanted) return;
        check_wanted(wanted, layer, "dz");
        if (exact_ &&
            set_exactly(layer, command_id::thickness, held, wanted, short_field, true,
                        command_id::thicker, command_id::thinner))
            return;
        const std::optional<field_value> direct = nearest_field_value(wanted, short_field, posted);
        // With no usable text the error is infinite, so the step route is tried and any finite
        // result beats it.
        const float direct_error =
            direct ? std::fabs(direct->stored_km - wanted) : std::numeric_limits<float>::infinity();
        // The layer must be current before stepped posts anything; the direct text needs it too,
        // so it does no harm when stepped declines.
        go_to(layer);
        if (direct_error > step_route_error_km && stepped(layer, wanted, direct_error)) return;
        if (!direct) throw no_text(command_id::thickness, wanted);
        post(command_id::thickness, direct->text);
        held = direct->stored_km;
        note(layer, "dz", wanted, held);
    }

    // The route, with the session's steps set back when they were changed, ending on
    // `end_layer` when one is given.
    model_route finish(session_steps session, std::optional<int> end_layer) {
        // Compared with the step as the route left it, so an untouched step costs no command. The
        // step goes back in whole metres: 0.05 km is posted as 50.
        if (step_km_ != session.thickness_increment_km) {
            post(command_id::thickness_step,
                 step_text(static_cast<int>(std::lround(session.thickness_increment_km / m2km))));
        }
        if (vstep_km_ != session.vincrement_kmps) {
            if (const auto text = exact_field_text(session.vincrement_kmps, short_field)) {
                post(command_id::vstep, *text);
            } else {
                // Layer 0 marks a miss that belongs to no layer: the session's velocity step has
                // no exact text, so raykite keeps the route's last one.
                route_.misses.push_back({0, "vstep", session.vincrement_kmps, vstep_km_});
            }
        }
        // Last of all, because the layers changed above moved the current layer.
        if (end_layer) go_to(*end_layer);
        return route_;
    }

  private:
    // `wanted` exactly, through the value's field or a step; false when neither gives it.
    bool set_exactly(int layer, command_id command, float& held, float wanted, real_field field,
                     bool thickness, command_id up, command_id down) {
        if (const std::optional<std::string> text = exact_field_text(wanted, field)) {
            go_to(layer);
            post(command, *text);
            held = wanted;
            return true;
        }
        const std::optional<step_route> route = exact_step_route(held, wanted, field, thickness);
        // Nothing has been posted at this point, so the caller can still go on to the nearest
        // text.
        if (!route) return false;
        go_to(layer);
        // An empty start means that the step is taken from the value already held.
        if (!route->start.empty()) post(command, route->start);
        // A reference to the tracked step, so that a following layer needing the same step does
        // not post it again.
        float& step_km = thickness ? step_km_ : vstep_km_;
        if (step_km != route->step_km) {
            post(thickness ? command_id::thickness_step : command_id::vstep, route->step);
            step_km = route->step_km;
        }
        post(route->up ? up : down, "");
        held = wanted;
        return true;
    }

    // A short thickness below 1000 m (a tenth of a metre in the field), then k steps of S
    // whole metres; taken when it comes nearer than the direct text.
    bool stepped(int layer, float wanted, float direct_error) {
        const double wanted_m = double(wanted) * 1000.0;
        // The fewest steps that leave at most 990 m for the start. For 12,345 m, 11,355 m are to
        // be stepped: k is 2, the step 5,678 m (5,677.5 rounded up) and the start about 989 m.
        const int k = std::max(1, static_cast<int>(std::ceil((wanted_m - 990.0) / max_step_m)));
        const int step_m = static_cast<int>(std::ceil((wanted_m - 990.0) / k));
        // A wanted thickness of 990 m or less gives a step below 1 and is left to the direct text.
        if (step_m < 1 || step_m > max_step_m) return false;
        const float step_km = static_cast<float>(step_m) * m2km;
        const auto after_steps = [&](float start) {
            float dz = start;
            // Added one at a time, as raykite does it: k times the step in one product could round
            // to a different single-precision value.
            for (int j = 0; j < k; ++j) dz = dz + step_km;
            return dz;
        };
        const float start_wanted = wanted - static_cast<float>(k) * step_km;
        // Rounding the step up takes up to a metre per step from the 990 m, so with very many
        // steps no positive start may remain.
        if (!(start_wanted > 0.0f)) return false;
        // The start whose k steps in single precision end nearest to `wanted`.
        std::optional<field_value> best;
        // Starting from the direct text's error means a start is kept only when it does strictly
        // better; otherwise best stays empty and nothing is posted.
        float best_error = direct_error;
        // Tries starts up to 0.2 m either side, in tenths of a metre, since the rounding in the
        // additions can make a neighbouring start end nearer.
        for (int nudge = -2; nudge <= 2; ++nudge) {
            const std::optional<field_value> start = nearest_field_value(
                start_wanted + static_cast<float>(nudge) * 1e-4f, short_field, posted);
            if (!start) continue;
            const float error = std::fabs(after_steps(start->stored_km) - wanted);
            if (error < best_error) {
                best = start;
                best_error = error;
            }
        }
        if (!best) return false;
        post(command_id::thickness, best->text);
        if (step_km_ != step_km) {
            post(command_id::thickness_step, step_text(step_m));
            step_km_ = step_km;
        }
        for (int j = 0; j < k; ++j) post(command_id::thicker, "");
        route_.reached.dz[layer] = after_steps(best->stored_km);
        note(layer, "dz", wanted, route_.reached.dz[layer]);
        return true;
    }

    static std::string step_text(int metres) {
        return real_field_text(metres, short_field, "thickness-step");
    }

    static raykite_error no_text(command_id command, float wanted) {
        return raykite_error(std::string(command_of(command).name) +
                             ": no text of its field comes near " +
                             std::to_string(wanted));
    }

    // Posts nothing when the layer is already current, so the changes to one layer share a single
    // layer command.
    void go_to(int layer) {
        if (route_.current_layer == layer) return;
        post(command_id::layer, integer_field_text(layer, 2, "layer"));
        route_.current_layer = layer;
    }

    void post(command_id command, std::string value) {
        route_.commands.push_back({command, std::move(value)});
    }

    // Compares exactly, so a difference in the last bit is also a miss.
    void note(int layer, const char* param, float wanted, float reached) {
        if (wanted != reached) route_.misses.push_back({layer, param, wanted, reached});
    }

    model_route route_;
    bool exact_;
    float step_km_;   // raykite's thickness step along the route
    float vstep_km_;  // and its velocity step
};

model_route planned_route(const layer_model& from, int current_layer, session_steps steps,
                          const layer_model& to, bool exact, std::optional<int> end_layer) {
    // Checked first, because the loop below uses one layer index for both models.
    if (from.nl != to.nl) {
        throw raykite_error("the models have " + std::to_string(from.nl) + " and " +
                            std::to_string(to.nl) + " layers: a route changes values only");
    }
    route_builder route(from, current_layer, steps, exact);
    for (int i = 1; i <= from.nl; ++i) {
        route.set_speed(i, command_id::vtop, "vt", to.vt[i], &layer_model::vt, command_id::vtop_up,
                        command_id::vtop_down);
        route.set_speed(i, command_id::vbot, "vb", to.vb[i], &layer_model::vb, command_id::vbot_up,
                        command_id::vbot_down);
        route.set_thickness(i, to.dz[i]);
    }
    return route.finish(steps, end_layer);
}

// Nine significant digits tell any two different single-precision values apart, so a last-bit
// difference shows in the text: 1.5 stays "1.5", while 0.1 becomes "0.100000001".
std::string shown(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
    return text;
}

}  // namespace

// The 0 for the velocity step is compared with itself in finish, so no vstep is posted. With no
// end layer given, the route stops on the last layer it changed.
model_route plan_model_route(const layer_model& from, int current_layer,
                             float thickness_increment_km, const layer_model& to) {
    // The velocity step is never used, so any value stands for the session's.
    return planned_route(from, current_layer, {0.0f, thickness_increment_km}, to, false,
                         std::nullopt);
}

model_route plan_exact_model_route(const layer_model& from, int current_layer, session_steps steps,
                                   const layer_model& to, int end_layer) {
    return planned_route(from, current_layer, steps, to, true, end_layer);
}

std::vector<std::string> model_differences(const layer_model& held, const layer_model& wanted) {
    std::vector<std::string> lines;
    if (held.nl != wanted.nl) {
        lines.push_back(std::to_string(held.nl) + " layers, not " + std::to_string(wanted.nl));
        // With different layer counts the layers do not pair up, so the count is the only line
        // given.
        return lines;
    }
    for (int i = 1; i <= held.nl; ++i) {
        const std::pair<const char*, std::pair<float, float>> values[] = {
            {"vt_kmps", {held.vt[i], wanted.vt[i]}},
            {"vb_kmps", {held.vb[i], wanted.vb[i]}},
            {"dz_km", {held.dz[i], wanted.dz[i]}}};
        for (const auto& [name, pair] : values) {
            // The same exact comparison the route uses to skip a value, so a difference listed
            // here is one a route would try to change.
            if (pair.first != pair.second) {
                lines.push_back("layer " + std::to_string(i) + " " + name + " " +
                                shown(pair.first) + ", not " + shown(pair.second));
            }
        }
    }
    return lines;
}

}  // namespace raykite
