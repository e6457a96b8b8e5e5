#include "tools/curves/curves_options.h"

#include <charconv>
#include <cmath>

#include "core/raykite_error.h"

namespace raykite {
namespace {

// Read straight into single precision, as the program holds it; the whole text must be a
// finite number.
float number_of(const std::string& option, const std::string& text) {
    float value = 0.0f;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
        !std::isfinite(value)) {
        throw raykite_error(option + " needs a number, not \"" + text + "\"");
    }
    return value;
}

}  // namespace

std::string curves_usage() {
    return "usage: raykite-curves [options] MODEL\n"
           "Sweeps the ray parameter through a binary model file as raykite does at every\n"
           "refresh (0 to 40 s/km in steps of 0.0001, every layer shown) and prints one line\n"
           "per travel-time point: signed layer number, ray parameter (s/km), offset (km),\n"
           "time (s) and, with --vred-mps, reduced time (s).\n"
           "  MODEL               binary model file (raykite.out)\n"
           "  --src-depth-m M     source depth below the surface in metres (default 0)\n"
           "  --rec-depth-m M     receiver depth below the surface in metres (default 0)\n"
           "  --vred-mps V        reduction velocity in m/s, above 0: adds t - x/vred\n"
           "  --csv               comma-separated with a header line (default: columns\n"
           "                      separated by blanks under a '#' header line)\n"
           "  --help              this text\n"
           "Options also take the form --name=value. Exit status 0 on success, 1 on any\n"
           "error (one line on standard error).\n";
}

curves_options parse_curves_options(const std::vector<std::string>& arguments) {
    curves_options options;
    bool only_files = false;
    bool have_model = false;
    for (std::size_t k = 0; k < arguments.size(); ++k) {
        const std::string& argument = arguments[k];
        if (only_files || argument.empty() || argument[0] != '-' || argument == "-") {
            if (have_model) {
                throw raykite_error("one model file only, not also \"" + argument + "\"");
            }
            options.model_path = argument;
            have_model = true;
            continue;
        }
        if (argument == "--") {
            only_files = true;
            continue;
        }
        const std::size_t equals = argument.find('=');
        const std::string option = argument.substr(0, equals);
        const bool inline_value = equals != std::string::npos;
        auto value = [&]() -> std::string {
            if (inline_value) return argument.substr(equals + 1);
            if (k + 1 >= arguments.size()) {
                throw raykite_error(option + " needs a value");
            }
            return arguments[++k];
        };
        auto no_value = [&]() {
            if (inline_value) {
                throw raykite_error(option + " takes no value");
            }
        };
        if (option == "--help") {
            no_value();
            options.help = true;
        } else if (option == "--csv") {
            no_value();
            options.csv = true;
        } else if (option == "--src-depth-m") {
            options.source_depth_m = number_of(option, value());
        } else if (option == "--rec-depth-m") {
            options.receiver_depth_m = number_of(option, value());
        } else if (option == "--vred-mps") {
            options.vred_mps = number_of(option, value());
            if (!(options.vred_mps > 0.0f)) {
                throw raykite_error("--vred-mps needs a velocity above 0");
            }
            options.reduce = true;
        } else {
            throw raykite_error("unknown option " + option + " (see --help)");
        }
    }
    if (!options.help && !have_model) {
        throw raykite_error("no model file given (see --help)");
    }
    return options;
}

}  // namespace raykite
