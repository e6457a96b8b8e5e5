// A project directory that raykite can start in (`raykite-ctl init`, and every gather of a
// survey).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/layer_model.h"

namespace raykite {

struct init_request {
    std::string directory;              // empty: RAYKITE, else the working directory
    bool force = false;                 // replace files that exist
    bool exchange_only = false;         // only the exchange directory and its files
    std::vector<std::string> settings;  // "key=value" lines for raykite.config
    std::vector<std::string> layers;    // "vt,vb,dz" in m/s, m/s, m, top layer first
    std::string model_file;             // the starting model instead: binary, .nd, CSV, table
    std::string model_format;           // "nd", "csv", "table", "binary"; empty: by its name
    std::optional<layer_model> model;   // the starting model as held, instead of both
    bool quiet = false;                 // no line per file created
    double timeout_seconds = 5.0;       // for the locks of the files written
};

// Creates "raykite.config", the starting model "raykite.out" and the exchange directory
// (mode 0700) with every exchange file in a neutral state ("change" says "no"). Checks all
// values and all files before writing any: an existing file is an error unless `force`,
// and then nothing is written. Prints one line per file created unless `quiet`.
void init_project(const init_request& request);

// The starting model of "vt,vb,dz" layers (m/s, m/s, m, top first) as init_project makes
// it (S velocity 0, densities from the velocities, a fluid top layer); none: its default
// model. Throws raykite_error naming the layer that cannot be one.
layer_model model_of_layers(const std::vector<std::string>& layers);

}  // namespace raykite
