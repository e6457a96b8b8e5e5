/*
 * Draws the velocity-depth density of an ensemble as a PNG, with the starting model and the median
 * model as lines over it. One frame, built from the limits of the density, maps velocity and depth
 * to pixels for the cells, ticks and profiles, so that they line up. Cairo paints later shapes
 * over earlier ones, hence the order: background, cells, axes, profiles, legend. The picture is
 * encoded in memory and handed to replace_file in one piece.
 */
#include "tools/curves/density_figure.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "core/file_output.h"
#include "core/raykite_error.h"

namespace raykite {
namespace {

constexpr int width_px = 760, height_px = 900;
// The margins leave a plot of 640 by 770 pixels, with the larger one on top for the title, axis
// label and tick numbers.
constexpr double left_px = 80, right_px = 40, top_px = 90, bottom_px = 40;

// Maps data to pixels; depth grows downwards, as y does in Cairo. With velocities from 2 to 8, v =
// 5 gives 80 + 0.5 * 640 = 400; with max_z = 40, z = 10 gives 90 + 0.25 * 770 = 282.5. It needs
// max_v above min_v and max_z above 0, since both spans are divisors.
struct frame {
    double min_v, max_v, max_z;
    double x(double v) const { return left_px + (v - min_v) / (max_v - min_v) * (width_px - left_px - right_px); }
    double y(double z) const { return top_px + z / max_z * (height_px - top_px - bottom_px); }
};

// A step per layer: vt at the top, vb at the base, joined across interfaces.
void draw_profile(cairo_t* cr, const frame& f, const layer_model& model) {
    double top = 0.0;
    // The layer arrays are used from index 1, and dz holds thicknesses, so depths are summed on
    // the way down.
    for (int i = 1; i <= model.nl; ++i) {
        const double base = top + model.dz[i];
        if (i == 1) {
            cairo_move_to(cr, f.x(model.vt[i]), f.y(top));
        } else {
            // The pen is at the base of the layer above, at the same depth, so this draws the
            // velocity jump as a horizontal step.
            cairo_line_to(cr, f.x(model.vt[i]), f.y(top));
        }
        // Clamped so that a deep last layer does not run out of the frame.
        cairo_line_to(cr, f.x(model.vb[i]), f.y(std::min(base, f.max_z)));
        top = base;
        if (top >= f.max_z) break;
    }
    cairo_stroke(cr);
}

// align is the share of the text's width that lies left of x: 0 starts at x, 0.5 centres and 1
// ends there. A text 40 wide at x = 100 with align 1 starts at 60. y is the baseline.
void text_at(cairo_t* cr, double x, double y, const std::string& text, double align) {
    cairo_text_extents_t e;
    cairo_text_extents(cr, text.c_str(), &e);
    cairo_move_to(cr, x - align * e.width, y);
    cairo_show_text(cr, text.c_str());
}

std::string decimal(double value, int digits) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", digits, value);
    return text;
}

// Cairo hands over the PNG in successive pieces, and closure is the string that collects them.
cairo_status_t append_bytes(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

}  // namespace

void write_density_png(const std::string& path, const velocity_depth_density& density,
                       const layer_model& start, const layer_model& median, const std::string& title) {
    const std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, width_px, height_px), cairo_surface_destroy);
    // Declared after the surface, so it is destroyed first.
    const std::unique_ptr<cairo_t, decltype(&cairo_destroy)> context(cairo_create(surface.get()),
                                                                     cairo_destroy);
    cairo_t* cr = context.get();
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    const frame f{density.min_speed_kmps, density.max_speed_kmps, density.max_depth_km};

    // Shades by the square root of each cell's share relative to the row's largest, so that
    // a wide spread still shows beside a sharp peak in another row.
    for (int row = 0; row < density.depth_cells; ++row) {
        double peak = 0.0;
        for (int c = 0; c < density.speed_cells; ++c) peak = std::max(peak, density.at(row, c));
        // An empty row stays white, and the division by peak below is avoided.
        if (!(peak > 0.0)) continue;
        const double z0 = row * density.max_depth_km / density.depth_cells;
        const double z1 = (row + 1) * density.max_depth_km / density.depth_cells;
        for (int c = 0; c < density.speed_cells; ++c) {
            const double share = density.at(row, c);
            if (share <= 0.0) continue;
            const double cell = (density.max_speed_kmps - density.min_speed_kmps) / density.speed_cells;
            const double v0 = density.min_speed_kmps + c * cell;
            // A cell at the peak gets shade 0, a dark blue; one at a quarter of it gets 1 -
            // sqrt(0.25) = 0.5, where a linear scale would give a paler 0.75.
            const double shade = 1.0 - std::sqrt(share / peak);
            cairo_set_source_rgb(cr, shade, shade, shade * 0.6 + 0.4);
            // The extra half pixel makes neighbours overlap, which hides the seams that
            // antialiasing leaves between cells.
            cairo_rectangle(cr, f.x(v0), f.y(z0), f.x(v0 + cell) - f.x(v0) + 0.5,
                            f.y(z1) - f.y(z0) + 0.5);
            cairo_fill(cr);
        }
    }

    cairo_set_line_width(cr, 1.0);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_rectangle(cr, left_px, top_px, width_px - left_px - right_px, height_px - top_px - bottom_px);
    cairo_stroke(cr);
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 13);
    // Velocity ticks along the top, every 0.5 or 1 km/s; depth ticks every 5 or 10 km.
    const double v_step = f.max_v - f.min_v > 4.0 ? 1.0 : 0.5;
    // Starts at the first multiple of the step inside the range: from 1.3 with a step of 0.5,
    // ceil(2.6) * 0.5 = 1.5.
    for (double v = std::ceil(f.min_v / v_step) * v_step; v <= f.max_v; v += v_step) {
        cairo_move_to(cr, f.x(v), top_px);
        cairo_line_to(cr, f.x(v), top_px - 6);
        cairo_stroke(cr);
        text_at(cr, f.x(v), top_px - 10, decimal(v, 1), 0.5);
    }
    // Depths up to 12 km get a tick per kilometre, which keeps a shallow plot from having just two
    // or three.
    const double z_step = f.max_z > 60 ? 10.0 : f.max_z > 12 ? 5.0 : 1.0;
    // The small margin keeps the last tick when max_z falls a hair below a multiple of the step.
    for (double z = 0.0; z <= f.max_z + 1e-9; z += z_step) {
        cairo_move_to(cr, left_px, f.y(z));
        cairo_line_to(cr, left_px - 6, f.y(z));
        cairo_stroke(cr);
        text_at(cr, left_px - 10, f.y(z) + 4, decimal(z, 0), 1.0);
    }
    text_at(cr, (left_px + width_px - right_px) / 2, top_px - 32, "P velocity (km/s)", 0.5);
    // The rotation is confined between save and restore; otherwise the title and profiles would
    // turn too.
    cairo_save(cr);
    cairo_translate(cr, 22, (top_px + height_px - bottom_px) / 2);
    cairo_rotate(cr, -M_PI / 2);
    text_at(cr, 0, 0, "depth below the datum (km)", 0.5);
    cairo_restore(cr);
    cairo_set_font_size(cr, 14);
    text_at(cr, left_px, 24, title, 0.0);

    cairo_set_line_width(cr, 2.0);
    cairo_set_source_rgb(cr, 0.85, 0.1, 0.1);
    draw_profile(cr, f, start);
    cairo_set_source_rgb(cr, 0.1, 0.55, 0.1);
    const double dashes[] = {6.0, 4.0};
    // Dashes of 6 with gaps of 4 let the red starting line show through where the two models
    // coincide.
    cairo_set_dash(cr, dashes, 2, 0);
    draw_profile(cr, f, median);
    cairo_set_dash(cr, nullptr, 0, 0);
    cairo_set_font_size(cr, 12);
    cairo_set_source_rgb(cr, 0.85, 0.1, 0.1);
    text_at(cr, width_px - right_px - 8, height_px - bottom_px - 30, "starting model", 1.0);
    cairo_set_source_rgb(cr, 0.1, 0.55, 0.1);
    text_at(cr, width_px - right_px - 8, height_px - bottom_px - 12, "medians of the samples", 1.0);

    // Finishes pending drawing before the pixels are read.
    cairo_surface_flush(surface.get());
    std::string bytes;
    // A failure here throws before replace_file is called, so a picture already at path is left as
    // it was.
    if (cairo_surface_write_to_png_stream(surface.get(), append_bytes, &bytes) != CAIRO_STATUS_SUCCESS) {
        throw raykite_error(path + ": the picture could not be encoded");
    }
    replace_file(path, bytes);
}

}  // namespace raykite
