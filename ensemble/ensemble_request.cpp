#include "ensemble/ensemble_request.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "core/raykite_error.h"

namespace raykite {
namespace {

double number_in(std::string_view text, std::string_view whole) {
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
        !std::isfinite(value)) {
        throw raykite_error("bound \"" + std::string(whole) +
                            "\": not LAYER:NAME=LOWER:UPPER (NAME vt, vb or dz)");
    }
    return value;
}

bool same_parameter(const parameter_bound& bound, const free_parameter& parameter) {
    if (bound.layer != parameter.layer) return false;
    if (parameter.kind == fit_parameter_kind::v) return bound.kind != fit_parameter_kind::dz;
    return bound.kind == parameter.kind;
}

std::string named(int layer, fit_parameter_kind kind) {
    return "layer " + std::to_string(layer) + " " + parameter_name(kind);
}

}  // namespace

parameter_bound parse_parameter_bound(std::string_view text) {
    const auto fail = [&] {
        return raykite_error("bound \"" + std::string(text) +
                             "\": not LAYER:NAME=LOWER:UPPER (NAME vt, vb or dz)");
    };
    const std::size_t colon = text.find(':');
    const std::size_t equals = text.find('=');
    if (colon == std::string_view::npos || equals == std::string_view::npos || equals < colon) {
        throw fail();
    }
    const std::size_t range = text.find(':', equals);
    if (range == std::string_view::npos) throw fail();
    parameter_bound bound;
    const double layer = number_in(text.substr(0, colon), text);
    if (layer != std::floor(layer) || layer < 1 || layer > max_layers) throw fail();
    bound.layer = static_cast<int>(layer);
    const std::string_view name = text.substr(colon + 1, equals - colon - 1);
    if (name == "vt") {
        bound.kind = fit_parameter_kind::vt;
    } else if (name == "vb") {
        bound.kind = fit_parameter_kind::vb;
    } else if (name == "dz") {
        bound.kind = fit_parameter_kind::dz;
    } else {
        throw fail();
    }
    bound.lower = number_in(text.substr(equals + 1, range - equals - 1), text);
    bound.upper = number_in(text.substr(range + 1), text);
    return bound;
}

std::vector<ensemble_parameter> ensemble_parameters(const layer_model& model,
                                                    const ensemble_request& request) {
    std::vector<ensemble_parameter> chosen;
    for (const free_parameter& p : choose_parameters(model, {}, request.parameters).parameters) {
        ensemble_parameter e{p, 0.0, 0.0};
        if (p.kind == fit_parameter_kind::dz) {
            e.lower = std::max(p.start * (1.0 - request.thickness_fraction), p.lower);
            e.upper = p.start * (1.0 + request.thickness_fraction);
        } else {
            e.lower = std::max(p.start - request.speed_halfwidth_kmps, p.lower);
            e.upper = p.start + request.speed_halfwidth_kmps;
        }
        chosen.push_back(e);
    }
    for (const parameter_bound& bound : request.bounds) {
        auto found = std::find_if(chosen.begin(), chosen.end(), [&](const ensemble_parameter& e) {
            return same_parameter(bound, e.parameter);
        });
        if (found == chosen.end()) {
            throw raykite_error("bound of " + named(bound.layer, bound.kind) +
                                ": that parameter does not move");
        }
        if (!(bound.lower < bound.upper)) {
            throw raykite_error("bound of " + named(bound.layer, bound.kind) +
                                ": the lower bound must be below the upper");
        }
        if (bound.lower < found->parameter.lower) {
            throw raykite_error("bound of " + named(bound.layer, bound.kind) + ": " +
                                std::to_string(bound.lower) + " is below the least value " +
                                std::to_string(found->parameter.lower));
        }
        found->lower = bound.lower;
        found->upper = bound.upper;
    }
    for (const ensemble_parameter& e : chosen) {
        if (!(e.lower <= e.parameter.start && e.parameter.start <= e.upper)) {
            throw raykite_error("bound of " + named(e.parameter.layer, e.parameter.kind) + ": " +
                                std::to_string(e.lower) + " to " + std::to_string(e.upper) +
                                " does not hold the starting value " +
                                std::to_string(e.parameter.start));
        }
    }
    return chosen;
}

}  // namespace raykite
