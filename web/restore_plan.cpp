#include "web/restore_plan.h"

#include <cmath>
#include <cstdio>
#include <optional>
#include <vector>

#include "commands/field_text.h"
#include "exchange/fixed_field.h"
#include "project/raykite_error.h"

namespace raykite::web {
namespace {

// raykite stores a value typed in m or m/s as the float it read times this.
constexpr float m2km = 0.001f;
// How many floats on either side of the nearest one are tried for a field's text.
constexpr int float_neighbours = 64;

std::string shown(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
    return text;
}

// The text of `field` that raykite reads as a value whose m2km multiple is `target_km`.
std::optional<std::string> exact_text(float target_km, ctl::real_field field) {
    const float nearest = static_cast<float>(static_cast<double>(target_km) / 0.001);
    float up = nearest;
    float down = nearest;
    for (int k = 0; k <= float_neighbours; ++k) {
        for (const float candidate : {up, down}) {
            if (candidate * m2km != target_km) continue;
            std::string text;
            try {
                text = ctl::real_field_text(candidate, field, "restore");
            } catch (const raykite_error&) {
                continue;
            }
            float back = 0.0f;
            if (read_real_field(text, field.width, field.decimals, back) &&
                back * m2km == target_km) {
                return text;
            }
        }
        up = std::nextafter(up, INFINITY);
        down = std::nextafter(down, -INFINITY);
    }
    return std::nullopt;
}

// What raykite holds after reading `text` in `field`, in km.
std::optional<float> km_of(const std::string& text, ctl::real_field field) {
    float back = 0.0f;
    if (!read_real_field(text, field.width, field.decimals, back)) return std::nullopt;
    return back * m2km;
}

std::optional<std::string> field_text(double value_m, ctl::real_field field) {
    try {
        return ctl::real_field_text(value_m, field, "restore");
    } catch (const raykite_error&) {
        return std::nullopt;
    }
}

// A value reached by a step: optionally set to `start` first, then the step set to `step`
// and one step up or down. Thickness steps are whole metres; velocity steps go by tenths.
struct step_route {
    std::string start;  // empty: from the value held
    std::string step;
    bool up = true;
};

// A step that takes `from_km` to `target_km` in one step up or down: whole metres for a
// thickness; for a velocity any step the five characters of "Vincrement" hold, tried with
// one, two and three decimals.
std::optional<step_route> step_from(float from_km, float target_km, bool whole_steps) {
    const double size_m = std::fabs(static_cast<double>(target_km) - from_km) / 0.001;
    for (const double unit :
         whole_steps ? std::vector<double>{1.0} : std::vector<double>{0.1, 0.01, 0.001}) {
        const double guess = std::round(size_m / unit) * unit;
        for (int d = -10; d <= 10; ++d) {
            const double step_m = guess + d * unit;
            if (step_m <= 0.0 || step_m > 99999.0) continue;
            std::string text;
            float step_km = 0.0f;
            if (whole_steps) {
                text = std::to_string(std::lround(step_m));
                step_km = static_cast<float>(std::lround(step_m)) * m2km;
            } else {
                const auto t = field_text(step_m, ctl::short_field);
                const auto km = t ? km_of(*t, ctl::short_field) : std::nullopt;
                if (!km) continue;
                text = *t;
                step_km = *km;
            }
            if (from_km + step_km == target_km) return step_route{"", text, true};
            if (from_km - step_km == target_km) return step_route{"", text, false};
        }
    }
    return std::nullopt;
}

std::optional<step_route> route_to(float held_km, float target_km, ctl::real_field field,
                                   bool whole_steps) {
    if (auto route = step_from(held_km, target_km, whole_steps)) return route;
    // From a value the field holds near the target, or, for a target beyond what its digits
    // hold in fixed point, from just below that limit.
    const double target_m = static_cast<double>(target_km) / 0.001;
    const double tenth = std::round(target_m * 10.0) / 10.0;
    const double fixed_limit_m = std::pow(10.0, field.width - 1) - 1.0;  // 9999. in five
    std::vector<double> starts;
    for (int j = -5; j <= 5; ++j) starts.push_back(tenth + j * (whole_steps ? 1.0 : 0.1));
    if (target_m > fixed_limit_m) {
        for (int j = 0; j <= 30; ++j) starts.push_back(fixed_limit_m - j);
    }
    for (const double start_m : starts) {
        const auto text = field_text(start_m, field);
        const auto start_km = text ? km_of(*text, field) : std::nullopt;
        if (!start_km) continue;
        if (auto route = step_from(*start_km, target_km, whole_steps)) {
            route->start = *text;
            return route;
        }
    }
    return std::nullopt;
}

}  // namespace

restore_plan plan_restore(const live_state& now, const layer_model& target, int target_layer) {
    restore_plan plan;
    if (now.model.nl != target.nl) {
        plan.inexact.push_back("the model has " + std::to_string(now.model.nl) +
                               " layers, the earlier one " + std::to_string(target.nl) +
                               "; no command adds or removes layers");
        return plan;
    }
    int layer = now.current_layer;
    bool speed_step_changed = false;
    bool thickness_step_changed = false;
    // One value of the current layer: its own command when its field holds the value, else
    // a step up or down.
    const auto restore_value = [&](float held, float wanted, int i, const char* set_command,
                                   ctl::real_field field, const char* step_command, const char* up,
                                   const char* down, bool whole_steps) {
        if (held == wanted) return;
        if (const auto text = exact_text(wanted, field)) {
            plan.commands.push_back({set_command, *text});
        } else if (const auto route = route_to(held, wanted, field, whole_steps)) {
            if (!route->start.empty()) plan.commands.push_back({set_command, route->start});
            plan.commands.push_back({step_command, route->step});
            plan.commands.push_back({route->up ? up : down, ""});
            (whole_steps ? thickness_step_changed : speed_step_changed) = true;
        } else {
            plan.inexact.push_back("layer " + std::to_string(i) + ": no " + set_command +
                                   " or step gives " + shown(wanted));
        }
    };
    for (int i = 1; i <= target.nl; ++i) {
        const layer_model& held = now.model;
        if (held.vt[i] == target.vt[i] && held.vb[i] == target.vb[i] &&
            held.dz[i] == target.dz[i]) {
            continue;
        }
        if (layer != i) {
            plan.commands.push_back({"layer", std::to_string(i)});
            layer = i;
        }
        restore_value(held.vt[i], target.vt[i], i, "vtop", ctl::speed_field, "vstep", "vtop-up",
                      "vtop-down", false);
        restore_value(held.vb[i], target.vb[i], i, "vbot", ctl::speed_field, "vstep", "vbot-up",
                      "vbot-down", false);
        restore_value(held.dz[i], target.dz[i], i, "thickness", ctl::short_field, "thickness-step",
                      "thicker", "thinner", true);
    }
    // The user's steps as they were.
    if (speed_step_changed) {
        if (const auto text = exact_text(now.steps.vincrement_kmps, ctl::short_field)) {
            plan.commands.push_back({"vstep", *text});
        } else {
            plan.inexact.push_back("the velocity step " + shown(now.steps.vincrement_kmps) +
                                   " km/s cannot be set back exactly");
        }
    }
    if (thickness_step_changed) {
        plan.commands.push_back({"thickness-step", std::to_string(std::lround(
                                                       now.steps.thickness_increment_km / m2km))});
    }
    if (layer != target_layer) plan.commands.push_back({"layer", std::to_string(target_layer)});
    return plan;
}

std::vector<std::string> model_differences(const layer_model& held, const layer_model& wanted) {
    std::vector<std::string> lines;
    if (held.nl != wanted.nl) {
        lines.push_back(std::to_string(held.nl) + " layers, not " + std::to_string(wanted.nl));
        return lines;
    }
    for (int i = 1; i <= held.nl; ++i) {
        const std::pair<const char*, std::pair<float, float>> values[] = {
            {"vt_kmps", {held.vt[i], wanted.vt[i]}},
            {"vb_kmps", {held.vb[i], wanted.vb[i]}},
            {"dz_km", {held.dz[i], wanted.dz[i]}}};
        for (const auto& [name, pair] : values) {
            if (pair.first != pair.second) {
                lines.push_back("layer " + std::to_string(i) + " " + name + " " +
                                shown(pair.first) + ", not " + shown(pair.second));
            }
        }
    }
    return lines;
}

}  // namespace raykite::web
