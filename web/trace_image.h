// The recorded traces as a gray picture for the page's T-X plot, rendered at the plot's own
// resolution: each pixel shows the nearest trace at the pixel's offset, at the true times of
// the pixel's reduced times: the sample nearest its middle, or the largest of the samples
// the pixel spans when it spans several. Pixels beyond the panel are transparent.
#pragma once

#include <string>
#include <vector>

namespace raykite::web {

struct trace_panel_data {
    int ntr = 0;
    int ns = 0;
    double dt_s = 0.0;
    double first_offset_km = 0.0;
    double trace_spacing_km = 0.0;
    double first_time_s = 0.0;
    std::vector<float> amp;  // trace k (from 0), sample i (from 0) at k * ns + i
};

// Reads the panel a live state names in "panel"; throws raykite_error when it cannot.
trace_panel_data load_panel(const std::string& file, int ntr, int ns, double dt_s,
                            double first_offset_km, double trace_spacing_km, double first_time_s);

struct image_frame {
    double xmin_km = 0.0, xmax_km = 1.0;       // left and right edges of the picture
    double top_tr_s = 0.0, bottom_tr_s = 1.0;  // reduced times of the top and bottom edges
    double reduction_slowness_s_per_km = 0.0;
    int width = 1, height = 1;  // pixels
};

// The picture as PNG bytes. Amplitudes are shown up to `clip` (positive black, negative
// white, zero mid-gray); larger ones are clipped. Throws raykite_error for a frame it cannot
// draw (no pixels, more than 4096 a side, a zero-width range, clip not above zero).
std::string traces_png(const trace_panel_data& panel, const image_frame& frame, double clip);

}  // namespace raykite::web
