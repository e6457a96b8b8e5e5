// raykite-picks: turns survey pick tables (many shots in one file, a plain table, or CSV)
// into the picks file raykite and its analysis read, "x t uncertainty code" per line.
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "core/argument_reader.h"
#include "core/file_output.h"
#include "core/program_main.h"
#include "core/raykite_error.h"
#include "interchange/shot_picks.h"
#include "interchange/station_picks.h"
#include "interchange/text_input.h"
#include "tools/picks/auto_picks.h"

namespace raykite {
namespace {

// The ranges and choices quoted here are enforced by the handlers in parse, for example 0 to 4 for
// --curve-pieces, so a change to one needs the same change in the other.
constexpr const char* usage =
    "usage: raykite-picks FILE [options]\n"
    "       raykite-picks --auto GATHER [--shots FILE --receivers FILE] [--guided BRANCH:SECONDS\n"
    "                     --model MODEL] [--csv] [-o FILE]\n"
    "Writes the picks of one shot as \"offset time uncertainty code\" lines (km, s, s).\n"
    "  --layout L             shots (\"xshot +-1 0 0\" shot lines, picks \"x t unc code\",\n"
    "                         \"0 0 0 -1\" at the end), plain (\"x t [unc [code]]\", x an\n"
    "                         offset) or csv (header offset_km,time_s[,uncertainty_s][,code]);\n"
    "                         default: as the first line shows\n"
    "  --list                 list the shots of a shots table and stop\n"
    "  --shot N | --shot-x KM the shot, by number from 1 or by position (needed when the\n"
    "                         table holds more than one)\n"
    "  --side S               both (default), right (direction +1; plain: x >= 0) or left\n"
    "                         (direction -1; plain: x <= 0); offsets are |x - xshot|\n"
    "  --codes C,C,...        keep only these phase codes\n"
    "  --static-s S           add S seconds to every time\n"
    "  --shot-depth-km H --static-velocity-kmps V\n"
    "                         add H/V, the vertical time from the datum down to a shot H km\n"
    "                         below it, to every time\n"
    "  --format F             picks (default) or csv\n"
    "  -o FILE                write FILE (an existing one only with --force); default:\n"
    "                         standard output\n"
    "Automatic first-break picks of a recorded gather (SEG-2 or SEG-Y), times from the shot\n"
    "(the recording delay honoured), as a picks file (signed offsets, code 1) or CSV:\n"
    "  --auto GATHER          the gather to pick\n"
    "  --shots FILE --receivers FILE\n"
    "                         SEG-2: positions by station number (\"number x y z\", m)\n"
    "  --shot-point N         SEG-2: the record's shot point, whatever its headers say\n"
    "  --time-shift-s S       SEG-2: add S seconds to every time (a trigger early or late)\n"
    "  --guided BRANCH:SECONDS\n"
    "                         look only within SECONDS of the model's branch (e.g.\n"
    "                         turn-3:0.15), which finds later phases\n"
    "  --model MODEL          the binary model file of --guided\n"
    "  --settings S           shallow or crustal (default: shallow below 1 ms sampling)\n"
    "  --air-speed-mps V      blind picking passes over the sound of the blow arriving at V\n"
    "                         m/s ahead of slow ground (default: 340 with shallow settings;\n"
    "                         0: not looked for)\n"
    "  --curve-pieces N       blind picking keeps each pick near a first-arrival curve of up\n"
    "                         to N straight pieces on each side of the shot, 0 to 4\n"
    "                         (default: 3 with shallow settings; 0: not, which keeps the\n"
    "                         ground's jumps from trace to trace)\n"
    "  --csv                  CSV: shot,receiver,offset_m,t_s,uncertainty_s\n"
    "Picks by station (CSV files of --auto --csv, or any with the columns shot, receiver,\n"
    "t_s and optionally uncertainty_s and code) placed by the geometry files:\n"
    "  --export F CSV... --shots FILE --receivers FILE\n"
    "                         F: shots (the multi-shot table this program reads, km),\n"
    "                         csv (with positions and offsets, m) or unified (sensors \"x y\",\n"
    "                         y the elevation, then picks \"s g t err\", for 2-D tomography)\n";

// Describes one of three jobs: an export when export_format is set, automatic picking when only
// automatic is set, and otherwise the conversion of the pick table named by input. Because an
// export fills automatic too, export_format has to be tested first, as run does.
struct picks_request {
    std::string input;
    std::optional<pick_layout> layout;
    bool list = false;
    shot_choice choice;
    // The static is held here as it was typed, either directly or as a depth and a velocity. For a
    // pick table, parse turns it into the single value choice.static_s, and the later steps read
    // only that.
    std::optional<double> static_s;
    std::optional<double> shot_depth_km;
    std::optional<double> static_velocity_kmps;
    // Set by --csv and by --format; when both are given, the later one on the command line wins.
    bool csv = false;
    std::string output;
    bool force = false;
    // Filled for --auto and also for --export, which uses just the two geometry file names in it.
    std::optional<auto_request> automatic;
    std::string export_format;          // shots, csv or unified; empty: no export
    std::vector<std::string> exported;  // the station pick files
};

// "BRANCH:SECONDS" of --guided.
void take_guide(const std::string& text, auto_request& request) {
    // The split is at the last colon, so a branch name may itself contain one. "turn-3:0.15" has
    // its colon at index 6, which gives the branch "turn-3" and the window 0.15 s. A colon at
    // index 0 would leave the branch empty and is refused.
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) {
        throw raykite_error("--guided needs BRANCH:SECONDS (e.g. turn-3:0.15), not " + text);
    }
    request.guided_branch = text.substr(0, colon);
    double half = 0.0;
    // The test for a finite value is needed beside the one for the sign: infinity is above 0, and
    // a NaN makes half <= 0.0 false, so both would otherwise pass.
    if (!parse_double(text.substr(colon + 1), half) || !std::isfinite(half) || half <= 0.0) {
        throw raykite_error("--guided needs a window of seconds above 0 after the colon, not " +
                            text.substr(colon + 1));
    }
    request.guided_half_s = half;
}

// Shared by the numeric options; the option's name serves only the message. The result is finite,
// which the callers rely on when they compare it with its floor and convert it to int.
double number_of(const std::string& option, const std::string& text) {
    double value = 0.0;
    if (!parse_double(text, value) || !std::isfinite(value)) {
        throw raykite_error(option + " needs a number, not \"" + text + "\"");
    }
    return value;
}

// Codes are kept in the order given, with repeats, and the description printed by run lists them
// that way.
std::vector<int> codes_of(const std::string& text) {
    std::vector<int> codes;
    for (const std::string_view field : line_fields(text, true)) {
        const double code = number_of("--codes", std::string(field));
        // 2.5 differs from its floor of 2 and is refused. The limit of a million on either side of
        // zero keeps the conversion to int within range; negative codes are allowed.
        if (code != std::floor(code) || std::fabs(code) > 1e6) {
            throw raykite_error("--codes takes whole numbers, not " + std::string(field));
        }
        codes.push_back(static_cast<int>(code));
    }
    return codes;
}

// Empty when --help or --version was answered.
std::optional<picks_request> parse(const std::vector<std::string>& arguments) {
    // The work has two stages. The handlers below check each value by itself as it is read; the
    // rules between options are checked only after line.parse has returned, so the order of the
    // options on the command line does not matter.
    picks_request request;
    // Collected apart from request.automatic, because these options may come before --auto or
    // without it. It is copied into the request only when the job turns out to be an export or
    // automatic picking.
    auto_request automatic;
    bool auto_given = false;
    bool auto_option = false;        // an option that only --auto takes
    std::vector<std::string> files;  // the pick table, or the station pick files of --export
    // The handlers hold references to the locals above, so the reader must not be used beyond this
    // function.
    argument_reader line("raykite-picks", usage);
    line.value("--layout",
               [&](const std::string& name) {
                   if (name == "shots") {
                       request.layout = pick_layout::shots;
                   } else if (name == "plain") {
                       request.layout = pick_layout::plain;
                   } else if (name == "csv") {
                       request.layout = pick_layout::csv;
                   } else {
                       throw raykite_error("--layout takes shots, plain or csv, not " + name);
                   }
               })
        .flag("--list", [&] { request.list = true; })
        .value("--shot",
               [&](const std::string& text) {
                   const double number = number_of("--shot", text);
                   // The range is checked before the conversion, so the int cannot overflow. Shots
                   // count from 1, which makes 0 an error and not a way of saying "no shot
                   // chosen"; leaving the option out does that.
                   if (number != std::floor(number) || number < 1 || number > 1e6) {
                       throw raykite_error("--shot needs a shot number from 1");
                   }
                   request.choice.number = static_cast<int>(number);
               })
        .value(
            "--shot-x",
            [&](const std::string& text) { request.choice.xshot_km = number_of("--shot-x", text); })
        .value("--side",
               [&](const std::string& side) {
                   if (side == "both") {
                       request.choice.side = pick_side::both;
                   } else if (side == "right") {
                       request.choice.side = pick_side::right;
                   } else if (side == "left") {
                       request.choice.side = pick_side::left;
                   } else {
                       throw raykite_error("--side takes both, right or left, not " + side);
                   }
               })
        .value("--codes", [&](const std::string& text) { request.choice.codes = codes_of(text); })
        .value("--static-s",
               [&](const std::string& text) { request.static_s = number_of("--static-s", text); })
        .value("--shot-depth-km",
               [&](const std::string& text) {
                   request.shot_depth_km = number_of("--shot-depth-km", text);
               })
        .value("--static-velocity-kmps",
               [&](const std::string& text) {
                   request.static_velocity_kmps = number_of("--static-velocity-kmps", text);
                   // The shot's depth is later divided by this velocity, so zero must be stopped
                   // here; a negative one would turn the sign of the static.
                   if (*request.static_velocity_kmps <= 0.0) {
                       throw raykite_error("--static-velocity-kmps needs a velocity above 0");
                   }
               })
        .value("--format",
               [&](const std::string& format) {
                   if (format != "picks" && format != "csv") {
                       throw raykite_error("--format takes picks or csv, not " + format);
                   }
                   // Assigned both ways, so --format picks after --csv goes back to the picks
                   // file.
                   request.csv = format == "csv";
               })
        .value("-o", [&](const std::string& text) { request.output = text; })
        .flag("--force", [&] { request.force = true; })
        .value("--export",
               [&](const std::string& format) {
                   if (format != "shots" && format != "csv" && format != "unified") {
                       throw raykite_error("--export takes shots, csv or unified, not " + format);
                   }
                   request.export_format = format;
               })
        .value("--auto",
               [&](const std::string& text) {
                   // The flag beside the name records that the option was given, so the choice of
                   // job does not hang on the text of the name.
                   automatic.gather = text;
                   auto_given = true;
               })
        .flag("--csv", [&] { request.csv = true; })
        .value("--shots",
               [&](const std::string& text) {
                   // Marked as an option of --auto although --export needs it too. That works
                   // because the export branch returns before auto_option is tested.
                   automatic.shots_file = text;
                   auto_option = true;
               })
        .value("--receivers",
               [&](const std::string& text) {
                   automatic.receivers_file = text;
                   auto_option = true;
               })
        .value("--shot-point",
               [&](const std::string& text) {
                   const double number = number_of("--shot-point", text);
                   // A billion still fits a 32-bit int. Zero and negative station numbers are
                   // accepted, unlike with --shot.
                   if (number != std::floor(number) || std::fabs(number) > 1e9) {
                       throw raykite_error("--shot-point needs a whole station number");
                   }
                   automatic.corrections.shot_point = static_cast<int>(number);
                   auto_option = true;
               })
        .value("--time-shift-s",
               [&](const std::string& text) {
                   automatic.corrections.time_shift_s = number_of("--time-shift-s", text);
                   auto_option = true;
               })
        .value("--guided",
               [&](const std::string& text) {
                   take_guide(text, automatic);
                   auto_option = true;
               })
        .value("--model",
               [&](const std::string& text) {
                   automatic.model = text;
                   auto_option = true;
               })
        .value("--air-speed-mps",
               [&](const std::string& text) {
                   const double speed = number_of("--air-speed-mps", text);
                   // 0 is a proper value that turns the search for the sound off. It is stored as
                   // 0 in the optional, which differs from leaving the optional empty and so
                   // keeping the speed of the settings.
                   if (speed < 0.0) {
                       throw raykite_error("--air-speed-mps needs a speed of 0 m/s or more, not \"" +
                                           text + "\"");
                   }
                   automatic.air_speed_mps = speed;
                   auto_option = true;
               })
        .value("--curve-pieces",
               [&](const std::string& text) {
                   const double pieces = number_of("--curve-pieces", text);
                   // As with the air speed, 0 switches the curve off, while an option not given
                   // leaves the number of pieces to the settings. A value such as 2.5 is refused,
                   // not rounded.
                   if (pieces != std::floor(pieces) || pieces < 0.0 || pieces > 4.0) {
                       throw raykite_error("--curve-pieces needs a whole number from 0 to 4, not \"" +
                                           text + "\"");
                   }
                   automatic.curve_pieces = static_cast<int>(pieces);
                   auto_option = true;
               })
        .value("--settings",
               [&](const std::string& text) {
                   automatic.settings = text;
                   if (text != "shallow" && text != "crustal") {
                       throw raykite_error("--settings takes shallow or crustal, not " + text);
                   }
                   auto_option = true;
               })
        .operands([&](const std::string& word) { files.push_back(word); });
    // All the handlers run within this call. Before it, the request, the flags and the file list
    // hold only their starting values, so no rule between options can be checked earlier.
    if (!line.parse(arguments)) return std::nullopt;
    // Export has to be settled first: it may take several files, which the limit of one table
    // below would refuse, and it uses --shots and --receivers, which the auto_option test would
    // reject.
    if (!request.export_format.empty()) {
        if (auto_given) throw raykite_error("--export takes pick files, not --auto");
        if (files.empty()) throw raykite_error("--export needs one or more pick files");
        request.exported = files;
        if (automatic.shots_file.empty() || automatic.receivers_file.empty()) {
            throw raykite_error("--export needs --shots and --receivers");
        }
        request.automatic = automatic;  // only its geometry files
        return request;
    }
    // From here on at most one file is allowed; the message names the second one.
    if (files.size() > 1) throw raykite_error("one pick table only, not also " + files[1]);
    if (!files.empty()) request.input = files[0];
    if (auto_given) {
        // Copied after the whole line has been read, so options that follow --auto on the command
        // line are included.
        request.automatic = automatic;
        if (!request.input.empty()) {
            throw raykite_error("--auto picks a gather; give no pick table (" + request.input +
                                ")");
        }
        // Compares two truths: the pair passes when both are empty or both are filled. A branch
        // without a model, or a model without a branch, is refused.
        if (automatic.guided_branch.empty() != automatic.model.empty()) {
            throw raykite_error("--guided and --model go together");
        }
        return request;
    }
    // Neither --export nor --auto was given if this point is reached, so an option marked by
    // auto_option would have no effect and is reported instead of being ignored.
    if (auto_option) {
        throw raykite_error(
            "--shots, --receivers, --shot-point, --time-shift-s, "
            "--guided, --model, --settings, --air-speed-mps and --curve-pieces go with --auto");
    }
    if (request.input.empty()) throw raykite_error("no pick table (see --help)");
    // Giving neither is allowed here. Whether the table then leaves the shot open can be told only
    // after it has been read, in choose_shot.
    if (request.choice.number && request.choice.xshot_km) {
        throw raykite_error("--shot and --shot-x choose the same thing; give one");
    }
    // One without the other cannot give a time; this check is also what allows the velocity to be
    // dereferenced below when only the depth is tested.
    if (request.shot_depth_km.has_value() != request.static_velocity_kmps.has_value()) {
        throw raykite_error("--shot-depth-km and --static-velocity-kmps go together");
    }
    if (request.shot_depth_km && request.static_s) {
        throw raykite_error("give --static-s or --shot-depth-km, not both");
    }
    // A depth of 0.02 km at 0.5 km/s gives 0.02 / 0.5 = 0.04 s. Without either form the static is
    // 0, which run takes as nothing to mention.
    request.choice.static_s = request.static_s ? *request.static_s
                              : request.shot_depth_km
                                  ? *request.shot_depth_km / *request.static_velocity_kmps
                                  : 0.0;
    return request;
}

const char* side_name(pick_side side) {
    return side == pick_side::both ? "both sides" : side == pick_side::right ? "right" : "left";
}

// The common end of all three jobs. When the data go to stdout, the description goes to stderr, so
// redirected or piped output holds nothing but the data.
void write_out(const picks_request& request, const std::string& out, const std::string& described) {
    if (request.output.empty()) {
        std::fwrite(out.data(), 1, out.size(), stdout);
        std::fprintf(stderr, "raykite-picks: %s\n", described.c_str());
        return;
    }
    // Overwriting has to be asked for: only --force leads to replace_file, and otherwise the file
    // must be a new one.
    if (request.force) {
        replace_file(request.output, out);
    } else {
        create_new_file(request.output, out);
    }
    // The data are in a file by now, so stdout is free for the message.
    std::printf(" wrote %s: %s\n", request.output.c_str(), described.c_str());
}

// Reads the geometry once and joins the picks of all files in command-line order before any table
// is made. Picks of the same shot and receiver in two files are both passed on. The dereference of
// automatic relies on parse having filled it for an export.
int run_export(const picks_request& request) {
    const station_table shots = read_station_table(request.automatic->shots_file);
    const station_table receivers = read_station_table(request.automatic->receivers_file);
    std::vector<station_pick> picks;
    for (const std::string& file : request.exported) {
        const std::vector<station_pick> read = read_station_picks(read_text_file(file), file);
        picks.insert(picks.end(), read.begin(), read.end());
    }
    const std::string& format = request.export_format;
    // The last choice needs no test of its own, because parse let through only shots, csv and
    // unified. A new format needs a branch here as well as there.
    const std::string out = format == "shots" ? station_shot_table(picks, shots, receivers)
                            : format == "csv" ? station_csv(picks, shots, receivers)
                                              : station_unified_table(picks, shots, receivers);
    // The count is of the picks read from the files, taken before the geometry is applied.
    write_out(request, out,
              std::to_string(picks.size()) + " picks of " +
                  std::to_string(request.exported.size()) + " files as " + format);
    return 0;
}

// Picks the gather with auto_picks and then turns the result into one of two texts. The CSV keeps
// station numbers and metres; the picks file holds only offset, time, uncertainty and code.
int run_auto(const picks_request& request) {
    const auto_result result = auto_picks(*request.automatic);
    std::string out;
    if (request.csv) {
        out = auto_picks_csv(result.picks);
    } else {
        std::vector<survey_pick> picks;
        for (const auto_pick& pick : result.picks) {
            // Metres become kilometres and the sign of the offset is kept, so -250 m is written as
            // -0.25 km. Every automatic pick gets the code 1.
            picks.push_back({pick.offset_m / 1000.0, pick.t_s, pick.uncertainty_s, 1});
        }
        out = picks_file_text(picks);
    }
    // The bracket opened here stays open so that the guide can be added inside it; the call of
    // write_out closes it. A result reads like "46 automatic picks of 48 traces (shallow settings,
    // within 0.15 s of turn-3)".
    std::string described = std::to_string(result.picks.size()) + " automatic picks of " +
                            std::to_string(result.traces) + " traces (" + result.settings +
                            " settings";
    if (!request.automatic->guided_branch.empty()) {
        // A long branch name is cut to fit the buffer by snprintf. That shortens the message only,
        // not the branch used for picking.
        char guide[96];
        std::snprintf(guide, sizeof guide, ", within %g s of %s", request.automatic->guided_half_s,
                      request.automatic->guided_branch.c_str());
        described += guide;
    }
    write_out(request, out, described + ")");
    return 0;
}

// Export and automatic picking branch off early; what follows handles a pick table: read it,
// settle its layout, choose the picks, then describe and write them.
int run(const std::vector<std::string>& arguments) {
    const std::optional<picks_request> parsed = parse(arguments);
    if (!parsed) return 0;
    const picks_request& request = *parsed;
    if (!request.export_format.empty()) return run_export(request);
    if (request.automatic) return run_auto(request);
    const std::string text = read_text_file(request.input);
    // The layout is worked out from the text only when --layout was not given, so the option can
    // overrule what the first line suggests.
    const pick_layout layout = request.layout ? *request.layout : pick_layout_of(text);
    // Only the shots layout has shots to list. The check comes after the layout is known, since
    // that may have come from the text and not from an option.
    if (request.list && layout != pick_layout::shots) {
        throw raykite_error(request.input + ": --list needs a table of the shots layout");
    }
    std::vector<survey_pick> picks;
    // Used twice: first for the description of the chosen picks, then for the static. The first
    // text must be copied into described before the buffer is written again.
    char summary[256];
    if (layout == pick_layout::shots) {
        const std::vector<shot_block> blocks = read_shot_table(text, request.input);
        // Listing ends here, before a shot is chosen, so it works on a table of many shots without
        // --shot. The list goes to stdout even when -o is given.
        if (request.list) {
            std::fputs(shot_list_text(blocks).c_str(), stdout);
            return 0;
        }
        const chosen_picks chosen = choose_shot(blocks, request.choice, request.input);
        picks = chosen.picks;
        std::snprintf(summary, sizeof summary, "%zu picks of shot %d at %.8g km, %s", picks.size(),
                      chosen.number, chosen.xshot_km, side_name(request.choice.side));
        // These picks are kept. The note goes to stderr, so it does not mix with picks written to
        // stdout.
        if (chosen.other_side > 0) {
            std::fprintf(stderr,
                         "raykite-picks: note: %d picks lie on the other side of the shot than "
                         "their block's direction says; their offsets are |x - xshot| all the "
                         "same\n",
                         chosen.other_side);
        }
    } else {
        // The full list is kept beside the chosen one so that the summary can give both counts, as
        // in "12 of 40 picks, right".
        const std::vector<survey_pick> read = layout == pick_layout::csv
                                                  ? read_csv_picks(text, request.input)
                                                  : read_plain_picks(text, request.input);
        picks = choose_picks(read, request.choice);
        std::snprintf(summary, sizeof summary, "%zu of %zu picks, %s", picks.size(), read.size(),
                      side_name(request.choice.side));
    }
    // Tested before write_out, so a choice that matches nothing neither creates a file nor
    // replaces one under --force. The summary in the message shows which choice came out empty.
    if (picks.empty()) {
        throw raykite_error(request.input + ": no picks to write (" + summary +
                            "); nothing is written");
    }
    std::string described = summary;
    if (!request.choice.codes.empty()) {
        described += ", codes";
        for (const int code : request.choice.codes) described += ' ' + std::to_string(code);
    }
    // This only describes the static; the value itself went to choose_shot or choose_picks within
    // request.choice. The plus in the format shows the sign each time, so 0.04 reads "+0.04 s
    // static added".
    if (request.choice.static_s != 0.0) {
        std::snprintf(summary, sizeof summary, ", %+.6g s static added", request.choice.static_s);
        described += summary;
    }
    write_out(request, request.csv ? picks_csv_text(picks) : picks_file_text(picks), described);
    return 0;
}

}  // namespace
}  // namespace raykite

// Parsing happens within run, so errors in the arguments and errors in the files leave by the same
// way, through run_program.
int main(int argc, char** argv) {
    return raykite::run_program("raykite-picks", [&] {
        return raykite::run(std::vector<std::string>(argv + 1, argv + argc));
    });
}
