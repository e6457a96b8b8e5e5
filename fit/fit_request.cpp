#include "fit/fit_request.h"

#include <charconv>

#include "core/raykite_error.h"
#include "core/text_field.h"

namespace raykite {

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
    return "";
}

std::vector<int> parse_fit_layers(std::string_view text) {
    std::vector<int> layers;
    for (std::string_view item : comma_items(text)) {
        int layer = 0;
        const auto [end, error] = std::from_chars(item.data(), item.data() + item.size(), layer);
        if (item.empty() || error != std::errc() || end != item.data() + item.size()) {
            throw raykite_error("fit layers: \"" + std::string(text) +
                                "\" is not a list of layer numbers like 3 or 3,4");
        }
        layers.push_back(layer);
    }
    return layers;
}

void set_fit_params(std::string_view text, fit_request& request) {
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

}  // namespace raykite
