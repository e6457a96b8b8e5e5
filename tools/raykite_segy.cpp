// raykite-segy: imports a recorded gather (SEG-Y or Seismic Unix) as raykite's trace panel.
// It writes the amplitude file and "parmmod" and prints the configuration values that place
// the traces; with --config it also writes those values into an existing raykite.config.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>
#include <cstdio>
#include <string>
#include <vector>

#include "config/project_config.h"
#include "core/file_output.h"
#include "core/program_main.h"
#include "core/raykite_error.h"
#include "core/text_field.h"
#include "panel/load_trace_panel.h"
#include "panel/trace_stations.h"
#include "tools/segy/choose_traces.h"
#include "gather/read_gather.h"
#include "tools/segy/segy_options.h"
#include "tools/segy/update_config.h"
#include "tools/segy/write_panel_files.h"

namespace raykite {
namespace {

// Samples kept per trace: all of them, or those up to --max-time-s after the first.
int samples_kept(const segy_options& options, const gather_layout& layout) {
    if (!options.has_max_time) return layout.samples;
    // The result is the index of the last sample kept. At 250 microseconds, 0.1 s gives 100000 /
    // 250 = 400, and with sample 0 that makes 401 samples. The small addition keeps a quotient
    // that rounding left just below a whole number from losing a sample.
    const double last = std::floor(options.max_time_s * 1e6 / layout.interval_us + 1e-9);
    // The smaller value is taken while both are doubles, so a very long --max-time-s cannot
    // overflow the int.
    return static_cast<int>(std::min<double>(layout.samples, last + 1.0));
}

// Called before any output is written, so a gather too large for the panel leaves the files of an
// earlier import as they were.
void check_panel_size(int ntr, int ns, const gather_layout& layout, const std::string& file) {
    if (ntr > max_traces) {
        throw raykite_error(file + ": " + std::to_string(ntr) + " traces chosen, more than the " +
                            std::to_string(max_traces) +
                            " raykite's panel holds; keep fewer with --min-offset-m, "
                            "--max-offset-m or --every");
    }
    if (ns > max_samples) {
        char longest[32];
        // N samples span N - 1 intervals: a limit of 1001 samples at 1000 microseconds would allow
        // 1 s. This is the largest time worth giving to --max-time-s for this gather.
        std::snprintf(longest, sizeof longest, "%g", (max_samples - 1) * 1e-6 * layout.interval_us);
        throw raykite_error(file + ": " + std::to_string(ns) +
                            " samples per trace, more than the " + std::to_string(max_samples) +
                            " raykite's panel holds; keep fewer with --max-time-s (at most " +
                            longest + " s here)");
    }
}

int run(const std::vector<std::string>& arguments) {
    const segy_options options = parse_segy_options(arguments);
    if (options.help) return 0;  // the usage or the version is printed
    std::string directory = options.output_dir;
    // The project is consulted only when no output directory was given. The string starts as
    // path_width blanks because project_config fills it in place, and the padding is trimmed
    // afterwards.
    if (directory.empty()) {
        std::string project(path_width, ' ');
        project_config(text_field("RAYKITE", path_width), project);
        directory = trimmed(project);
    }

    // A table stays unset when its file was not given; the test for stations_known further down
    // depends on that.
    seg2_placing placing;
    if (!options.shots_file.empty()) placing.shots = read_station_table(options.shots_file);
    if (!options.receivers_file.empty()) {
        placing.receivers = read_station_table(options.receivers_file);
    }
    placing.corrections = options.corrections;
    const gather_file gather(options.input, options.seismic_unix, placing);
    // A reference into gather, which must therefore outlive it. The samples are also read through
    // gather later, when the amplitude file is written.
    const gather_layout& layout = gather.layout();
    const chosen_traces chosen = choose_traces(layout.traces, options, options.input);
    const int ntr = static_cast<int>(chosen.indices.size());
    const int ns = samples_kept(options, layout);
    check_panel_size(ntr, ns, layout, options.input);
    // An empty text means that the gain can be used at this sample interval, given here in
    // seconds; otherwise the text is the reason for refusing it.
    const std::string gain_refusal = gain_fault(options.gain, layout.interval_us * 1e-6);
    if (!gain_refusal.empty()) throw raykite_error(options.input + ": " + gain_refusal);

    panel_settings settings;
    settings.base_file = options.name;
    settings.min_t_s = chosen.min_t_s;
    settings.min_x_m = chosen.min_x_m;
    settings.data_x_inc_m = chosen.spacing_m;
    // Every value is checked, and the configuration read, before anything is written.
    const std::string lines[] = {config_real(settings.min_t_s), config_real(settings.min_x_m),
                                 config_real(settings.data_x_inc_m)};
    std::string configuration;
    // The new configuration is only built in memory here, so a file that cannot be used stops the
    // import before the panel files are touched.
    if (!options.config.empty()) configuration = configured_file(options.config, settings);

    const std::string folder(trimmed(directory));
    const std::string amplitude_path = folder + "/" + options.name;
    const std::string parmmod_path = folder + "/parmmod";
    write_amplitude_file(gather, chosen, ns, options.gain, amplitude_path);
    write_panel_size(ntr, ns, layout.interval_us, parmmod_path);
    // The stations, when geometry files placed the record by them; a stations file of an
    // earlier import of this name would number the picks wrongly.
    const std::string stations_path = trace_stations_path(amplitude_path);
    // Both tables are needed, and the record must be SEG-2. In every other case a stations file
    // left under this name is removed.
    const bool stations_known = layout.seg2 && placing.shots && placing.receivers;
    if (stations_known) {
        std::vector<trace_station> stations;
        // Follows the order of chosen.indices, the same selection that was handed to
        // write_amplitude_file, so the stations line up with the chosen traces and not with those
        // of the whole gather.
        for (const int index : chosen.indices) {
            const gather_trace& trace = layout.traces[static_cast<std::size_t>(index)];
            stations.push_back({trace.shot_station, trace.receiver_station});
        }
        replace_file(stations_path, trace_stations_text(stations));
    } else if (std::error_code gone; !std::filesystem::remove(stations_path, gone) && gone) {
        // remove also returns false when there was no such file, but then leaves the error code
        // clear. Only a real failure to remove it gets here.
        throw raykite_error(stations_path + ": cannot be removed: " + gone.message());
    }
    // Written last, so the configuration does not point to the new panel until its files are in
    // place.
    if (!options.config.empty()) {
        replacement_file config(options.config);
        config.write(configuration);
        config.commit();
    }

    std::printf(" wrote %s: %d traces of %d samples every %d microseconds\n",
                amplitude_path.c_str(), ntr, ns, layout.interval_us);
    std::printf(" wrote %s\n", parmmod_path.c_str());
    if (stations_known) std::printf(" wrote %s\n", stations_path.c_str());
    if (options.gain.kind != gain_kind::none) {
        std::printf(" gain: %s\n", gain_description(options.gain).c_str());
    }
    // The tolerance is a fraction of the spacing: 0.1 with traces 2 m apart allows 0.2 m. Reading
    // front and back needs at least one chosen trace.
    std::printf(
        " offsets %.3f m to %.3f m; largest deviation from the regular grid %.3f m "
        "(tolerance %.3f m)\n",
        chosen.offsets_m.front(), chosen.offsets_m.back(), chosen.deviation_m,
        options.tolerance * chosen.spacing_m);
    // The joined string is a temporary that lives until printf returns, so its c_str stays valid
    // for the call.
    std::printf(" configuration values%s:\n",
                options.config.empty() ? "" : (" written into " + options.config).c_str());
    std::printf(" base_file = %s\n", options.name.c_str());
    // The indices follow the order in which lines was filled: time, position, spacing.
    std::printf(" min_t_s = %s\n", std::string(stripped(lines[0])).c_str());
    std::printf(" min_x_m = %s\n", std::string(stripped(lines[1])).c_str());
    std::printf(" data_x_inc_m = %s\n", std::string(stripped(lines[2])).c_str());
    if (options.config.empty()) {
        std::printf(" (and data_traces = yes, for raykite to show the traces)\n");
    } else {
        std::printf(" data_traces = yes\n");
    }
    return 0;
}

}  // namespace
}  // namespace raykite

// The option parsing is part of run, so its errors pass through run_program like those of the
// import.
int main(int argc, char** argv) {
    return raykite::run_program("raykite-segy", [&] {
        return raykite::run(std::vector<std::string>(argv + 1, argv + argc));
    });
}
