// `raykite-ctl init`: a project directory that raykite can start in.
#pragma once

#include <string>
#include <vector>

namespace raykite::ctl {

struct init_request {
    std::string directory;              // empty: RAYKITE, else the working directory
    bool force = false;                 // replace files that exist
    bool exchange_only = false;         // only the exchange directory and its files
    std::vector<std::string> settings;  // "key=value" lines for raykite.config
    std::vector<std::string> layers;    // "vt,vb,dz" in m/s, m/s, m, top layer first
    std::string model_file;             // the starting model instead: binary, .nd, CSV, table
    std::string model_format;           // "nd", "csv", "table", "binary"; empty: by its name
    double timeout_seconds = 5.0;       // for the locks of the files written
};

// Creates "raykite.config", the starting model "raykite.out" and the exchange directory
// (mode 0700) with every exchange file in a neutral state ("change" says "no"). Checks all
// values and all files before writing any: an existing file is an error unless `force`,
// and then nothing is written. Prints one line per file created.
void init_project(const init_request& request);

}  // namespace raykite::ctl
