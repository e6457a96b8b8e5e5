// Command line of raykite-curves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace raykite {

struct curves_options {
    std::string model_path;  // binary model file
    float source_depth_m = 0.0f;
    float receiver_depth_m = 0.0f;
    bool reduce = false;    // print the reduced time t - x/vred too
    float vred_mps = 0.0f;  // m/s, positive
    bool csv = false;
    bool help = false;  // --help or --version, answered by the parser: nothing more to do
    // The travel-time analysis instead of the program's sweep.
    bool complete = false;         // every branch, sampled for 0 to max_offset_km
    double max_offset_km = 100.0;  // of --complete
    bool max_offset_given = false;
    std::string picks_path;                   // the misfit of these picks
    std::vector<std::string> phase_mappings;  // CODE=BRANCH[,BRANCH...]
    bool first_arrivals = false;
    double default_uncertainty_s = 0.05;
    bool default_uncertainty_given = false;
    bool json = false;
    // A fit of layers to the picks instead of their misfit.
    std::string fit_layers;               // "3" or "3,4"; empty: no fit
    std::string fit_params = "vt,vb,dz";  // which of vt, vb, dz move
    std::vector<std::string> fit_constraints;  // --fit-constraint texts
    std::string output_model_path;        // -o: the fitted model file
    // An ensemble of models sampled around the model instead of its misfit.
    std::size_t ensemble = 0;                // models evaluated by all chains; 0: none
    int chains = 4;
    std::uint64_t seed = 1;
    int threads = 0;                         // 0: one per core
    std::string ensemble_layers;             // --fit-layers; empty: every layer
    double speed_halfwidth_kmps = 1.0;
    double thickness_fraction = 0.5;
    double burn_in_fraction = 0.5;
    int temperatures = 1;                    // replicas per chain (parallel tempering)
    double max_temperature = 100.0;
    std::string density_png_path;            // the velocity-depth density as a picture
    bool ensemble_options_given = false;     // any of the ensemble's own options
};

std::string curves_usage();

// Throws raykite_error with one line naming the option or value that is wrong.
curves_options parse_curves_options(const std::vector<std::string>& arguments);

}  // namespace raykite
