/*
 * Turns the argument list into a segy_options through callbacks registered on an argument_reader,
 * which its parse() runs. Each callback stores its value and tests what can be judged from that
 * value alone, throwing raykite_error when it is wrong. What depends on two options, or on one
 * being absent, is tested after the parse, when the order on the command line no longer matters.
 * The result starts from the defaults in segy_options, so an option that is not given keeps its
 * default.
 */
#include "tools/segy/segy_options.h"

#include <charconv>
#include <cmath>
#include <optional>

#include "core/argument_reader.h"
#include "core/raykite_error.h"
#include "core/text_field.h"

namespace raykite {
namespace {

// from_chars stops at the first character it cannot use, so its end is compared with the end of
// the text: "12.5" gives 12.5, while "12.5m", an empty text or a leading blank or "+" is refused.
// It also reads "inf" and "nan" as numbers, which isfinite turns away, so no callback compares a
// NaN with its limit.
double number_of(const std::string& option, const std::string& text) {
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
        throw raykite_error(option + " needs a number, not \"" + text + "\"");
    }
    return value;
}

// The same whole-text test makes "2.5" an error, since reading stops at the point and ".5" is left
// over; a value beyond the range of int sets the error code. Negative numbers pass here, so a
// caller with a lower limit tests it itself.
int whole_number_of(const std::string& option, const std::string& text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) {
        throw raykite_error(option + " needs a whole number, not \"" + text + "\"");
    }
    return value;
}

}  // namespace

// Defaults and limits are typed out in this text: 0.2 and traces.bin repeat the initial values in
// segy_options, and 40 repeats the length in the --name message, so a change to one needs the
// other.
std::string segy_usage() {
    return "usage: raykite-segy [options] FILE\n"
           "Imports a recorded gather as raykite's trace panel: writes the amplitude file and\n"
           "\"parmmod\" and prints the configuration values that go with them.\n"
           "  FILE                 SEG-Y (big-endian; IBM or IEEE floats, 1, 2 or 4-byte\n"
           "                       integers), SEG-2 (told by its content) or, with --su,\n"
           "                       Seismic Unix\n"
           "  --su                 FILE is Seismic Unix: little-endian IEEE floats, no file\n"
           "                       header\n"
           "  --side S             positive (default), negative (as absolute offsets) or both\n"
           "                       (signed offsets)\n"
           "  --min-offset-m M     keep offsets of at least M metres (after --side)\n"
           "  --max-offset-m M     keep offsets of at most M metres\n"
           "  --every N            keep every Nth trace, in order of offset, from the first\n"
           "  --max-time-s T       keep the samples up to T seconds after the first sample\n"
           "  --tolerance F        accept offsets off the regular grid by up to F times the\n"
           "                       spacing (default 0.2)\n"
           "  --output-dir DIR     where the files go (default: the project directory, RAYKITE\n"
           "                       or the working directory)\n"
           "  --name BASE          amplitude file name, at most 40 characters (default\n"
           "                       traces.bin)\n"
           "  --config FILE        also write base_file, min_t_s, min_x_m and data_x_inc_m into\n"
           "                       this existing raykite.config, and data_traces = yes\n"
           "  --gain G             none (default), max or rms (each trace divided by its\n"
           "                       largest absolute sample or its root mean square), agc or\n"
           "                       tpow (samples times |t|^n)\n"
           "  --agc-window-s W     the AGC window, seconds (default 0.5)\n"
           "  --tpow-n N           the power of t for tpow (default 2)\n"
           "  --shots FILE         SEG-2: shot point positions, \"number x y z\" (m) per line;\n"
           "                       without it the SOURCE_LOCATION strings (m)\n"
           "  --receivers FILE     SEG-2: receiver positions by RECEIVER_STATION_NUMBER;\n"
           "                       without it the RECEIVER_LOCATION strings (m)\n"
           "  --shot-point N       SEG-2: the record's shot point, whatever its headers say\n"
           "  --time-shift-s S     SEG-2: add S seconds to every time (a trigger that fired\n"
           "                       early or late); DELAY is always honoured\n"
           "  --help               this text\n";
}

segy_options parse_segy_options(const std::vector<std::string>& arguments) {
    segy_options options;
    // These two record that the option was typed, which its value cannot show: "--tpow-n 2" equals
    // the documented default and still has to be refused without --gain tpow.
    bool agc_window_given = false;
    bool tpow_given = false;
    argument_reader line("raykite-segy", segy_usage());
    line.flag("--su", [&] { options.seismic_unix = true; })
        .value("--side",
               [&](const std::string& side) {
                   if (side == "positive") {
                       options.side = offset_side::positive;
                   } else if (side == "negative") {
                       options.side = offset_side::negative;
                   } else if (side == "both") {
                       options.side = offset_side::both;
                   } else {
                       throw raykite_error("--side takes positive, negative or both, not \"" +
                                           side + "\"");
                   }
               })
        .value("--min-offset-m",
               [&](const std::string& text) {
                   // A separate flag, because 0 and negative numbers are valid limits when offsets
                   // are signed and so cannot mean that no limit was given.
                   options.has_min_offset = true;
                   options.min_offset_m = number_of("--min-offset-m", text);
               })
        .value("--max-offset-m",
               [&](const std::string& text) {
                   options.has_max_offset = true;
                   options.max_offset_m = number_of("--max-offset-m", text);
               })
        .value("--every",
               [&](const std::string& text) {
                   options.every = whole_number_of("--every", text);
                   if (options.every < 1) throw raykite_error("--every needs 1 or more");
               })
        .value("--max-time-s",
               [&](const std::string& text) {
                   options.has_max_time = true;
                   options.max_time_s = number_of("--max-time-s", text);
                   if (options.max_time_s < 0.0) {
                       throw raykite_error("--max-time-s needs 0 or more");
                   }
               })
        .value("--tolerance",
               [&](const std::string& text) {
                   options.tolerance = number_of("--tolerance", text);
                   if (options.tolerance < 0.0) {
                       throw raykite_error("--tolerance needs 0 or more");
                   }
               })
        .value("--output-dir", [&](const std::string& text) { options.output_dir = text; })
        .value("--name",
               [&](const std::string& name) {
                   options.name = name;
                   bool control = false;
                   for (const char c : name) {
                       // char may be signed, and then a byte of 0x80 or more, as in UTF-8 text,
                       // would be negative and pass for a control character without the cast.
                       control = control || static_cast<unsigned char>(c) < 0x20;
                   }
                   // A plain file name in the project: "." and ".." name directories, not files.
                   if (name.empty() || name.size() > name_width || control || name == "." ||
                       name == ".." || name.find('/') != std::string::npos || name.front() == ' ' ||
                       name.back() == ' ') {
                       // The empty test comes first in the condition because front() and back()
                       // need at least one character. The length is counted in bytes, so a name
                       // with accented UTF-8 letters reaches the limit with fewer letters.
                       throw raykite_error(
                           "--name " + name +
                           ": needs a plain file name of 1 to 40 characters, not . or "
                           ".., without \"/\", control characters or blanks at either end");
                   }
               })
        .value("--gain",
               [&](const std::string& name) {
                   const std::optional<gain_kind> kind = gain_named(name);
                   // An empty result means an unknown name, and it must be turned away before
                   // *kind is read.
                   if (!kind) {
                       throw raykite_error("--gain takes none, max, rms, agc or tpow, not \"" +
                                           name + "\"");
                   }
                   options.gain.kind = *kind;
               })
        .value("--agc-window-s",
               [&](const std::string& text) {
                   agc_window_given = true;
                   options.gain.agc_window_s = number_of("--agc-window-s", text);
                   if (options.gain.agc_window_s <= 0.0) {
                       throw raykite_error("--agc-window-s needs a window above 0");
                   }
               })
        .value("--tpow-n",
               [&](const std::string& text) {
                   tpow_given = true;
                   options.gain.tpow_n = number_of("--tpow-n", text);
               })
        .value("--shots", [&](const std::string& text) { options.shots_file = text; })
        .value("--receivers", [&](const std::string& text) { options.receivers_file = text; })
        .value("--shot-point",
               [&](const std::string& text) {
                   options.corrections.shot_point = whole_number_of("--shot-point", text);
               })
        .value("--time-shift-s",
               [&](const std::string& text) {
                   options.corrections.time_shift_s = number_of("--time-shift-s", text);
               })
        .value("--config", [&](const std::string& text) { options.config = text; })
        .operands([&](const std::string& word) {
            // An input that is still empty means no file name has been taken yet, so a second one
            // is refused rather than replacing the first.
            if (!options.input.empty()) {
                throw raykite_error("one input file only, not also " + word);
            }
            options.input = word;
        });
    // A false return means the parser has answered by itself, as for --help; returning before the
    // checks lets --help work without an input file.
    if (!line.parse(arguments)) {
        options.help = true;
        return options;
    }
    // Tested only now so that "--agc-window-s 0.3 --gain agc" and the reverse order are both
    // accepted.
    if (agc_window_given && options.gain.kind != gain_kind::agc) {
        throw raykite_error("--agc-window-s applies to --gain agc only");
    }
    if (tpow_given && options.gain.kind != gain_kind::tpow) {
        throw raykite_error("--tpow-n applies to --gain tpow only");
    }
    if (options.input.empty()) {
        throw raykite_error("no input file (see --help)");
    }
    // Both flags are needed: with --min-offset-m 100 alone, 100 would otherwise be compared with
    // the unset maximum of 0.0 and refused. Equal limits are allowed, so 200 and 200 pass.
    if (options.has_min_offset && options.has_max_offset &&
        options.min_offset_m > options.max_offset_m) {
        throw raykite_error("--min-offset-m is larger than --max-offset-m");
    }
    return options;
}

}  // namespace raykite
