// raykite-curves: the travel-time points that raykite draws for a binary model file, as text.
// The model is prepared as at every refresh of the program, with every layer shown.
#include <cstdio>
#include <string>
#include <vector>

#include "core/program_main.h"
#include "core/units.h"
#include "engine/prepare_sweep.h"
#include "engine/sweep_rays.h"
#include "model/layer_model.h"
#include "model/model_file.h"
#include "tools/curves/analysis_output.h"
#include "tools/curves/curves_options.h"
#include "tools/curves/ensemble_output.h"
#include "tools/curves/fit_output.h"
#include "tools/curves/print_points.h"

namespace raykite {
namespace {

// Chooses one kind of output, and the order of the tests is the precedence: complete branches,
// ensemble, fit, misfit, and last the plain sweep. The picks are tested after the ensemble and the
// fit because those two read the same picks option; tested earlier, it would hide them.
int run(const std::vector<std::string>& arguments) {
    const curves_options options = parse_curves_options(arguments);
    if (options.help) return 0;  // the usage or the version is printed

    layer_model model;
    read_model_file(options.model_path, model);
    if (options.complete) {
        print_complete_branches(stdout, model, options);
        return 0;
    }
    if (options.ensemble > 0) {
        print_ensemble(stdout, model, options);
        return 0;
    }
    if (!options.fit_layers.empty()) {
        print_fit(stdout, model, options);
        return 0;
    }
    if (!options.picks_path.empty()) {
        print_misfit(stdout, model, options);
        return 0;
    }
    check_sweep_depths(model, options);

    // The sweep writes into these arrays and cannot enlarge them, so they are allocated at full
    // capacity. npts then tells how many entries are filled.
    std::vector<int> ila(max_ray_points);
    std::vector<float> p(max_ray_points), x(max_ray_points), t(max_ray_points);
    layer_flags irefl{};
    int npts = 0;
    const bool complete =
        sweep_for_refresh(model, model.nl, options.source_depth_m * m2km,
                          options.receiver_depth_m * m2km, irefl, npts, ila, p, x, t);

    point_columns columns;
    columns.csv = options.csv;
    columns.reduce = options.reduce;
    // Reduction uses a slowness in s/km: 6000 m/s is 6 km/s and gives about 0.1667. The condition
    // keeps the division away from a velocity that is not in use.
    if (options.reduce) columns.slowness = 1.0f / (options.vred_mps * m2km);
    print_points(stdout, columns, npts, ila, p, x, t);
    // The points that did fit have already been printed. The warning goes to standard error and
    // the exit status stays 0.
    if (!complete) {
        std::fprintf(stderr,
                     "raykite-curves: the sweep reached the capacity of %d points; later "
                     "points were dropped\n",
                     max_ray_points);
    }
    return 0;
}

}  // namespace
}  // namespace raykite

int main(int argc, char** argv) {
    return raykite::run_program("raykite-curves", [&] {
        return raykite::run(std::vector<std::string>(argv + 1, argv + argc));
    });
}
