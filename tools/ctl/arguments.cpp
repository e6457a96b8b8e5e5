/*
 * Turns the words after raykite-ctl into one ctl_arguments and builds the usage text.
 * parse_arguments works in two passes: the first takes the options of the whole line wherever they
 * stand and collects the other words, the second hands those to the parser of the command named
 * first. A first word that names no project command falls through to parse_post, which looks it up
 * in the command table that help_text also lists. Bad input leaves through raykite_error, so a
 * caller never sees a half-filled result.
 */
#include "tools/ctl/arguments.h"

#include <cstdio>
#include <functional>

#include "commands/command_table.h"
#include "core/argument_reader.h"
#include "core/raykite_error.h"
#include "exchange/field_text.h"
#include "frontend/command_value.h"

namespace raykite::ctl {
namespace {

// The test is written as a negated "greater than" so that a NaN, which compares false with
// everything, would be refused together with zero and negative numbers; "seconds <= 0.0" would let
// it pass.
double positive_seconds(const std::string& text, const std::string& option) {
    const double seconds = parse_real(text, option);
    if (!(seconds > 0.0)) throw raykite_error(option + " must be a positive number of seconds");
    return seconds;
}

// The leading blank belongs to the hint: help_text appends it straight to the command name, and a
// command without a value gets no trailing blank.
const char* value_hint(value_kind kind) {
    switch (kind) {
        case value_kind::none:
            return "";
        case value_kind::long_real:
        case value_kind::speed:
        case value_kind::short_real:
        case value_kind::depth_span:
            return " VALUE";
        case value_kind::whole_metres:
            return " METRES";
        case value_kind::layer:
            return " N";
    }
    // Reached when kind matches no case. Leaving out a default label lets the compiler warn about
    // an enumerator that has no hint yet.
    return "";
}

// The options of a command after its name; --help and --version belong to the whole line.
argument_reader command_options(std::function<std::string(const std::string&)> unknown) {
    argument_reader line("raykite-ctl", "");
    line.without_help_and_version().unknown_message(std::move(unknown));
    return line;
}

// Settings and layers pile up in the order typed, and for layers that order means top first. Their
// text is stored unread, so a malformed KEY=VALUE or VT,VB,DZ is not noticed here. The callbacks
// write through references to init, which is fine because parse runs within the same statement.
void parse_init(const std::vector<std::string>& words, init_request& init) {
    command_options([](const std::string& word) { return "init: unknown option " + word; })
        .flag("--force", [&] { init.force = true; })
        .flag("--exchange-only", [&] { init.exchange_only = true; })
        .value("--set", [&](const std::string& text) { init.settings.push_back(text); })
        .value("--layer", [&](const std::string& text) { init.layers.push_back(text); })
        .value("--model", [&](const std::string& text) { init.model_file = text; })
        .value("--model-format", [&](const std::string& text) { init.model_format = text; })
        .operands([&](const std::string& word) {
            // An empty directory means none was given yet, so a second operand is refused: "init a
            // b" stores a and then fails on b.
            if (!init.directory.empty()) {
                throw raykite_error("init takes one directory, not also " + word);
            }
            init.directory = word;
        })
        .parse(words);
}

// Unlike the other parsers, this one gets the command word itself as words[0], so words must not
// be empty; parse_arguments has checked that before calling. "used" counts the words that make up
// the name.
void parse_post(const std::vector<std::string>& words, ctl_arguments& parsed) {
    std::size_t used = 1;
    std::string name = words[0];
    // A number sent this way bypasses the command table, so value_file and value_text stay empty
    // and no value goes with it.
    if (name == "send") {
        if (words.size() != 2) throw raykite_error("send takes one command number");
        const long number = parse_integer(words[1], "send");
        option_text(number);  // refuses a number that does not fit "option"
        // The range check has to come first, since this cast alone would turn a long too large for
        // an int into some other command number.
        parsed.number = static_cast<int>(number);
        parsed.action = ctl_action::post;
        return;
    }
    // These names are two words in the table. Name and count change together so that words[used]
    // still points at the value; a bare "pan" keeps its one word and is left to the lookup.
    if ((name == "pan" || name == "zoom") && words.size() > 1) {
        name += " " + words[1];
        used = 2;
    }
    const command_spec* command = find_command(name);
    if (command == nullptr) {
        throw raykite_error("unknown command \"" + name + "\" (see raykite-ctl --help)");
    }
    const bool takes_value = !command->value_file.empty();
    // The count must match exactly: a one-word name with a value needs 1 + 1 = 2 words, a two-word
    // name without one needs 2 + 0 = 2. This is also what makes reading words[used] below valid.
    if (words.size() != used + (takes_value ? 1 : 0)) {
        throw raykite_error(name + (takes_value ? " takes one value" : " takes no value"));
    }
    parsed.action = ctl_action::post;
    parsed.number = command->number;
    if (takes_value) {
        parsed.value_file = command->value_file;
        parsed.value_text = value_text(*command, words[used]);
    }
}

void parse_show(const std::vector<std::string>& words, ctl_arguments& parsed) {
    parsed.action = ctl_action::show;
    // Shared by the reader and the operand callback, so a stray option and a stray word are
    // reported in the same form.
    const auto unknown = [](const std::string& word) { return "show: unknown argument " + word; };
    command_options(unknown)
        .flag("--json", [&] { parsed.json = true; })
        .value("--picks", [&](const std::string& text) { parsed.picks_file = text; })
        .operands([&](const std::string& word) { throw raykite_error(unknown(word)); })
        .parse(words);
}

// Layers, parameters, constraints and phase mappings are kept as typed and passed on by
// fit_live_model. The caller sets the action and the time limit.
void parse_fit(const std::vector<std::string>& words, fit_arguments& fit) {
    const auto unknown = [](const std::string& word) { return "fit: unknown argument " + word; };
    command_options(unknown)
        .value("--layers", [&](const std::string& text) { fit.layers = text; })
        .value("--params", [&](const std::string& text) { fit.params = text; })
        .value("--constraint", [&](const std::string& text) { fit.constraints.push_back(text); })
        .flag("--dry-run", [&] { fit.dry_run = true; })
        .flag("--json", [&] { fit.json = true; })
        .value("--picks", [&](const std::string& text) { fit.picks_file = text; })
        .value("--phase", [&](const std::string& text) { fit.phase_mappings.push_back(text); })
        .flag("--first-arrivals", [&] { fit.first_arrivals = true; })
        .value("--default-uncertainty-s",
               [&](const std::string& text) {
                   fit.default_uncertainty_s = parse_real(text, "--default-uncertainty-s");
                   // The value is already stored when it is tested, but the throw abandons the
                   // whole result, so no caller sees it. The negated comparison also refuses a
                   // NaN.
                   if (!(fit.default_uncertainty_s > 0.0)) {
                       throw raykite_error("--default-uncertainty-s needs a time above 0, not " +
                                           text);
                   }
               })
        .operands([&](const std::string& word) { throw raykite_error(unknown(word)); })
        .parse(words);
    // Tested after the whole line is read, so the order of the two options does not matter.
    if (fit.first_arrivals && !fit.phase_mappings.empty()) {
        throw raykite_error("fit: --first-arrivals and --phase: one at a time");
    }
}

}  // namespace

ctl_arguments parse_arguments(const std::vector<std::string>& args) {
    ctl_arguments parsed;
    std::vector<std::string> words;
    // Both options have defaults in ctl_arguments, so the stored value cannot tell "--older-than
    // 10" from no option at all; these flags record that it was typed.
    bool older_than_given = false;
    bool no_wait_given = false;
    // The options of the whole line may stand anywhere; the other words, with the options
    // of the command, are read by the command.
    argument_reader line("raykite-ctl", help_text());
    // Options this reader does not know are passed on as operands in their order: "--timeout 9
    // init --force d" leaves the words init, --force, d for the second pass.
    line.unknown_to_operands()
        .value("--timeout",
               [&](const std::string& text) {
                   parsed.timeout_seconds = positive_seconds(text, "--timeout");
               })
        .value("--older-than",
               [&](const std::string& text) {
                   parsed.older_than = positive_seconds(text, "--older-than");
                   older_than_given = true;
               })
        .flag("--no-wait",
              [&] {
                  parsed.wait = false;
                  no_wait_given = true;
              })
        .operands([&](const std::string& word) { words.push_back(word); });
    if (!line.parse(args)) return parsed;  // the usage or the version is printed
    if (words.empty()) throw raykite_error("no command given (see raykite-ctl --help)");
    const std::string& first = words[0];
    // words is not empty here, so begin() + 1 is valid; a command standing alone gives an empty
    // rest.
    const std::vector<std::string> rest(words.begin() + 1, words.end());
    if (first == "init") {
        parsed.action = ctl_action::init;
        parse_init(rest, parsed.init);
        // The time limit is read in the first pass, so it is copied into the request here; fit
        // does the same below.
        parsed.init.timeout_seconds = parsed.timeout_seconds;
    } else if (first == "status" || first == "unlock") {
        if (!rest.empty()) throw raykite_error(first + " takes no arguments but the options");
        parsed.action = first == "status" ? ctl_action::status : ctl_action::unlock;
    } else if (first == "wait") {
        if (!rest.empty()) throw raykite_error("wait takes no arguments but --timeout");
        parsed.action = ctl_action::wait;
    } else if (first == "show") {
        parse_show(rest, parsed);
    } else if (first == "phase-map") {
        parsed.action = ctl_action::phase_map;
        // Passed on unread: a wrong subcommand is not noticed at this point.
        parsed.phase_map_words = rest;
    } else if (first == "restore") {
        if (rest.size() != 1) throw raykite_error("restore takes one model file");
        parsed.action = ctl_action::restore;
        parsed.model_file = rest[0];
    } else if (first == "fit") {
        parsed.action = ctl_action::fit;
        parse_fit(rest, parsed.fit);
        parsed.fit.timeout_seconds = parsed.timeout_seconds;
    } else {
        // Gets words instead of rest, because the name itself has to be looked up.
        parse_post(words, parsed);
    }
    // These two checks wait until the action is known, since the options may stand before the
    // command. "send 5 --no-wait" passes; "fit --no-wait" is refused, because its action is fit,
    // although fit posts commands too.
    if (older_than_given && parsed.action != ctl_action::unlock) {
        throw raykite_error("--older-than belongs to unlock");
    }
    if (no_wait_given && parsed.action != ctl_action::post) {
        throw raykite_error("--no-wait belongs to the commands posted to raykite");
    }
    return parsed;
}

std::string help_text() {
    std::string text =
        "Usage: raykite-ctl [--timeout SECONDS] [--no-wait] COMMAND [VALUE]\n"
        "Posts one command to the raykite running in this project, through the exchange\n"
        "files of RAYKITE_INVISIBLE (default: $RAYKITE/.raykite, RAYKITE defaulting to the\n"
        "working directory), and prints the lines raykite printed for it. It refuses to post\n"
        "when no raykite runs in the project, waits until raykite has taken the previous\n"
        "command, then until raykite has carried out this one (not with --no-wait), and\n"
        "gives up after --timeout seconds in all (default 5). Status 2: raykite refused the\n"
        "command. Velocities in m/s, thicknesses in m.\n\n"
        "Commands (raykite's command number in brackets):\n";
    for (const command_spec& command : command_table()) {
        // snprintf cuts a longer line and its newline with it. With a usage of up to 28 characters
        // and a number of up to three digits, 38 characters precede the help, which leaves 160 -
        // 38 - 2 = 120 for it.
        char line[160];
        const std::string usage = std::string(command.name) + value_hint(command.kind);
        std::snprintf(line, sizeof line, "  %-28s [%3d]  %.*s\n", usage.c_str(), command.number,
                      static_cast<int>(command.help.size()), command.help.data());
        text += line;
    }
    // Written by hand: a command added to parse_arguments needs its lines here, while a new table
    // entry appears through the loop above.
    text +=
        "  send NUMBER                         any command number, without a value\n\n"
        "Project commands:\n"
        "  init [DIR] [--force] [--exchange-only] [--set KEY=VALUE]... [--layer VT,VB,DZ]...\n"
        "      create raykite.config, the starting model raykite.out (layers top first, m/s\n"
        "      and m) and the exchange files; never replaces a file without --force\n"
        "      --model FILE [--model-format binary|nd|csv|table]: the starting model from a\n"
        "      file instead of --layer (form by name: .nd, .csv, .txt/.table, else binary)\n"
        "  show [--json] [--picks FILE]        the live model, current layer and window, and\n"
        "      the misfit of the picks (FILE: picks with uncertainties and phase codes)\n"
        "  fit [--layers 3,4|all] [--params vt,vb,dz] [--dry-run] [--json] [--picks FILE]\n"
        "      [--phase CODE=BRANCH,...] [--first-arrivals] [--default-uncertainty-s U]\n"
        "      [--constraint C]... (bound=3.vt:LOW:HIGH in m/s or m, fixed=3.dz,\n"
        "      constant=3, no-decrease=3|all, inversions, loss=huber[:K]|cauchy[:K],\n"
        "      restarts=N, map=5.dz,5.vb[:N])\n"
        "      fit layers (default: all, jointly) of the live model to the picks raykite\n"
        "      loaded (or FILE), print the report, post the fitted values (the nearest\n"
        "      the fields hold) and print the misfit of the model raykite then holds\n"
        "  restore FILE                        take raykite to the model of the binary model\n"
        "      file FILE (as the model kept before a route that was cut short), exactly\n"
        "      where raykite's steps allow\n"
        "  phase-map [show | set CODE=BRANCH[,BRANCH...]... | clear]\n"
        "      the project's phase map (phase-map.txt): which branches the picks of each\n"
        "      phase code are matched to, by show, fit, raykite-web and raykite-curves;\n"
        "      a code may also take \"nearest\" (of all branches) or \"first\" (arrival)\n"
        "  wait                                wait until a raykite runs in this project\n"
        "  status                              directories, change flag, last command, locks\n"
        "  unlock [--older-than SECONDS]       remove lock files older than SECONDS (10)\n";
    return text;
}

}  // namespace raykite::ctl
