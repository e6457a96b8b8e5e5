/*
 * Samples an ensemble of layer models that fit the picks and reports it as text or JSON.
 * print_ensemble turns the options into a request, runs the sampler while an interrupt_watch
 * object has hold of SIGINT, then optionally draws the density picture and writes the report last.
 * The signal handler and the sampler share one static flag: the handler sets it and the sampler
 * gets its address as the stop signal. Progress goes to standard error, so the report on standard
 * output can be piped or saved unmixed.
 */
#include "tools/curves/ensemble_output.h"

#include <unistd.h>

#include <atomic>
#include <cmath>
#include <csignal>
#include <string>

#include "core/raykite_error.h"
#include "ensemble/ensemble_json.h"
#include "ensemble/ensemble_sampler.h"
#include "ensemble/ensemble_summaries.h"
#include "fit/fit_parameters.h"
#include "picks/pick_table.h"
#include "tools/curves/analysis_output.h"
#include "tools/curves/density_figure.h"

namespace raykite {
namespace {

// A signal handler can reach nothing but a lock-free atomic of static storage: this is the
// one the chains watch while they run.
std::atomic<bool> interrupted{false};

extern "C" void on_interrupt(int) { interrupted.store(true); }

// SIGINT sets the flag while the chains run; a second Ctrl-C ends the program as usual.
class interrupt_watch {
  public:
    // The flag is cleared before the handler is installed. In the opposite order, a Ctrl-C
    // arriving between the two steps would be wiped out and the run would go on.
    interrupt_watch() {
        interrupted.store(false);
        struct sigaction action {};
        action.sa_handler = on_interrupt;
        sigemptyset(&action.sa_mask);
        // SA_RESETHAND puts the default action back as soon as the handler is entered, which is
        // what lets a second Ctrl-C end the program.
        action.sa_flags = SA_RESETHAND;
        sigaction(SIGINT, &action, &previous_);
    }
    // Puts back the disposition saved by the constructor, also when the sampler leaves the scope
    // by an exception.
    ~interrupt_watch() { sigaction(SIGINT, &previous_, nullptr); }
    interrupt_watch(const interrupt_watch&) = delete;
    interrupt_watch& operator=(const interrupt_watch&) = delete;

  private:
    struct sigaction previous_ {};
};

// Formats one number for the report, with "-" for NaN and infinities. The format must take exactly
// one double; text beyond 63 characters is cut off.
std::string fixed(const char* format, double value) {
    if (!std::isfinite(value)) return "-";
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

ensemble_request request_of(const layer_model& model, const curves_options& options) {
    ensemble_request request;
    // With no layers named, every layer of the model is sampled. Layers count from 1, so a model
    // with nl = 3 gives 1, 2, 3.
    if (options.ensemble_layers.empty()) {
        for (int i = 1; i <= model.nl; ++i) request.parameters.layers.push_back(i);
    } else {
        request.parameters.layers = parse_fit_layers(options.ensemble_layers);
    }
    set_fit_params(options.fit_params, request.parameters);
    for (const std::string& text : options.fit_constraints) add_fit_constraint(text, request.parameters);
    // The check comes after the loop because it has to see the complete set of layers, parameters
    // and constraints.
    check_ensemble_constraints(request.parameters);
    request.speed_halfwidth_kmps = options.speed_halfwidth_kmps;
    request.thickness_fraction = options.thickness_fraction;
    request.burn_in_fraction = options.burn_in_fraction;
    request.evaluations = options.ensemble;
    request.chains = options.chains;
    request.seed = options.seed;
    request.threads = options.threads;
    request.temperatures = options.temperatures;
    request.max_temperature = options.max_temperature;
    return request;
}

// Builds the whole table as one string: a summary line, optional lines on temperatures and early
// stopping, a row per parameter and, where R-hat is too large, the mean of each chain. Parameters
// and summaries are parallel lists, so index k means the same parameter in both.
std::string ensemble_table(const ensemble_result& result) {
    std::size_t evaluated = 0;
    // The count is added up from the chains and not taken from the request, so it tells what was
    // really evaluated.
    for (const chain_samples& chain : result.chains) evaluated += chain.evaluated;
    std::string text = "ensemble: " + std::to_string(evaluated) + " models in " +
                       std::to_string(result.chains.size()) + " chains, burn-in " +
                       std::to_string(result.burn_in_per_chain) + " and kept " +
                       std::to_string(result.common_kept) + " per chain, acceptance " +
                       fixed("%.3f", result.acceptance) + ", best chi2 " +
                       fixed("%.2f", result.best_chi2) + " over " + std::to_string(result.picks) +
                       " picks\n";
    if (result.temperatures > 1) {
        text += std::to_string(result.temperatures) + " temperatures per chain, 1 to " +
                fixed("%g", result.max_temperature) + ", swaps accepted " +
                fixed("%.3f", result.swap_rate) + "\n";
    }
    if (result.stopped) text += "stopped early: the figures are of the states sampled so far\n";
    text += "layer  name     start    lower    upper     mean   median      p05      p95"
            "    rhat      ess\n";
    for (std::size_t k = 0; k < result.parameters.size(); ++k) {
        const ensemble_parameter& p = result.parameters[k];
        const parameter_summary& s = result.summaries[k];
        char line[256];
        // The statistics go through fixed() and are padded as strings, so that a "-" takes the
        // same column width as a number. The widths here must match the heading above.
        std::snprintf(line, sizeof line, "%5d  %-5s %8.4f %8.4f %8.4f %8s %8s %8s %8s %7s %8s\n",
                      p.parameter.layer, parameter_name(p.parameter.kind).c_str(),
                      p.parameter.start, p.lower, p.upper, fixed("%.4f", s.mean).c_str(),
                      fixed("%.4f", s.median).c_str(), fixed("%.4f", s.p05).c_str(),
                      fixed("%.4f", s.p95).c_str(), fixed("%.3f", s.rhat).c_str(),
                      fixed("%.0f", s.ess).c_str());
        text += line;
    }
    // Where the chains disagree, their own means say whether they sit in separate places
    // (several solutions the chains do not cross between) or have only not run long enough.
    std::size_t worst = 0;
    for (std::size_t k = 1; k < result.summaries.size(); ++k) {
        if (!(result.summaries[k].rhat <= result.summaries[worst].rhat)) worst = k;
    }
    // The negated comparison is also true for a NaN R-hat, so chains without a usable value get
    // their means printed too. A plain "at least 1.05" test would pass over them.
    if (!result.summaries.empty() && !(result.summaries[worst].rhat < 1.05)) {
        text += "R-hat above 1.05: the chains disagree; their means of " +
                parameter_label(result.parameters[worst]) + ":";
        const std::size_t d = result.parameters.size();
        for (const chain_samples& chain : result.chains) {
            double sum = 0.0;
            // The samples of a chain lie in one flat array, d values per sample. With d = 3 and
            // worst = 1 the sum takes elements 1, 4, 7 and so on. Just the first common_kept
            // samples count, so that each chain is averaged over the same number.
            for (std::size_t i = 0; i < result.common_kept; ++i) sum += chain.values[i * d + worst];
            text += ' ';
            // With nothing kept the mean is NAN, which fixed() prints as "-", and the division by
            // zero is avoided.
            text += fixed("%.4f", result.common_kept > 0 ? sum / double(result.common_kept) : NAN);
        }
        text += "\n";
    }
    return text;
}

}  // namespace

void print_ensemble(std::FILE* out, const layer_model& model, const curves_options& options) {
    // The picks and the request are prepared before the sampler starts, so an exception from
    // either ends the call before the long run.
    const pick_table table = read_pick_table(options.picks_path, options.default_uncertainty_s);
    const ensemble_request request = request_of(model, options);
    const misfit_options how = misfit_options_of(options);

    ensemble_controls controls;
    controls.stop = &interrupted;
    const bool terminal = isatty(STDERR_FILENO) == 1;
    if (terminal) {
        controls.progress = [](const ensemble_progress& p) {
            // The carriage return writes each update over the last one, and the trailing spaces
            // cover the end of a slightly longer earlier line.
            std::fprintf(stderr, "\r%zu of %zu models, acceptance %s, largest R-hat %s   ",
                         p.evaluated, p.planned, fixed("%.3f", p.acceptance).c_str(),
                         fixed("%.3f", p.max_rhat).c_str());
            std::fflush(stderr);
        };
    }
    // Declared outside the block so that it outlives the watch. Once the block ends, Ctrl-C has
    // its former effect again while the picture and the report are made.
    ensemble_result result;
    {
        const interrupt_watch watch;
        result = run_ensemble(model, geometry_of(options), table.picks, how, request, controls);
    }
    // Ends the progress line, which has no newline of its own, so that later messages start on a
    // fresh line.
    if (terminal) std::fputs("\n", stderr);

    if (!options.density_png_path.empty()) {
        std::vector<free_parameter> free;
        std::vector<double> medians;
        for (std::size_t k = 0; k < result.parameters.size(); ++k) {
            free.push_back(result.parameters[k].parameter);
            // A median that is not finite is replaced by the starting value of that parameter, so
            // the median model drawn has no NaN or infinity from the summaries.
            medians.push_back(std::isfinite(result.summaries[k].median) ? result.summaries[k].median
                                                                        : free.back().start);
        }
        const layer_model median = with_parameters(model, free, medians);
        // The title counts the samples kept over all chains: 500 per chain in 4 chains make 2000.
        // An exception while drawing leaves the report unprinted, as that comes afterwards.
        write_density_png(options.density_png_path, velocity_depth_density_of(result), model,
                          median,
                          options.picks_path + ": " + std::to_string(result.common_kept *
                                                                     result.chains.size()) +
                              " sampled models");
    }
    write_out(out, options.json ? ensemble_json(result).dump(2) + "\n" : ensemble_table(result));
}

}  // namespace raykite
