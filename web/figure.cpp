/*
 * Builds a travel-time figure from the page's JSON view and writes it as SVG, PDF or PNG. The
 * layout and the requested ranges give a frame, which maps data to points; the curves, picks,
 * axes, legend and depth profile become a flat list of items in page coordinates. The list's order
 * is the painting order, so later items cover earlier ones. The SVG writer turns the items into
 * text, while PDF and PNG share one cairo painter. The trace image is made elsewhere, at the pixel
 * size this code gives for the same frame.
 */
#include "web/figure.h"

#include <cairo-pdf.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "core/raykite_error.h"

namespace raykite::web {
namespace {

using nlohmann::json;

// The frame of a panel on the page, in points.
struct frame {
    double left, top, width, height;
    double x0, x1, y0, y1;  // data at the left, right, top and bottom edges
    // Linear from edge to edge, so the two edge values must differ or this divides by zero. With
    // left 40, width 100 and x from 0 to 50, x = 25 lands at 90.
    double px(double x) const { return left + (x - x0) / (x1 - x0) * width; }
    double py(double y) const { return top + (y - y0) / (y1 - y0) * height; }
};

// `plot_width` is the position of the plot's right edge, not the width of its frame: the left
// margin for labels is taken out of it in tx_frame. The depth panel starts `gap` to the right of
// it.
struct layout {
    double width, height, plot_width, gap, font;
    bool depth_panel = true;
    double legend_item = 46.0;
    int ticks = 5;  // about this many intervals along an axis
};

// Fields left out of a row keep the defaults above, so only "plot" asks for 8 tick intervals
// instead of 5.
layout layout_of(const std::string& size) {
    if (size == "column") return {252.0, 290.0, 160.0, 34.0, 6.5, true, 46.0};  // 89 mm
    if (size == "page") return {510.0, 340.0, 360.0, 44.0, 8.0, true, 62.0};    // 180 mm
    if (size == "plot") return {620.0, 470.0, 611.0, 0.0, 9.0, false, 86.0, 8};    // the page's plot
    throw raykite_error("a figure is sized \"column\", \"page\" or \"plot\", not \"" + size + "\"");
}

// `hex` (#rrggbb) taken `part` of the way to white: the previous model's curves.
std::string paler(const std::string& hex, double part) {
    unsigned rgb = 0;
    if (hex.size() != 7 || std::sscanf(hex.c_str() + 1, "%x", &rgb) != 1) return "#bbbbbb";
    char text[16];
    // Each channel moves `part` of its distance to 255: at 0.55 a channel of 0 becomes 140, and
    // one of 255 stays as it is.
    const auto mix = [&](int shift) { return int(std::lround((rgb >> shift & 255) + (255 - (rgb >> shift & 255)) * part)); };
    std::snprintf(text, sizeof text, "#%02x%02x%02x", mix(16), mix(8), mix(0));
    return text;
}

// A step of 1, 2 or 5 times a power of ten giving about `wanted` intervals.
double nice_step(double range, int wanted) {
    // The raw step is rounded up, so there are about `wanted` intervals or fewer. A range of 100
    // with 5 wanted gives 20; a range of 130 gives raw 26, power 10 and so 50. The range must be
    // positive for the logarithm.
    const double raw = range / wanted;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double m : {1.0, 2.0, 5.0, 10.0}) {
        if (m * power >= raw) return m * power;
    }
    return 10.0 * power;
}

std::string number_text(double v, double step) {
    int digits = 0;
    while (digits < 6 && std::fabs(step * std::pow(10.0, digits) -
                                   std::round(step * std::pow(10.0, digits))) > 1e-6)
        ++digits;
    // Ticks are summed step by step, so zero may arrive as a tiny negative number and would print
    // as "-0.0".
    if (std::fabs(v) < step * 1e-6) v = 0.0;
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", digits, v);
    return text;
}

// Ticks and their labels along one axis; `factor` turns the data's unit into the label's.
void axis_ticks(drawing& d, const frame& f, bool horizontal, double factor, double font,
                int wanted = 5) {
    const double lo = horizontal ? std::min(f.x0, f.x1) : std::min(f.y0, f.y1);
    const double hi = horizontal ? std::max(f.x0, f.x1) : std::max(f.y0, f.y1);
    // The step is chosen round in the label's unit and then turned back into the data's. A range
    // of 0.1 km labelled in metres gives 20 m, which is 0.02 km here.
    const double step = nice_step((hi - lo) * factor, wanted) / factor;
    // Starts at the first multiple of the step inside the range: from 3 with step 2, at 4. The
    // small tolerances keep a tick that falls on either edge in spite of rounding.
    for (double v = std::ceil(lo / step - 1e-9) * step; v <= hi + step * 1e-9; v += step) {
        if (horizontal) {
            const double x = f.px(v), y = f.top + f.height;
            d.items.push_back(figure_line{{{x, y}, {x, y + 3}}, "#000000", 0.5, {}, "tick", ""});
            d.items.push_back(figure_text{{x, y + 3 + font}, number_text(v * factor, step * factor),
                                          font, 'c', false, "tick"});
        } else {
            const double x = f.left, y = f.py(v);
            d.items.push_back(figure_line{{{x - 3, y}, {x, y}}, "#000000", 0.5, {}, "tick", ""});
            d.items.push_back(figure_text{{x - 4.5, y + font * 0.35},
                                          number_text(v * factor, step * factor), font, 'r', false,
                                          "tick"});
        }
    }
}

void box(drawing& d, const frame& f) {
    // The first corner is repeated at the end to close the outline, since the writers draw a line
    // open.
    const double l = f.left, t = f.top, r = f.left + f.width, b = f.top + f.height;
    d.items.push_back(figure_line{{{l, t}, {r, t}, {r, b}, {l, b}, {l, t}}, "#000000", 0.6, {}, "frame", ""});
}

// The part of a polyline inside the frame's data ranges, split where it leaves them.
void clipped_lines(drawing& d, const frame& f, const std::vector<figure_point>& data,
                   const figure_line& style) {
    // A point outside the ranges ends the current run, and the next one inside starts another. No
    // crossing with the edge is computed, so a run ends at its last inside point. A NaN fails the
    // comparisons and splits the line too.
    const double xlo = std::min(f.x0, f.x1), xhi = std::max(f.x0, f.x1);
    const double ylo = std::min(f.y0, f.y1), yhi = std::max(f.y0, f.y1);
    figure_line run = style;
    for (const figure_point& p : data) {
        if (p.x >= xlo && p.x <= xhi && p.y >= ylo && p.y <= yhi) {
            run.points.push_back({f.px(p.x), f.py(p.y)});
        } else if (!run.points.empty()) {
            // The run is copied into the drawing, then only its points are cleared, so that the
            // next run keeps the style. A single point makes no line and is dropped.
            if (run.points.size() > 1) d.items.push_back(run);
            run.points.clear();
        }
    }
    if (run.points.size() > 1) d.items.push_back(run);
}

// An empty pattern means a solid line, in both the SVG and the cairo writer.
std::vector<double> dash_of(const std::string& kind) {
    if (kind == "reflected") return {3.5, 2.0};
    if (kind == "head") return {1.0, 1.5};
    return {};
}

// `index` is the place of a pick's code among the sorted codes, not the code itself. The shapes
// repeat after six, so a seventh code gets the circle again.
const char* shape_of(std::size_t index) {
    static constexpr const char* shapes[] = {"circle", "square", "triangle", "diamond", "down", "star"};
    return shapes[index % 6];
}

// As the page: white within the pick's uncertainty, yellow late and magenta early at 3x.
std::string residual_fill(const json& residual, double uncertainty) {
    if (residual.is_null()) return "none";
    const double r = residual.get<double>();
    const double u = uncertainty > 0.0 ? uncertainty : 0.01;
    // The colour starts at one uncertainty and is full at three: with u = 0.01 s, a residual of
    // 0.01 gives 0, 0.02 gives 0.5 and 0.03 gives 1. A late pick at 0.5 comes out as #fff080.
    const double f = std::clamp((std::fabs(r) - u) / (2.0 * u), 0.0, 1.0);
    const int rgb[3] = {r > 0 ? 255 : 240, r > 0 ? 225 : 0, r > 0 ? 0 : 230};
    char text[16];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", int(std::lround(255 + (rgb[0] - 255) * f)),
                  int(std::lround(255 + (rgb[1] - 255) * f)), int(std::lround(255 + (rgb[2] - 255) * f)));
    return text;
}

// A path without a slash is returned whole, and one ending in a slash gives an empty text.
std::string base_name(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The quote is escaped as well because the result is also used inside an attribute, for the branch
// name.
std::string xml_escaped(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else if (c == '"') out += "&quot;";
        else out += c;
    }
    return out;
}

std::string base64(const std::string& bytes) {
    static constexpr char digits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        // The casts matter where char is signed: a byte above 127 would otherwise extend its sign
        // over the other two bytes.
        const unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8 |
                           (unsigned char)bytes[i + 2];
        for (const int s : {18, 12, 6, 0}) out += digits[(v >> s) & 63];
    }
    // One byte left over gives two digits and "==", two give three digits and "=": "M" becomes
    // "TQ==" and "Ma" becomes "TWE=".
    if (i < bytes.size()) {
        unsigned v = (unsigned char)bytes[i] << 16;
        if (i + 1 < bytes.size()) v |= (unsigned char)bytes[i + 1] << 8;
        out += digits[(v >> 18) & 63];
        out += digits[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? digits[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// The earliest time is the top edge, so time grows down the page. For "column" this gives left
// 42.25, top 20.8, width 117.75 and height 179.8 points, with the right edge at 160.
frame tx_frame(const layout& l, const figure_request& r) {
    return {l.font * 6.5, l.font * 3.2, l.plot_width - l.font * 6.5, l.height * 0.62,
            r.xmin_km, r.xmax_km, r.tmin_s, r.tmax_s};
}

}  // namespace

// Uses the same frame as figure_drawing, so an image of this size fills the plot without
// distortion. For "column" it is 471 by 719 pixels.
std::pair<int, int> figure_trace_pixels(const figure_request& request) {
    const frame f = tx_frame(layout_of(request.size), request);
    // Four pixels a point: fine enough for print at 300 dpi.
    return {static_cast<int>(std::lround(f.width * 4)), static_cast<int>(std::lround(f.height * 4))};
}

drawing figure_drawing(const json& view, const figure_request& r) {
    const layout l = layout_of(r.size);
    // Written as negated comparisons so that a NaN limit is refused too; the finite checks catch
    // infinite ones. The divisions in frame::px and frame::py rely on both ranges being positive.
    if (!(r.xmax_km > r.xmin_km) || !(r.tmax_s > r.tmin_s) || !std::isfinite(r.xmax_km - r.xmin_km) ||
        !std::isfinite(r.tmax_s - r.tmin_s)) {
        throw raykite_error("a figure needs an offset and a time range");
    }
    drawing d{l.width, l.height, {}};
    const double font = l.font;
    // The data stay in km and s throughout; these factors are applied only where axis labels are
    // written.
    const double xf = r.metres ? 1000.0 : 1.0, tf = r.metres ? 1000.0 : 1.0;
    const std::string xu = r.metres ? "m" : "km", tu = r.metres ? "ms" : "s";
    const json& state = view.at("state");

    // The title line: project, gather, model, RMS.
    std::string title = base_name(state.value("project_dir", ""));
    // nlohmann's operator[] on a const object requires the key to exist, so `contains` has to be
    // asked first. The same holds for "misfit" below.
    if (state.contains("panel") && !state["panel"].is_null())
        title += " · " + base_name(state["panel"].value("file", ""));
    title += " · " + std::to_string(state["model"]["nl"].get<int>()) + " layers, state " +
             std::to_string(state["sequence"].get<long>());
    if (view.contains("misfit") && !view["misfit"].is_null()) {
        char rms[64];
        std::snprintf(rms, sizeof rms, " · RMS %.2f ms of %d picks",
                      view["misfit"]["rms_s"].get<double>() * 1000.0, view["misfit"]["matched"].get<int>());
        title += rms;
    }
    d.items.push_back(figure_text{{font, font * 1.6}, title, font * 1.05, 'l', false, "title"});

    const frame f = tx_frame(l, r);
    // Added before the curves and picks, so that they are painted over the traces.
    if (r.traces_png) d.items.push_back(figure_image{f.left, f.top, f.width, f.height, *r.traces_png});

    const auto slow = r.slowness_s_per_km;
    // The branches drawn, the previous model's first (under the current ones), with what
    // their legend entries say.
    struct shown_branch {
        std::string label, colour, kind;
        double width;
    };
    std::vector<shown_branch> shown_branches;
    const auto draw_branches = [&](const json& branches, bool previous) {
        for (const json& b : branches) {
            std::vector<figure_point> data;
            const auto& xs = b.at("x_km");
            const auto& ts = b.at("t_s");
            // If the two arrays differ in length, the surplus of the longer one is ignored.
            for (std::size_t i = 0; i < xs.size() && i < ts.size(); ++i) {
                const double x = xs[i].get<double>();
                // Reduced time: with a slowness of 0.125 s/km, a point at 10 km and 2.5 s is
                // plotted at 1.25 s.
                data.push_back({x, ts[i].get<double>() - x * slow});
            }
            const std::string name = b.at("name"), kind = b.at("kind");
            const std::string colour = previous ? paler(b.at("colour"), 0.55) : b.at("colour").get<std::string>();
            const double width = previous ? 0.7 : 0.9;
            // The item count tells whether clipping left anything of this branch. One wholly
            // outside the frame adds no item and so gets no legend entry.
            const std::size_t before = d.items.size();
            clipped_lines(d, f, data,
                          figure_line{{}, colour, width, dash_of(kind), previous ? "previous" : "branch", name});
            if (d.items.size() > before)
                shown_branches.push_back({previous ? "previous " + name : name, colour, kind, width});
        }
    };
    if (r.previous.is_array()) draw_branches(r.previous, true);
    if (r.show_branches) draw_branches(view.at("branches"), false);

    // The picks with their error bars: a marker per code, outlined in their branch's colour.
    std::map<std::string, std::string> colour_of;
    // Filled from the view even when the branches are not drawn, so that the picks keep their
    // outline colours.
    for (const json& b : view.at("branches")) colour_of[b.at("name")] = b.at("colour");
    std::vector<int> codes;
    // A named empty array, so that both arms of the choice below are const lvalues and `picks`
    // refers to the residuals without copying them.
    const json none = json::array();
    const json& picks = r.show_picks && view.contains("misfit") && !view["misfit"].is_null()
                            ? view["misfit"].at("residuals") : none;
    // Codes are gathered from every pick, also those outside the frame, so a code keeps its shape
    // when the ranges change. Codes 3, 1, 3 become 1, 3: the circle for 1 and the square for 3.
    for (const json& p : picks) codes.push_back(p.at("code").get<int>());
    std::sort(codes.begin(), codes.end());
    codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
    const double radius = font * 0.32;
    for (const json& p : picks) {
        const double x = p.at("x_km"), t = p.at("t_s"), u = p.at("unc_s");
        const double y = t - x * slow;
        // A pick is dropped by its centre, with its error bar. Time needs no min and max here
        // because the range check above made f.y0 the smaller.
        if (x < std::min(f.x0, f.x1) || x > std::max(f.x0, f.x1) || y < f.y0 || y > f.y1) continue;
        // A pick without a branch is outlined in grey with a dashed stroke.
        const bool covered = !p.at("branch").is_null();
        const std::string stroke = covered ? colour_of[p.at("branch").get<std::string>()] : "#777777";
        // No bar for a zero uncertainty. The ends are held within the frame: a pick at 0.01 s with
        // 0.05 s uncertainty, in a plot starting at 0, has its upper cap on the top edge.
        if (u > 0) {
            // One line per bar: the upper cap, the bar, the lower cap.
            const double cx = f.px(x), y0 = f.py(std::max(f.y0, y - u)), y1 = f.py(std::min(f.y1, y + u));
            d.items.push_back(figure_line{{{cx - radius, y0}, {cx + radius, y0}, {cx, y0}, {cx, y1},
                                           {cx - radius, y1}, {cx + radius, y1}},
                                          stroke, 0.4, {}, "errorbar", ""});
        }
        // The search always succeeds, since `codes` was built from these same picks.
        const auto code = std::find(codes.begin(), codes.end(), p.at("code").get<int>()) - codes.begin();
        d.items.push_back(figure_marker{{f.px(x), f.py(y)}, shape_of(code), radius,
                                        residual_fill(p.at("residual_s"), u), stroke, !covered});
    }
    // The box and ticks come after the data, so the frame line stays visible over curves that
    // reach the edge.
    box(d, f);
    axis_ticks(d, f, true, xf, font, l.ticks);
    axis_ticks(d, f, false, tf, font, l.ticks);
    d.items.push_back(figure_text{{f.left + f.width / 2, f.top + f.height + font * 2.8},
                                  "offset (" + xu + ")", font, 'c', false, "axis"});
    // Zero slowness means unreduced time, and the axis is then labelled plain "time". A slowness
    // of 0.125 s/km reads as 8.00 km/s, or 8000 m/s in metres.
    const double vred = slow > 0 ? 1.0 / slow : 0.0;
    char vred_text[48];
    std::snprintf(vred_text, sizeof vred_text, r.metres ? "%.0f m/s" : "%.2f km/s",
                  r.metres ? vred * 1000.0 : vred);
    d.items.push_back(figure_text{{font * 1.2, f.top + f.height / 2},
                                  vred > 0 ? "reduced time t − x/" + std::string(vred_text) + " (" + tu + ")"
                                           : "time (" + tu + ")",
                                  font, 'c', true, "axis"});

    // The legend: the branches drawn, then the codes' markers.
    double lx = f.left, ly = f.top + f.height + font * 4.6;
    const double item_w = l.legend_item;
    // Moves on by the width of the entry just drawn and starts a new row if another of the usual
    // width would pass the plot's right edge. In "column", from 42.25 by 46 a step, two short
    // entries fit before 160.
    auto next = [&](double w) {
        lx += w;
        if (lx + item_w > l.plot_width) {
            lx = f.left;
            ly += font * 1.4;
        }
    };
    for (const shown_branch& b : shown_branches) {
        d.items.push_back(figure_line{{{lx, ly - font * 0.3}, {lx + 12, ly - font * 0.3}},
                                      b.colour, b.width, dash_of(b.kind), "legend", ""});
        d.items.push_back(figure_text{{lx + 14, ly}, b.label, font * 0.9, 'l', false, "legend"});
        // Long labels take one and a half places. "previous " alone has 9 characters, so a
        // previous branch counts as long once its name has more than 3.
        next(item_w * (b.label.size() > 12 ? 1.5 : 1.0));
    }
    // The index k picks the same shape as the marker loop above, because both count through the
    // sorted `codes`.
    for (std::size_t k = 0; k < codes.size(); ++k) {
        d.items.push_back(figure_marker{{lx + 4, ly - font * 0.3}, shape_of(k), radius, "#ffffff",
                                        "#333333", false, "legend"});
        d.items.push_back(figure_text{{lx + 10, ly}, "code " + std::to_string(codes[k]), font * 0.9, 'l', false, "legend"});
        next(item_w);
    }

    // The height follows `ly`, which has grown with the rows of the legend, but never exceeds the
    // layout's.
    if (!l.depth_panel) {
        // The plot alone ends below its legend.
        d.height_pt = std::min(l.height, ly + font * 1.5);
        return d;
    }

    // The velocity-depth panel.
    const json& model = state.at("model");
    // Two points per layer, its top and its bottom, so a jump in velocity at an interface becomes
    // a horizontal step. Layers 1.5 to 1.5 over 2 km and 3 to 4 over 3 km give (1.5, 0), (1.5, 2),
    // (3, 2), (4, 5).
    std::vector<figure_point> vz;
    double top_km = 0.0, vmin = 1e30, vmax = 0.0;
    for (const json& layer : model.at("layers")) {
        const double vt = layer.at("vt_kmps"), vb = layer.at("vb_kmps"), dz = layer.at("dz_km");
        vz.push_back({vt, top_km});
        top_km += dz;
        vz.push_back({vb, top_km});
        vmin = std::min({vmin, vt, vb});
        vmax = std::max({vmax, vt, vb});
    }
    // A model without layers leaves the velocity limits at their starting values, so the panel is
    // left out.
    if (vz.empty()) return d;
    // At least 0.25 km/s on each side, so that a model of one constant velocity still has a range
    // to divide by.
    const double pad = std::max(0.05 * (vmax - vmin), 0.25);
    // Shares the top and height of the time plot, so the two panels line up. Depth 0 is at the top
    // edge.
    const frame g{l.plot_width + l.gap, f.top, l.width - l.plot_width - l.gap - font, f.height,
                  vmin - pad, vmax + pad, 0.0, top_km};
    clipped_lines(d, g, vz, figure_line{{}, "#23344a", 0.9, {}, "model", ""});
    box(d, g);
    // The offset factor serves both axes: 1000 turns km/s into m/s just as it turns km into m.
    axis_ticks(d, g, true, xf, font);
    axis_ticks(d, g, false, xf, font);
    d.items.push_back(figure_text{{g.left + g.width / 2, g.top + g.height + font * 2.8},
                                  "velocity (" + xu + "/s)", font, 'c', false, "axis"});
    d.items.push_back(figure_text{{g.left - font * 4.2, g.top + g.height / 2}, "depth (" + xu + ")",
                                  font, 'c', true, "axis"});
    return d;
}

// ---- SVG ---------------------------------------------------------------------------------

namespace {

std::string fixed(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", v);
    return text;
}

// Gives the corners as "x,y " pairs, the form an SVG points attribute takes; the cairo painter
// reads the same text back, so both outputs share one geometry. The y axis points down, so
// "triangle" has its tip at the smaller y.
std::string marker_points(const figure_marker& m) {
    const double x = m.at.x, y = m.at.y, r = m.radius;
    std::vector<figure_point> p;
    if (m.shape == "square") p = {{x - r * .85, y - r * .85}, {x + r * .85, y - r * .85}, {x + r * .85, y + r * .85}, {x - r * .85, y + r * .85}};
    else if (m.shape == "triangle") p = {{x, y - r * 1.1}, {x + r, y + r * .8}, {x - r, y + r * .8}};
    else if (m.shape == "down") p = {{x, y + r * 1.1}, {x + r, y - r * .8}, {x - r, y - r * .8}};
    else if (m.shape == "diamond") p = {{x, y - r * 1.2}, {x + r, y}, {x, y + r * 1.2}, {x - r, y}};
    else
        for (int k = 0; k < 10; ++k) {
            // Ten corners 36 degrees apart, starting straight up and alternating between 1.2 and
            // 0.5 of the radius, make a five-pointed star. Any shape name not matched above ends
            // up here.
            const double a = -M_PI / 2 + k * M_PI / 5, rr = k % 2 ? r * .5 : r * 1.2;
            p.push_back({x + rr * std::cos(a), y + rr * std::sin(a)});
        }
    std::string text;
    for (const figure_point& q : p) text += fixed(q.x) + "," + fixed(q.y) + " ";
    return text;
}

std::string dash_text(const std::vector<double>& dash) {
    std::string text;
    for (const double v : dash) {
        if (!text.empty()) text += ' ';
        text += fixed(v);
    }
    return text;
}

}  // namespace

std::string figure_svg(const drawing& d) {
    // The viewBox has the same numbers as the size in points, so item coordinates are written
    // without conversion.
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" "
                      "xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"" + fixed(d.width_pt) +
                      "pt\" height=\"" + fixed(d.height_pt) + "pt\" viewBox=\"0 0 " + fixed(d.width_pt) + " " +
                      fixed(d.height_pt) + "\" font-family=\"sans-serif\">\n"
                      "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
    for (const figure_item& item : d.items) {
        if (const auto* line = std::get_if<figure_line>(&item)) {
            std::string points;
            for (const figure_point& p : line->points) points += fixed(p.x) + "," + fixed(p.y) + " ";
            out += "<polyline";
            if (!line->role.empty()) out += " class=\"" + line->role + "\"";
            if (!line->name.empty()) out += " data-branch=\"" + xml_escaped(line->name) + "\"";
            out += " fill=\"none\" stroke=\"" + line->colour + "\" stroke-width=\"" + fixed(line->width) + "\"";
            if (!line->dash.empty()) out += " stroke-dasharray=\"" + dash_text(line->dash) + "\"";
            out += " points=\"" + points + "\"/>\n";
        } else if (const auto* text = std::get_if<figure_text>(&item)) {
            const char* anchor = text->anchor == 'c' ? "middle" : text->anchor == 'r' ? "end" : "start";
            out += "<text class=\"" + text->role + "\" x=\"" + fixed(text->at.x) + "\" y=\"" + fixed(text->at.y) +
                   "\" font-size=\"" + fixed(text->size) + "\" text-anchor=\"" + anchor + "\"";
            // Turned about the text's own anchor point, so the anchor setting still applies along
            // the turned line.
            if (text->vertical) out += " transform=\"rotate(-90 " + fixed(text->at.x) + " " + fixed(text->at.y) + ")\"";
            out += ">" + xml_escaped(text->text) + "</text>\n";
        } else if (const auto* m = std::get_if<figure_marker>(&item)) {
            const std::string paint = " class=\"" + m->role + "\" fill=\"" + m->fill + "\" stroke=\"" + m->stroke +
                                      "\" stroke-width=\"0.5\"" + (m->dashed ? " stroke-dasharray=\"0.8 0.8\"" : "");
            if (m->shape == "circle") {
                out += "<circle cx=\"" + fixed(m->at.x) + "\" cy=\"" + fixed(m->at.y) + "\" r=\"" + fixed(m->radius) + "\"" + paint + "/>\n";
            } else {
                out += "<polygon points=\"" + marker_points(*m) + "\"" + paint + "/>\n";
            }
        } else if (const auto* image = std::get_if<figure_image>(&item)) {
            // The image is embedded as base64, so the SVG needs no second file. With no aspect
            // ratio kept, it is stretched to exactly the frame.
            out += "<image class=\"traces\" x=\"" + fixed(image->x) + "\" y=\"" + fixed(image->y) + "\" width=\"" +
                   fixed(image->width) + "\" height=\"" + fixed(image->height) +
                   "\" preserveAspectRatio=\"none\" xlink:href=\"data:image/png;base64," + base64(image->png) + "\"/>\n";
        }
    }
    return out + "</svg>\n";
}

// ---- PDF ---------------------------------------------------------------------------------

namespace {

// Cairo may deliver the output in several pieces, so each is appended. `closure` is the
// std::string that receives them.
cairo_status_t append_bytes(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

// Only points at the image's bytes, which must outlive the reading; `at` is the position reached
// between calls.
struct png_reading {
    const std::string* bytes;
    std::size_t at = 0;
};

cairo_status_t read_bytes(void* closure, unsigned char* data, unsigned int length) {
    auto* r = static_cast<png_reading*>(closure);
    // Cairo wants exactly `length` bytes or an error. An image cut short therefore yields a
    // surface with an error status, which paint() checks.
    if (r->at + length > r->bytes->size()) return CAIRO_STATUS_READ_ERROR;
    std::copy_n(r->bytes->data() + r->at, length, data);
    r->at += length;
    return CAIRO_STATUS_SUCCESS;
}

// Skips the "#" and reads the rest as hexadecimal; text that does not parse leaves black. A fill
// of "none" must be kept away from here by the caller.
void set_colour(cairo_t* cr, const std::string& hex) {
    unsigned rgb = 0;
    std::sscanf(hex.c_str() + 1, "%x", &rgb);
    cairo_set_source_rgb(cr, (rgb >> 16 & 255) / 255.0, (rgb >> 8 & 255) / 255.0, (rgb & 255) / 255.0);
}


// The drawing painted on `cr`, in points.
void paint(cairo_t* cr, const drawing& d) {
    // Needed for the PNG above all: a new cairo image surface is all zeros, which would be a black
    // ground.
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    for (const figure_item& item : d.items) {
        if (const auto* line = std::get_if<figure_line>(&item)) {
            set_colour(cr, line->colour);
            cairo_set_line_width(cr, line->width);
            // The context keeps its dash from item to item, so it is set for each line; a count of
            // 0 switches it off.
            cairo_set_dash(cr, line->dash.data(), static_cast<int>(line->dash.size()), 0);
            for (std::size_t i = 0; i < line->points.size(); ++i) {
                (i ? cairo_line_to : cairo_move_to)(cr, line->points[i].x, line->points[i].y);
            }
            cairo_stroke(cr);
        } else if (const auto* text = std::get_if<figure_text>(&item)) {
            cairo_set_source_rgb(cr, 0, 0, 0);
            cairo_set_font_size(cr, text->size);
            cairo_text_extents_t e;
            cairo_text_extents(cr, text->text.c_str(), &e);
            // Cairo has no text anchor, so the text is moved back by half or all of its advance
            // width.
            const double shift = text->anchor == 'c' ? e.x_advance / 2 : text->anchor == 'r' ? e.x_advance : 0.0;
            cairo_save(cr);
            // The origin goes to the anchor before the turn, so that the shift below runs along
            // the text's own baseline, upright or not.
            cairo_translate(cr, text->at.x, text->at.y);
            if (text->vertical) cairo_rotate(cr, -M_PI / 2);
            cairo_move_to(cr, -shift, 0);
            cairo_show_text(cr, text->text.c_str());
            cairo_restore(cr);
        } else if (const auto* m = std::get_if<figure_marker>(&item)) {
            const double x = m->at.x, y = m->at.y, r = m->radius;
            if (m->shape == "circle") {
                // Showing text leaves a current point that cairo_restore does not undo; without a
                // new path, the arc would be joined to it by a line.
                cairo_new_path(cr);
                cairo_arc(cr, x, y, r, 0, 2 * M_PI);
            } else {
                figure_marker copy = *m;
                const std::string points = marker_points(copy);
                cairo_new_path(cr);
                double px, py;
                int n = 0, used = 0;
                const char* at = points.c_str();
                // %n gives the characters used, including the blank after the pair, and is not
                // counted in the result. At the end of the text sscanf no longer returns 2 and the
                // loop stops.
                while (std::sscanf(at, "%lf,%lf %n", &px, &py, &used) == 2) {
                    (n++ ? cairo_line_to : cairo_move_to)(cr, px, py);
                    at += used;
                }
                cairo_close_path(cr);
            }
            if (m->fill != "none") {
                set_colour(cr, m->fill);
                // Keeps the path, which the stroke below needs for the outline.
                cairo_fill_preserve(cr);
            }
            set_colour(cr, m->stroke);
            cairo_set_line_width(cr, 0.5);
            const double dash[] = {0.8, 0.8};
            cairo_set_dash(cr, dash, m->dashed ? 2 : 0, 0);
            cairo_stroke(cr);
        } else if (const auto* image = std::get_if<figure_image>(&item)) {
            png_reading reading{&image->png};
            cairo_surface_t* picture = cairo_image_surface_create_from_png_stream(read_bytes, &reading);
            // An image that cannot be read is left out and the rest of the figure is still
            // painted. The surface is destroyed in either case, as cairo returns an object even on
            // failure.
            if (cairo_surface_status(picture) == CAIRO_STATUS_SUCCESS) {
                cairo_save(cr);
                cairo_translate(cr, image->x, image->y);
                // Scales from the PNG's pixels to the frame's points, after the translation, so
                // that the position itself is not scaled. An image 471 pixels wide in a frame of
                // 117.75 points is scaled by 0.25.
                cairo_scale(cr, image->width / cairo_image_surface_get_width(picture),
                            image->height / cairo_image_surface_get_height(picture));
                cairo_set_source_surface(cr, picture, 0, 0);
                cairo_paint(cr);
                cairo_restore(cr);
            }
            cairo_surface_destroy(picture);
        }
    }
}

}  // namespace

std::string figure_pdf(const drawing& d) {
    std::string out;
    cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(append_bytes, &out, d.width_pt, d.height_pt);
    cairo_t* cr = cairo_create(surface);
    paint(cr, d);
    cairo_destroy(cr);
    // Finishing writes the rest of the PDF into `out`, so it must come before the status is read
    // and before `out` is returned. The status has to be taken while the surface still exists.
    cairo_surface_finish(surface);
    const cairo_status_t status = cairo_surface_status(surface);
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) {
        throw raykite_error(std::string("the PDF figure: ") + cairo_status_to_string(status));
    }
    return out;
}

std::string figure_png(const drawing& d, double pixels_per_pt) {
    // Rounded to whole pixels: 252 points at 2 pixels a point make 504.
    const int w = static_cast<int>(std::lround(d.width_pt * pixels_per_pt));
    const int h = static_cast<int>(std::lround(d.height_pt * pixels_per_pt));
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    cairo_t* cr = cairo_create(surface);
    // Lets paint() go on working in points, as it does for the PDF.
    cairo_scale(cr, pixels_per_pt, pixels_per_pt);
    paint(cr, d);
    cairo_destroy(cr);
    std::string out;
    cairo_status_t status = cairo_surface_status(surface);
    // Encodes only if the drawing surface is in order; otherwise its first error is kept and
    // reported below.
    if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_write_to_png_stream(surface, append_bytes, &out);
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) {
        throw raykite_error(std::string("the PNG figure: ") + cairo_status_to_string(status));
    }
    return out;
}

}  // namespace raykite::web
