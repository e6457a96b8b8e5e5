// raykite-synth: synthetic data for a raykite project. From the project's model
// ("raykite.out") and the trace geometry of its "raykite.config" it writes a trace panel
// ("parmmod" and the amplitude file named by base_file) with a wavelet along every branch
// raykite draws, and a picks file of the first arrivals. Everything is deterministic: the
// same inputs and seed give the same bytes.
#include <cmath>
#include <iostream>
#include <string>
#include <vector>

#include "config/raykite_settings.h"
#include "core/argument_reader.h"
#include "core/program_main.h"
#include "core/raykite_error.h"
#include "core/text_field.h"
#include "model/model_file.h"
#include "panel/load_trace_panel.h"
#include "tools/synth/output_files.h"
#include "tools/synth/synthesize.h"

namespace {

using raykite::raykite_error;

// Holds the command line between parse, which fills it option by option, and run, which only reads
// it. A field whose option is not given keeps its initial value, and for project and model an
// empty string means "not given": parse refuses the first, run replaces the second with the
// project's own model.
struct synth_arguments {
    std::string project;
    std::string model;  // default: <project>/raykite.out
    std::string picks = "picks.txt";
    raykite::synth::panel_settings panel;
};

// The defaults in parentheses are plain text, not taken from the structs: picks.txt repeats the
// initializer above. Changing a default means changing it here too.
constexpr const char* usage =
    "Usage: raykite-synth --project DIR [options]\n"
    "Writes DIR/parmmod, the amplitude file named by base_file in DIR/raykite.config and a\n"
    "picks file, from the model DIR/raykite.out and the configuration's trace geometry\n"
    "(min_x_m, data_x_inc_m, min_t_s, source_depth_m, receiver_depth_m).\n"
    "  --model FILE        model to use instead of DIR/raykite.out\n"
    "  --picks NAME        picks file in DIR (picks.txt)\n"
    "  --traces N          traces (120)          --samples N      samples per trace (500)\n"
    "  --interval-us N     sample interval (10000)\n"
    "  --frequency HZ      Ricker peak frequency (10)\n"
    "  --falloff KM        amplitude 1/(1 + offset/KM) (2)\n"
    "  --noise SIGMA       noise standard deviation (0.05)\n"
    "  --seed N            noise seed (1)\n"
    "  --pick-every N      one pick every N traces (2)\n"
    "  --pick-error S      standard deviation of the pick times, s (0.01)\n";

// Converts the whole of text to a finite double or throws an error that names the option.
// std::stod alone would accept a numeric prefix: for "10x" it returns 10 with used = 2, and the
// comparison with the size of 3 refuses it.
double number_of(const std::string& text, const std::string& option) {
    std::size_t used = 0;
    double value = 0.0;
    try {
        value = std::stod(text, &used);
    } catch (const std::exception&) {
        // Empty text, text without a number and values beyond double's range such as "1e999" make
        // stod throw; they end in the same message as trailing characters.
        used = 0;
    }
    // stod also reads "inf" and "nan", so the finite check has to be separate.
    if (used == 0 || used != text.size() || !std::isfinite(value)) {
        throw raykite_error(option + ": \"" + text + "\" is not a number");
    }
    return value;
}

// Reads through number_of, so whole values in other notations pass too: "1e3" gives 1000, while
// "2.5" is refused. Both bounds are included.
int count_of(const std::string& text, const std::string& option, int low, int high) {
    const double value = number_of(text, option);
    // The range is tested while the value is still a double, because converting one that does not
    // fit an int is undefined behaviour.
    if (value != std::floor(value) || value < low || value > high) {
        throw raykite_error(option + " must be a whole number from " + std::to_string(low) +
                            " to " + std::to_string(high));
    }
    return static_cast<int>(value);
}

// False when --help or --version was answered.
bool parse(const std::vector<std::string>& args, synth_arguments& parsed) {
    // A reference, so the handlers below write straight into the caller's arguments.
    auto& panel = parsed.panel;
    raykite::argument_reader line("raykite-synth", usage);
    line.unknown_message([](const std::string& option) {
            return "unknown option " + option + " (see raykite-synth --help)";
        })
        .value("--project", [&](const std::string& value) { parsed.project = value; })
        .value("--model", [&](const std::string& value) { parsed.model = value; })
        .value("--picks", [&](const std::string& value) { parsed.picks = value; })
        .value("--traces",
               [&](const std::string& value) {
                   panel.traces = count_of(value, "--traces", 1, raykite::max_traces);
               })
        .value("--samples",
               [&](const std::string& value) {
                   panel.samples = count_of(value, "--samples", 1, raykite::max_samples);
               })
        .value("--interval-us",
               [&](const std::string& value) {
                   panel.interval_us = count_of(value, "--interval-us", 1, 1000000);
               })
        .value("--frequency",
               [&](const std::string& value) {
                   panel.frequency_hz = number_of(value, "--frequency");
                   if (!(panel.frequency_hz > 0.0)) {
                       throw raykite_error("--frequency must be positive");
                   }
               })
        .value("--falloff",
               [&](const std::string& value) {
                   panel.falloff_km = number_of(value, "--falloff");
                   // Zero has to be refused as well as negatives, since the falloff divides the
                   // offset in 1/(1 + offset/KM).
                   if (!(panel.falloff_km > 0.0)) throw raykite_error("--falloff must be positive");
               })
        .value("--noise",
               [&](const std::string& value) { panel.noise = number_of(value, "--noise"); })
        .value("--seed",
               [&](const std::string& value) {
                   // The upper limit is the largest int, which is what count_of returns, so the
                   // upper half of the unsigned seed range cannot be chosen.
                   panel.seed = static_cast<std::uint32_t>(count_of(value, "--seed", 0, 2147483647));
               })
        .value("--pick-every",
               [&](const std::string& value) {
                   panel.pick_every = count_of(value, "--pick-every", 1, raykite::max_traces);
               })
        .value("--pick-error", [&](const std::string& value) {
            panel.pick_error_s = number_of(value, "--pick-error");
        });
    // Returns before the check for --project, so that --help works without a project.
    if (!line.parse(args)) return false;
    if (parsed.project.empty()) throw raykite_error("--project DIR is required");
    return true;
}

// Reads the configuration and model, computes the whole panel in memory and only then writes, so
// an error in the input leaves earlier output files untouched.
void run(const synth_arguments& args) {
    const std::string config = args.project + "/raykite.config";
    const std::optional<raykite::raykite_settings> settings =
        raykite::read_raykite_settings(raykite::text_field(config, raykite::path_width));
    if (!settings) throw raykite_error("cannot read the configuration " + config);
    const std::string amplitude_name(raykite::stripped(settings->base_file));
    // With an empty name the output path below would be the project directory itself.
    if (amplitude_name.empty()) {
        throw raykite_error(config + ": base_file (line 1) names no amplitude file");
    }

    raykite::layer_model model;
    // A --model path is used as given, relative to the working directory, whereas the --picks name
    // is always placed under the project.
    raykite::read_model_file(args.model.empty() ? args.project + "/raykite.out" : args.model,
                             model);

    // The values are matched by position, so their order must follow the members of
    // panel_geometry.
    const raykite::synth::panel_geometry geometry{
        settings->first_offset_km, settings->trace_spacing_km, settings->first_time_s,
        settings->source_depth_km, settings->receiver_depth_km};
    const raykite::synth::synthetic_data data =
        raykite::synth::synthesize(model, geometry, args.panel);
    raykite::synth::write_amplitudes(args.project + "/" + amplitude_name, data.amp,
                                     args.panel.traces, args.panel.samples);
    // Takes the same trace and sample counts as the amplitude file, which parmmod has to agree
    // with.
    raykite::synth::write_panel_size(args.project + "/parmmod", args.panel.traces,
                                     args.panel.samples, args.panel.interval_us);
    raykite::synth::write_picks(args.project + "/" + args.picks, data.picks);
    std::cout << " wrote " << args.panel.traces << " traces of " << args.panel.samples
              << " samples to " << args.project << "/" << amplitude_name << ", parmmod and "
              << data.picks.size() << " picks to " << args.project << "/" << args.picks << "\n";
}

}  // namespace

int main(int argc, char** argv) {
    return raykite::run_program("raykite-synth", [&] {
        synth_arguments args;
        // Skips the program name in argv[0]. An answered --help or --version ends with status 0
        // and writes no files.
        if (!parse(std::vector<std::string>(argv + 1, argv + argc), args)) return 0;
        run(args);
        return 0;
    });
}
