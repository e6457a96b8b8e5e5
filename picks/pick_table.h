// Picks with uncertainties and phase codes for the travel-time analysis: per line the
// offset (km), the time (s) and, when present, the uncertainty (s) and an integer phase code.
// A line is a pick exactly when the program's picks reader takes one from it (its first two
// numbers, see read_pick_line); every other line is skipped. The program's own reader,
// load_picks, stays as it is.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace raykite {

struct table_pick {
    double x_km = 0.0;
    double t_s = 0.0;
    double uncertainty_s = 0.0;  // the default where the line gives none
    int code = 0;                // 0 where the line gives none
};

struct pick_table {
    std::string file;
    std::vector<table_pick> picks;
};

constexpr double default_pick_uncertainty_s = 0.05;

// `text` as the contents of a file called `file`. Throws raykite_error with one line naming
// the file and line for an uncertainty that is not above 0 or a phase code that is not an
// integer.
pick_table parse_pick_table(std::string_view text, const std::string& file,
                            double default_uncertainty_s);

// Throws raykite_error naming the file when it cannot be read.
pick_table read_pick_table(const std::string& path, double default_uncertainty_s);

}  // namespace raykite
