// The page's T-X plot downloads, drawn as the figure for print is: the PNG shows its title
// and legend, and its curves at the rows their times give on the plot's own frame; the
// previous model's curves only when asked for, paler and named in the legend.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "tests/web/support/rgb_png.h"
#include "web/figure.h"

namespace raykite::testing {
namespace {

using nlohmann::json;

json branch(const std::string& name, const std::string& kind, const std::string& colour,
            double (*t_of_x)(double)) {
    json b = {{"name", name}, {"kind", kind}, {"colour", colour}, {"layer", 1}};
    for (int i = 0; i <= 100; ++i) {
        b["x_km"].push_back(i * 0.1);
        b["t_s"].push_back(t_of_x(i * 0.1));
    }
    return b;
}

// A layer of 5 km/s over a reflector at 1 km: the direct wave x/5 and the reflection
// sqrt(x^2 + 4)/5; the model before the last edit had 4 km/s.
json example_view() {
    json view;
    view["state"] = {{"project_dir", "/data/crust"},
                     {"panel", nullptr},
                     {"sequence", 7},
                     {"model", {{"nl", 1}, {"layers", {{{"vt_kmps", 5.0}, {"vb_kmps", 5.0}, {"dz_km", 1.0}}}}}}};
    view["branches"] = {branch("direct", "direct", "#1f77b4", [](double x) { return x / 5.0; }),
                        branch("refl-1", "reflected", "#d62728",
                               [](double x) { return std::sqrt(x * x + 4.0) / 5.0; })};
    json residuals = json::array();
    const double picks[][4] = {{2.0, 0.41, 0.02, 1}, {6.0, 1.2, 0.03, 1}, {8.0, 1.72, 0.05, 2}, {12.0, 2.4, 0.05, 1}};
    for (const auto& p : picks) {
        residuals.push_back({{"x_km", p[0]}, {"t_s", p[1]}, {"unc_s", p[2]}, {"code", int(p[3])},
                             {"branch", p[3] == 1 ? "direct" : "refl-1"}, {"residual_s", 0.01}});
    }
    view["misfit"] = {{"rms_s", 0.0123}, {"matched", 4}, {"residuals", residuals}};
    return view;
}

web::figure_request plot_request(bool with_previous) {
    web::figure_request r;
    r.xmin_km = 0.0;
    r.xmax_km = 10.0;
    r.tmin_s = 0.0;
    r.tmax_s = 2.0;
    r.size = "plot";
    if (with_previous) r.previous = {branch("direct", "direct", "#1f77b4", [](double x) { return x / 4.0; })};
    return r;
}

bool dark(const unsigned char* p) { return p[0] < 110 && p[1] < 110 && p[2] < 110; }
bool white(const unsigned char* p) { return p[0] > 245 && p[1] > 245 && p[2] > 245; }

// The frame of the plot, found in the picture: the rows and columns that are dark along
// most of their length.
struct pixel_frame {
    int left = -1, right = -1, top = -1, bottom = -1;
};

pixel_frame frame_of(const rgb_png& png) {
    pixel_frame f;
    for (int row = 0; row < png.height; ++row) {
        int n = 0;
        for (int col = 0; col < png.width; ++col) n += dark(png.at(col, row));
        if (n > png.width / 2) {
            if (f.top < 0) f.top = row;
            f.bottom = row;
        }
    }
    for (int col = 0; col < png.width; ++col) {
        int n = 0;
        for (int row = 0; row < png.height; ++row) n += dark(png.at(col, row));
        if (n > png.height / 3) {
            if (f.left < 0) f.left = col;
            f.right = col;
        }
    }
    return f;
}

// The middle row of the pixels in `col` (between the frame's edges) that `wanted` takes;
// -1 when there is none.
template <typename Colour>
double middle_row(const rgb_png& png, const pixel_frame& f, int col, Colour wanted, int from_row = 0) {
    double sum = 0.0;
    int n = 0;
    for (int row = std::max(f.top + 2, from_row); row < f.bottom - 1; ++row) {
        if (wanted(png.at(col, row))) {
            sum += row;
            ++n;
        }
    }
    return n ? sum / n : -1.0;
}

TEST(PlotDownloads, PngShowsTitleLegendAndCurvesAtTheRowsOfTheirTimes) {
    for (const bool with_previous : {false, true}) {
        SCOPED_TRACE(with_previous ? "with the previous curves" : "without them");
        const web::drawing d = web::figure_drawing(example_view(), plot_request(with_previous));
        const rgb_png png = decode_rgb(web::figure_png(d, 2.0));
        ASSERT_GT(png.width, 0) << "no PNG";
        EXPECT_EQ(png.width, std::lround(d.width_pt * 2.0));
        const pixel_frame f = frame_of(png);
        ASSERT_GT(f.top, 10) << "no frame found";
        ASSERT_GT(f.bottom - f.top, 200);
        ASSERT_GT(f.right - f.left, 400);

        // Something is written above the frame (the title) and below it (ticks, axis name
        // and legend), and the legend reaches below the axis name.
        auto inked = [&](int row0, int row1) {
            int n = 0;
            for (int row = row0; row < row1; ++row)
                for (int col = 0; col < png.width; ++col) n += !white(png.at(col, row));
            return n;
        };
        EXPECT_GT(inked(0, f.top - 2), 200) << "no title";
        EXPECT_GT(inked(f.bottom + 60, png.height), 200) << "no legend";

        const auto row_of = [&](double t_s) { return f.top + t_s / 2.0 * (f.bottom - f.top); };
        const auto col_of = [&](double x_km) { return int(std::lround(f.left + x_km / 10.0 * (f.right - f.left))); };
        const auto blue = [](const unsigned char* p) { return p[2] > 140 && p[0] < 100 && p[1] < 160; };
        const auto red = [](const unsigned char* p) { return p[0] > 170 && p[1] < 90 && p[2] < 90; };
        const auto pale_blue = [](const unsigned char* p) {
            return p[0] > 120 && p[0] < 200 && p[1] > 170 && p[1] < 225 && p[2] > 205 && p[2] < 240;
        };
        // Offsets clear of the picks' markers.
        for (const double x : {1.0, 3.5, 4.5, 7.0, 9.5}) {
            SCOPED_TRACE("x = " + std::to_string(x) + " km");
            EXPECT_NEAR(middle_row(png, f, col_of(x), blue), row_of(x / 5.0), 2.0);
            // The reflection is dashed: the nearest column with a dash.
            double red_row = -1.0, red_x = x;
            for (int k = 0; k <= 8 && red_row < 0; ++k) {
                for (const int c : {col_of(x) + k, col_of(x) - k}) {
                    if (red_row >= 0) break;
                    red_row = middle_row(png, f, c, red);
                    red_x = double(c - f.left) / (f.right - f.left) * 10.0;
                }
            }
            EXPECT_NEAR(red_row, row_of(std::sqrt(red_x * red_x + 4.0) / 5.0), 2.0);
            // The pale edges of the current direct wave's line aside, below it.
            const int below = int(row_of(x / 5.0)) + 8;
            if (with_previous && x / 4.0 < 2.0) {
                EXPECT_NEAR(middle_row(png, f, col_of(x), pale_blue, below), row_of(x / 4.0), 2.0);
            } else if (!with_previous) {
                EXPECT_EQ(middle_row(png, f, col_of(x), pale_blue, below), -1.0) << "a previous curve drawn";
            }
        }
    }
}

TEST(PlotDownloads, SvgLabelsEveryTickAndHasALegendAndAnErrorBarPerPickShown) {
    const std::string svg = web::figure_svg(web::figure_drawing(example_view(), plot_request(true)));
    auto all = [&](const std::string& pattern) {
        std::vector<std::smatch> found;
        const std::regex re(pattern);
        for (auto it = std::sregex_iterator(svg.begin(), svg.end(), re); it != std::sregex_iterator(); ++it)
            found.push_back(*it);
        return found;
    };
    // The offset ticks are at 0, 2, ... 10 km and the time ticks at 0, 0.5, ... 2 s.
    std::vector<std::string> labels;
    for (const auto& m : all("<text class=\"tick\"[^>]*>([^<]*)</text>")) labels.push_back(m[1]);
    const std::vector<std::string> expected = {"0", "2", "4", "6", "8", "10", "0.0", "0.5", "1.0", "1.5", "2.0"};
    EXPECT_EQ(labels, expected);
    EXPECT_EQ(all("<polyline class=\"tick\"").size(), expected.size()) << "a tick without its label";
    // Three picks in the plot's ranges (the one at 12 km is outside), each with its bar.
    EXPECT_EQ(all("<polyline class=\"errorbar\"").size(), 3u);
    EXPECT_EQ(all("class=\"pick\"").size(), 3u);
    std::vector<std::string> legend;
    for (const auto& m : all("<text class=\"legend\"[^>]*>([^<]*)</text>")) legend.push_back(m[1]);
    EXPECT_EQ(legend, (std::vector<std::string>{"previous direct", "direct", "refl-1", "code 1", "code 2"}));
    const auto title = all("<text class=\"title\"[^>]*>([^<]*)</text>");
    ASSERT_EQ(title.size(), 1u);
    EXPECT_EQ(title[0][1], "crust · 1 layers, state 7 · RMS 12.30 ms of 4 picks");
    EXPECT_EQ(all("class=\"previous\" data-branch=\"direct\"").size(), 1u);
    EXPECT_EQ(all("velocity \\(").size(), 0u) << "the plot carries the velocity-depth panel";
}

TEST(PlotDownloads, SizesThatAreNoneAreRefused) {
    web::figure_request r = plot_request(false);
    r.size = "poster";
    EXPECT_THROW(web::figure_drawing(example_view(), r), std::exception);
}

}  // namespace
}  // namespace raykite::testing
