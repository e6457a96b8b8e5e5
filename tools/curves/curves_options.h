// Command line of raykite-curves.
#pragma once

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
    bool help = false;
};

std::string curves_usage();

// Throws raykite_error with one line naming the option or value that is wrong.
curves_options parse_curves_options(const std::vector<std::string>& arguments);

}  // namespace raykite
