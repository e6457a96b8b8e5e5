/*
 * Turns the command line of raykite-curves into a curves_options and refuses values or
 * combinations that make no sense. parse_curves_options registers one handler per option with an
 * argument_reader; each handler converts and checks its own value, then stores it. Rules that
 * involve several options wait for check_combination, which runs after the whole line is read, so
 * the order of the arguments does not matter to them. Several empty strings and zeros in the
 * options mean "not asked for", which is why handlers refuse such values when typed, and the
 * *_given flags record options whose default is a usable value.
 */
#include "tools/curves/curves_options.h"

#include <charconv>
#include <cmath>

#include "core/argument_reader.h"
#include "core/raykite_error.h"

namespace raykite {
namespace {

// Read straight into single precision, as the program holds it (double for the analysis's
// own options); the whole text must be a finite number.
template <class Number = float>
Number number_of(const std::string& option, const std::string& text) {
    Number value = 0;
    // from_chars ignores the locale and accepts neither leading blanks nor a plus sign. It stops
    // at the first character that does not fit, so the end must be compared: "12km" would
    // otherwise read as 12. It also accepts "inf" and "nan", which isfinite then refuses.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
        !std::isfinite(value)) {
        throw raykite_error(option + " needs a number, not \"" + text + "\"");
    }
    return value;
}

// --chains, --threads and --temperatures: a whole number from 1 to 4096.
int count_of(const std::string& option, const std::string& text) {
    // Read as a double, so "1e2" is taken as 100, while 2.5 fails the floor test. The upper limit
    // also keeps the cast to int in range.
    const double n = number_of<double>(option, text);
    if (!(n >= 1.0 && n == std::floor(n) && n <= 4096)) {
        throw raykite_error(option + " needs a whole number from 1 to 4096");
    }
    return static_cast<int>(n);
}

// The options of one way of running only: the sweep, --complete or --picks.
void check_combination(const curves_options& options) {
    // An empty path stands for no --picks; the handler refuses an empty file name, so the two
    // cannot be confused. The checks below throw at the first conflict, so their order decides
    // which message a line with several conflicts gets.
    const bool misfit = !options.picks_path.empty();
    if (options.complete && misfit) {
        throw raykite_error("--complete and --picks: one at a time");
    }
    if ((options.complete || misfit) && options.reduce) {
        throw raykite_error("--vred-mps applies to the sweep's points only");
    }
    if (misfit && options.csv) throw raykite_error("--csv applies to points, not to --picks");
    // The uncertainty needs its own flag because a typed 0.05 equals the default and could not be
    // told from it by value.
    if (!misfit && (options.json || options.first_arrivals || !options.phase_mappings.empty() ||
                    options.default_uncertainty_given)) {
        throw raykite_error(
            "--json, --phase, --first-arrivals and --default-uncertainty-s need --picks");
    }
    // Reached with --picks or with the plain sweep; in both cases the offset limit has no use.
    if (!options.complete && options.max_offset_given) {
        throw raykite_error(
            "--max-offset-km needs --complete (the picks set the offsets of --picks)");
    }
    if (!misfit && !options.fit_layers.empty()) throw raykite_error("--fit needs --picks");
    // Zero means no ensemble, and the handler of --ensemble takes no number below 1.
    const bool ensemble = options.ensemble > 0;
    if (ensemble && !misfit) throw raykite_error("--ensemble needs --picks");
    if (ensemble && !options.fit_layers.empty()) {
        throw raykite_error(
            "--ensemble and --fit: one at a time (--fit-layers chooses the "
            "layers of the ensemble)");
    }
    // One flag covers the options that belong to the ensemble alone, so "--chains 4" without
    // --ensemble is refused although 4 is the default. The density picture is recognised by its
    // path instead. A new option of this kind must set the flag in its handler and be named in
    // this message.
    if (!ensemble && (options.ensemble_options_given || !options.density_png_path.empty())) {
        throw raykite_error(
            "--chains, --seed, --threads, --fit-layers, "
            "--speed-halfwidth-kmps, --thickness-fraction, --burn-in-fraction, "
            "--temperatures, --max-temperature and --density-png need --ensemble");
    }
    // Since --fit was found above to need --picks, this also ties -o to --picks.
    if (options.fit_layers.empty() && !options.output_model_path.empty()) {
        throw raykite_error("-o writes a fitted model: it needs --fit");
    }
    // The two are rival ways to match picks to branches. Without --picks, the earlier check has
    // already thrown with its own message.
    if (options.first_arrivals && !options.phase_mappings.empty()) {
        throw raykite_error("--first-arrivals and --phase: one at a time");
    }
}

}  // namespace

std::string curves_usage() {
    // Adjacent literals join into one string. The defaults and ranges named here are written out
    // by hand, such as 100 km for --max-offset-km and 0.05 s for the uncertainty, so a change in
    // curves_options or in a handler must be repeated in this text.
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
           "The travel-time analysis (double precision, source and receiver at any depth):\n"
           "  --complete          print every branch (direct, turn-N, refl-N, head-N) as\n"
           "                      lines of branch, ray parameter, offset and time\n"
           "  --max-offset-km X   the offsets --complete covers, 0 to X (default 100)\n"
           "  --picks FILE        print the misfit of the picks in FILE (offset km, time s,\n"
           "                      optionally uncertainty s and phase code per line)\n"
           "  --phase CODE=BRANCH[,BRANCH...]  match picks of phase CODE to these branches\n"
           "                      (repeatable; other picks take the nearest branch in time)\n"
           "  --first-arrivals    match every pick to the first arrival\n"
           "  --default-uncertainty-s U  uncertainty of picks that give none (default 0.05)\n"
           "  --json              the misfit (or the fit) as one JSON object\n"
           "A fit of layers to the picks (bounded least squares, chi2 of the uncertainties):\n"
           "  --fit LAYERS        fit these layers (3 or 3,4, or all: jointly every layer\n"
           "                      the picks see) and print the fit's report\n"
           "  --fit-params LIST   which of vt,vb,dz move (default vt,vb,dz); a constant\n"
           "                      layer's vt and vb move together and it stays constant\n"
           "  --fit-constraint C  (repeatable) bound=3.vt:LOW:HIGH (m/s or m), fixed=3.dz,\n"
           "                      constant=3, no-decrease=3 (across the base of layer 3)\n"
           "                      or no-decrease=all, inversions (allow velocities to fall\n"
           "                      with depth where the start does not), loss=huber[:K] or\n"
           "                      loss=cauchy[:K], restarts=N, map=5.dz,5.vb[:N] (a chi2\n"
           "                      map of two fitted values)\n"
           "  -o NEW_MODEL        write the fitted model to this binary model file\n"
           "An ensemble of models (Markov-chain Monte Carlo, uniform prior within bounds,\n"
           "likelihood exp(-chi2/2) of the same misfit):\n"
           "  --ensemble N        sample N models in all (the first half of each chain\n"
           "                      adapts the step and is not kept) and print each parameter's\n"
           "                      mean, median, 5-95 % interval, split R-hat and ESS\n"
           "  --chains K          chains, run on the cores (default 4)\n"
           "  --seed S            chain k draws from stream k of seed S (default 1): the same\n"
           "                      seed gives the same samples whatever the threads\n"
           "  --threads T         threads (default: one per core, at most K)\n"
           "  --fit-layers LIST   the layers that move (default: every layer); --fit-params\n"
           "                      chooses vt, vb, dz as for --fit\n"
           "  --fit-constraint C  as for --fit: bound=3.vt:LOW:HIGH (m/s or m) sets a value's\n"
           "                      prior, fixed=3.dz holds it, constant=, no-decrease= and\n"
           "                      inversions set the orders of velocity kept (by default\n"
           "                      those of the start); damping, loss and map do not apply\n"
           "  --speed-halfwidth-kmps W  bounds of a velocity no bound= names: start +- W,\n"
           "                      within the fit's 0.1 to 12 km/s (default 1)\n"
           "  --thickness-fraction F  of a thickness: start * (1 -+ F) (default 0.5)\n"
           "  --burn-in-fraction F  share of each chain that adapts and is dropped (0.5)\n"
           "  --temperatures N    parallel tempering: N replicas per chain at temperatures\n"
           "                      from 1 to --max-temperature (default 100), swapping states;\n"
           "                      only T = 1 is kept (crosses between separate solutions)\n"
           "  --density-png FILE  the velocity-depth density of the samples as a PNG\n"
           "A terminal on standard error shows the progress; Ctrl-C stops the chains and\n"
           "reports what they sampled.\n"
           "Options also take the form --name=value. Exit status 0 on success, 1 on any\n"
           "error (one line on standard error).\n";
}

// Builds the table of handlers, runs it over the arguments and then makes the checks that need the
// complete line. The result starts from the defaults of curves_options, so an option that is not
// typed keeps its default.
curves_options parse_curves_options(const std::vector<std::string>& arguments) {
    curves_options options;
    bool have_model = false;
    argument_reader line("raykite-curves", curves_usage());
    // The handlers capture options and have_model by reference, so they must run while this
    // function is active, as they do inside parse. Handlers that assign let a later value replace
    // an earlier one, whereas --phase and --fit-constraint append and keep them all.
    line.double_dash_ends_options()
        .operands([&](const std::string& argument) {
            // A flag instead of a test of model_path, so that a second operand is noticed whatever
            // the first one held.
            if (have_model) {
                throw raykite_error("one model file only, not also \"" + argument + "\"");
            }
            options.model_path = argument;
            have_model = true;
        })
        .flag("--csv", [&] { options.csv = true; })
        .value("--src-depth-m",
               [&](const std::string& text) {
                   options.source_depth_m = number_of("--src-depth-m", text);
               })
        .value("--rec-depth-m",
               [&](const std::string& text) {
                   options.receiver_depth_m = number_of("--rec-depth-m", text);
               })
        .flag("--complete", [&] { options.complete = true; })
        .value("--max-offset-km",
               [&](const std::string& text) {
                   options.max_offset_km = number_of<double>("--max-offset-km", text);
                   // Recorded apart from the value, because a typed 100 looks the same as the
                   // default and check_combination has to know that it was typed.
                   options.max_offset_given = true;
                   // number_of has already refused NaN and infinity, so this turns away zero and
                   // negative offsets.
                   if (!(options.max_offset_km > 0.0)) {
                       throw raykite_error("--max-offset-km needs an offset above 0");
                   }
               })
        .value("--picks",
               [&](const std::string& text) {
                   options.picks_path = text;
                   // An empty path would read later as "no picks" and silently run the sweep
                   // instead of the misfit.
                   if (text.empty()) throw raykite_error("--picks needs a file name");
               })
        .value("--phase", [&](const std::string& text) { options.phase_mappings.push_back(text); })
        .flag("--first-arrivals", [&] { options.first_arrivals = true; })
        .value("--default-uncertainty-s",
               [&](const std::string& text) {
                   options.default_uncertainty_s =
                       number_of<double>("--default-uncertainty-s", text);
                   // Lets check_combination complain about this option without --picks even when
                   // the value typed is the default.
                   options.default_uncertainty_given = true;
                   if (!(options.default_uncertainty_s > 0.0)) {
                       throw raykite_error("--default-uncertainty-s needs a time above 0");
                   }
               })
        .value("--fit",
               [&](const std::string& text) {
                   options.fit_layers = text;
                   // An empty list stands for no fit in check_combination, so it may not be typed.
                   // The layer numbers themselves stay as text here and are not checked.
                   if (text.empty()) throw raykite_error("--fit needs layer numbers");
               })
        .value("--fit-params", [&](const std::string& text) { options.fit_params = text; })
        .value("--fit-constraint",
               [&](const std::string& text) { options.fit_constraints.push_back(text); })
        .value("-o",
               [&](const std::string& text) {
                   options.output_model_path = text;
                   // An empty name would pass for an absent -o, and the fitted model would not be
                   // asked for.
                   if (text.empty()) throw raykite_error("-o needs a file name");
               })
        .value("--ensemble",
               [&](const std::string& text) {
                   // Read as a double so that "1e6" is accepted for a million. The limit of 1e12
                   // lies far below 2^53, up to which a double holds whole numbers exactly, so the
                   // floor test is reliable. Zero is refused because it stands for no ensemble.
                   const double n = number_of<double>("--ensemble", text);
                   if (!(n >= 1.0 && n == std::floor(n) && n <= 1e12)) {
                       throw raykite_error("--ensemble needs a whole number of models above 0");
                   }
                   options.ensemble = static_cast<std::size_t>(n);
               })
        .value("--chains",
               [&](const std::string& text) {
                   options.chains = count_of("--chains", text);
                   options.ensemble_options_given = true;
               })
        .value("--threads",
               [&](const std::string& text) {
                   // count_of starts at 1, so the default of 0, one thread per core, is had by
                   // leaving the option out and not by typing 0.
                   options.threads = count_of("--threads", text);
                   options.ensemble_options_given = true;
               })
        .value("--seed",
               [&](const std::string& text) {
                   // Parsed straight into 64 bits and not through number_of, since a double would
                   // lose digits above 2^53: 9007199254740993 would become 9007199254740992 and so
                   // a different seed. from_chars refuses a minus sign for an unsigned type and
                   // reports an error for a value beyond 2^64-1. Zero is a valid seed.
                   std::uint64_t seed = 0;
                   const auto [end, error] =
                       std::from_chars(text.data(), text.data() + text.size(), seed);
                   if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
                       throw raykite_error("--seed needs a whole number from 0 to 2^64-1, not \"" +
                                           text + "\"");
                   }
                   options.seed = seed;
                   options.ensemble_options_given = true;
               })
        .value("--fit-layers",
               [&](const std::string& text) {
                   // Kept in a field of its own, apart from the layers of --fit, because a filled
                   // fit_layers would ask for a fit, which check_combination refuses beside an
                   // ensemble.
                   options.ensemble_layers = text;
                   if (text.empty()) throw raykite_error("--fit-layers needs layer numbers");
                   options.ensemble_options_given = true;
               })
        .value("--speed-halfwidth-kmps",
               [&](const std::string& text) {
                   const double v = number_of<double>("--speed-halfwidth-kmps", text);
                   // A half-width of zero would leave the velocity no range to move in.
                   if (!(v > 0.0)) {
                       throw raykite_error("--speed-halfwidth-kmps needs a velocity above 0");
                   }
                   options.speed_halfwidth_kmps = v;
                   options.ensemble_options_given = true;
               })
        .value("--thickness-fraction",
               [&](const std::string& text) {
                   const double v = number_of<double>("--thickness-fraction", text);
                   if (!(v > 0.0)) {
                       throw raykite_error("--thickness-fraction needs a fraction above 0");
                   }
                   // With 0.5, the bounds that the usage text describes put a layer of 4 km
                   // between 2 and 6 km.
                   options.thickness_fraction = v;
                   options.ensemble_options_given = true;
               })
        .value("--burn-in-fraction",
               [&](const std::string& text) {
                   const double v = number_of<double>("--burn-in-fraction", text);
                   // Zero is allowed and drops nothing; 1 is refused because it would drop the
                   // whole chain and leave no samples.
                   if (!(v >= 0.0 && v < 1.0)) {
                       throw raykite_error("--burn-in-fraction needs a fraction from 0 to below 1");
                   }
                   options.burn_in_fraction = v;
                   options.ensemble_options_given = true;
               })
        .value("--temperatures",
               [&](const std::string& text) {
                   // One is accepted and equals the default, a single replica per chain; the flag
                   // is still set, so the option needs --ensemble even then.
                   options.temperatures = count_of("--temperatures", text);
                   options.ensemble_options_given = true;
               })
        .value("--max-temperature",
               [&](const std::string& text) {
                   const double v = number_of<double>("--max-temperature", text);
                   // The temperatures start at 1, so the highest must lie strictly above it for a
                   // ladder to exist.
                   if (!(v > 1.0)) throw raykite_error("--max-temperature needs a temperature above 1");
                   options.max_temperature = v;
                   options.ensemble_options_given = true;
               })
        .value("--density-png",
               [&](const std::string& text) {
                   // This handler leaves ensemble_options_given alone, because check_combination
                   // tests the path itself. That test relies on the refusal of an empty name here.
                   options.density_png_path = text;
                   if (text.empty()) throw raykite_error("--density-png needs a file name");
               })
        .flag("--json", [&] { options.json = true; })
        .value("--vred-mps", [&](const std::string& text) {
            options.vred_mps = number_of("--vred-mps", text);
            // The reduced time is t - x/vred, so zero would divide by zero.
            if (!(options.vred_mps > 0.0f)) {
                throw raykite_error("--vred-mps needs a velocity above 0");
            }
            // Set after the value has passed, so reduce being true implies a positive vred_mps.
            options.reduce = true;
        });
    // False means that the reader has answered a request such as --help. Returning here, ahead of
    // the checks below, lets --help work without a model file; the caller must look at help before
    // it uses the other fields.
    if (!line.parse(arguments)) {
        options.help = true;
        return options;
    }
    if (!have_model) {
        throw raykite_error("no model file given (see --help)");
    }
    // Must follow parse: run from a handler, it would judge a half-read line and refuse "--json
    // --picks FILE" because --picks had not been seen yet.
    check_combination(options);
    return options;
}

}  // namespace raykite
