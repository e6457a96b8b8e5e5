// The values of an imported panel written into an existing "raykite.config".
#pragma once

#include <string>

namespace raykite {

struct panel_settings {
    std::string base_file;      // the amplitude file's name
    double min_t_s = 0.0;       // time of the first sample
    double min_x_m = 0.0;       // offset of the first trace
    double data_x_inc_m = 0.0;  // trace spacing
};

// A real of the configuration: 10 columns, three decimals, with the decimal point written
// so that it reads as written. Throws raykite_error when it does not fit.
std::string config_real(double value);

// `text`, a configuration of 20 lines, with lines 1, 5, 6 and 7 holding `settings` from
// column 38 and line 3 (data_traces) saying yes; every other byte stays as it was. Throws raykite_error naming `file` when the
// text is not a configuration of 20 lines.
std::string configured_text(const std::string& text, const panel_settings& settings,
                            const std::string& file);

// The configuration at `file` as it will be with `settings`; the file is only read. Throws
// raykite_error when it cannot be read or is not a configuration.
std::string configured_file(const std::string& file, const panel_settings& settings);

}  // namespace raykite
