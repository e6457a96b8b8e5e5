// The page's figure for print: the T-X plot of the current model's branches over the trace
// picture (when the project has traces), the picks with their error bars and a marker per
// phase code, axes with every tick labelled, a legend, the velocity-depth panel beside it
// and a title line (project, gather, model, RMS). One drawing, described once as a list of
// items, is written as SVG (text as SVG text, the trace picture an embedded PNG placed on the
// plot's axes) and as PDF through Cairo.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace raykite::web {

struct figure_point {
    double x = 0.0, y = 0.0;  // points from the top left
};

struct figure_line {
    std::vector<figure_point> points;
    std::string colour = "#000000";
    double width = 0.6;
    std::vector<double> dash;  // empty: solid
    std::string role;          // "tick", "frame", "branch", "previous", "errorbar"...: a class in the SVG
    std::string name;          // the branch a "branch" or "previous" line draws
};

struct figure_text {
    figure_point at;
    std::string text;
    double size = 7.0;
    char anchor = 'l';  // 'l', 'c' or 'r'
    bool vertical = false;
    std::string role;  // "tick", "axis", "legend", "title": a class in the SVG
};

struct figure_marker {
    figure_point at;
    std::string shape;  // circle, square, triangle, diamond, down, star
    double radius = 2.0;
    std::string fill, stroke;
    bool dashed = false;
    std::string role = "pick";  // or "legend": a class in the SVG
};

struct figure_image {
    double x = 0.0, y = 0.0, width = 1.0, height = 1.0;
    std::string png;
};

using figure_item = std::variant<figure_line, figure_text, figure_marker, figure_image>;

struct drawing {
    double width_pt = 0.0, height_pt = 0.0;
    std::vector<figure_item> items;
};

// What the figure shows: the ranges of the page's plot (km, reduced s), its reduction, its
// units, the size ("column": 89 mm wide, "page": 180 mm, both with the velocity-depth panel;
// "plot": the T-X plot alone, as the page's plot downloads), the trace picture for the plot's
// frame (PNG of any size, drawn on the axes), if any, and the branches of the model before
// the last edit (the view's form of branches), drawn paler and named "previous" in the
// legend when the page shows them.
struct figure_request {
    double xmin_km = 0.0, xmax_km = 1.0, tmin_s = 0.0, tmax_s = 1.0;
    double slowness_s_per_km = 0.0;
    bool metres = false;
    std::string size = "column";
    std::optional<std::string> traces_png;
    nlohmann::json previous = nlohmann::json::array();
    // The page's plot can hide the current model's branches and the picks.
    bool show_branches = true, show_picks = true;
};

// The pixels the trace picture should have for `request`'s plot frame.
std::pair<int, int> figure_trace_pixels(const figure_request& request);

// The drawing of the page's view (the JSON the page receives). Throws raykite_error for
// ranges it cannot draw or a size it does not know.
drawing figure_drawing(const nlohmann::json& view, const figure_request& request);

std::string figure_svg(const drawing& d);
// Throws raykite_error when Cairo fails.
std::string figure_pdf(const drawing& d);
// The drawing as a PNG of `pixels_per_pt` pixels a point, painted by Cairo as the PDF is.
std::string figure_png(const drawing& d, double pixels_per_pt);

}  // namespace raykite::web
