#include "frontend/exact_values.h"

#include <cmath>
#include <vector>

#include "core/raykite_error.h"
#include "core/units.h"
#include "exchange/fixed_field.h"

namespace raykite {
namespace {

// How many floats on either side of the nearest one are tried for a field's text.
constexpr int float_neighbours = 64;
// The largest step the 5-character step fields hold in fixed point.
constexpr double max_step_m = 9999.0;

// What raykite holds after reading `text` in `field`, in km.
std::optional<float> stored_km(const std::string& text, real_field field) {
    float back = 0.0f;
    if (!read_real_field(text, field.width, field.decimals, back)) return std::nullopt;
    return back * m2km;
}

std::optional<std::string> text_of(double value_m, real_field field) {
    try {
        return real_field_text(value_m, field, "route");
    } catch (const raykite_error&) {
        return std::nullopt;
    }
}

// A step that takes `from_km` to `target_km` in one step up or down.
std::optional<step_route> one_step(float from_km, float target_km, bool whole_steps) {
    const double size_m = std::fabs(static_cast<double>(target_km) - from_km) / 0.001;
    const std::vector<double> units =
        whole_steps ? std::vector<double>{1.0} : std::vector<double>{0.1, 0.01, 0.001};
    for (const double unit : units) {
        const double guess = std::round(size_m / unit) * unit;
        for (int d = -10; d <= 10; ++d) {
            const double step_m = guess + d * unit;
            if (step_m <= 0.0 || step_m > max_step_m) continue;
            const auto text = text_of(whole_steps ? std::round(step_m) : step_m, short_field);
            const auto step_km = text ? stored_km(*text, short_field) : std::nullopt;
            if (!step_km) continue;
            if (from_km + *step_km == target_km) return step_route{"", *text, *step_km, true};
            if (from_km - *step_km == target_km) return step_route{"", *text, *step_km, false};
        }
    }
    return std::nullopt;
}

// Every whole start of the field within a step of the target, nearest first, each with the
// whole steps that could end on the target: many values are reached only from a start far
// from them (3.32999992 km, the float nearest 3.33, from 74 m and 3256 m thicker).
std::optional<step_route> wide_step_route(float target_km, real_field field) {
    const double target_m = static_cast<double>(target_km) / 0.001;
    const double fixed_limit_m = std::pow(10.0, field.width - 1) - 1.0;
    const long centre = std::lround(target_m);
    for (long distance = 0; distance <= static_cast<long>(max_step_m) + 1; ++distance) {
        for (const long start_m : {centre - distance, centre + distance}) {
            if (start_m < 1 || start_m > fixed_limit_m || (distance == 0 && start_m != centre))
                continue;
            const float start_km = static_cast<float>(start_m) * m2km;
            for (const int sign : {1, -1}) {
                const long need = std::lround(sign * (target_m - static_cast<double>(start_m)));
                for (long step_m = need - 1; step_m <= need + 1; ++step_m) {
                    if (step_m < 1 || step_m > max_step_m) continue;
                    const float step_km = static_cast<float>(step_m) * m2km;
                    const float reached = sign > 0 ? start_km + step_km : start_km - step_km;
                    if (reached != target_km) continue;
                    const auto start = text_of(static_cast<double>(start_m), field);
                    const auto step = text_of(static_cast<double>(step_m), short_field);
                    if (!start || !step || stored_km(*start, field) != start_km ||
                        stored_km(*step, short_field) != step_km) {
                        continue;
                    }
                    return step_route{*start, *step, step_km, sign > 0};
                }
            }
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> exact_field_text(float target_km, real_field field) {
    const float nearest = static_cast<float>(static_cast<double>(target_km) / 0.001);
    float up = nearest;
    float down = nearest;
    for (int k = 0; k <= float_neighbours; ++k) {
        for (const float candidate : {up, down}) {
            if (candidate * m2km != target_km) continue;
            const auto text = text_of(candidate, field);
            if (text && stored_km(*text, field) == target_km) return text;
        }
        up = std::nextafter(up, INFINITY);
        down = std::nextafter(down, -INFINITY);
    }
    return std::nullopt;
}

std::optional<step_route> exact_step_route(float held_km, float target_km, real_field field,
                                           bool whole_steps) {
    if (auto route = one_step(held_km, target_km, whole_steps)) return route;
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
        if (start_m <= 0.0) continue;
        const auto text = text_of(start_m, field);
        const auto start_km = text ? stored_km(*text, field) : std::nullopt;
        if (!start_km) continue;
        if (auto route = one_step(*start_km, target_km, whole_steps)) {
            route->start = *text;
            return route;
        }
    }
    return wide_step_route(target_km, field);
}

}  // namespace raykite
