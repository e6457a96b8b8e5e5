// The page in a real browser: headless Chromium, driven by Playwright, on raykite-web
// serving a copy of the example project with raykite running in it. The session itself is
// tests/web/browser/page_session.js; this test sets up the project, starts raykite-web,
// runs the session and checks its screenshot shows the plot. It skips, saying what is
// missing, without node, chromium or the page's npm packages (tools/setup.sh installs them).
// RAYKITE_WEB_SCREENSHOT names a file to keep the screenshot in (the README's picture).
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <sstream>
#include <optional>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "state/live_state.h"
#include "panel/trace_panel_format.h"
#include "tests/common/programs.h"
#include "tests/common/test_files.h"
#include "tests/web/support/rgb_png.h"
#include "tests/web/support/running_web.h"
#include "web/trace_image.h"

namespace raykite::testing {
namespace {

namespace fs = std::filesystem;

std::string on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        const std::size_t end = std::min(dirs.find(':', start), dirs.size());
        const std::string candidate = dirs.substr(start, end - start) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return "";
}

// The share of pixels that differ clearly from the page's near-white background.
double drawn_share(const std::string& png_file) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, png_file.c_str())) return 0.0;
    image.format = PNG_FORMAT_RGB;
    std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return 0.0;
    std::size_t drawn = 0;
    for (std::size_t i = 0; i + 2 < pixels.size(); i += 3) {
        if (pixels[i] < 200 || pixels[i + 1] < 200 || pixels[i + 2] < 200) ++drawn;
    }
    return static_cast<double>(drawn) / (pixels.size() / 3);
}

// A green pixel of raykite's picture (PGPLOT's colour 3, its picks).
bool green(const rgb_png& picture, int x, int y) {
    if (x < 0 || y < 0 || x >= picture.width || y >= picture.height) return false;
    const unsigned char* p = picture.at(x, y);
    return p[1] > 200 && p[0] < 80 && p[2] < 80;
}

// The centres of the dots of raykite's pick markers (PGPLOT's symbol 9, a circle with a
// dot, in colour 3, green): the small green patches, at most 3 by 3 pixels, apart from
// every other green pixel; the circles are one-pixel lines joined into larger patches.
std::vector<std::pair<double, double>> marker_dots(const rgb_png& picture) {
    std::vector<std::pair<double, double>> dots;
    std::vector<char> seen(static_cast<std::size_t>(picture.width) * picture.height, 0);
    for (int y0 = 0; y0 < picture.height; ++y0) {
        for (int x0 = 0; x0 < picture.width; ++x0) {
            if (seen[static_cast<std::size_t>(y0) * picture.width + x0] || !green(picture, x0, y0)) continue;
            std::vector<std::pair<int, int>> patch{{x0, y0}}, open{{x0, y0}};
            seen[static_cast<std::size_t>(y0) * picture.width + x0] = 1;
            while (!open.empty()) {
                const auto [x, y] = open.back();
                open.pop_back();
                for (int dy = -1; dy <= 1; ++dy) {
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int nx = x + dx, ny = y + dy;
                        if (!green(picture, nx, ny) || seen[static_cast<std::size_t>(ny) * picture.width + nx]) continue;
                        seen[static_cast<std::size_t>(ny) * picture.width + nx] = 1;
                        patch.emplace_back(nx, ny);
                        open.emplace_back(nx, ny);
                    }
                }
            }
            int xmin = x0, xmax = x0, ymin = y0, ymax = y0;
            double sx = 0.0, sy = 0.0;
            for (const auto& [x, y] : patch) {
                xmin = std::min(xmin, x), xmax = std::max(xmax, x);
                ymin = std::min(ymin, y), ymax = std::max(ymax, y);
                sx += x, sy += y;
            }
            if (xmax - xmin <= 2 && ymax - ymin <= 2) dots.emplace_back(sx / patch.size(), sy / patch.size());
        }
    }
    return dots;
}

// The dot nearest a point, and how far off it is (pixels); infinity without dots.
double nearest_dot_px(const std::vector<std::pair<double, double>>& dots, double x, double y) {
    double nearest = std::numeric_limits<double>::infinity();
    for (const auto& [dx, dy] : dots) nearest = std::min(nearest, std::hypot(dx - x, dy - y));
    return nearest;
}

// The green pixels around a point as rows of '#' and '.', for a failure's message.
std::string green_rows(const rgb_png& picture, double cx, double cy, int half) {
    std::string rows;
    const int x0 = static_cast<int>(std::lround(cx)), y0 = static_cast<int>(std::lround(cy));
    for (int y = y0 - half; y <= y0 + half; ++y) {
        rows += '\n';
        for (int x = x0 - half; x <= x0 + half; ++x) rows += green(picture, x, y) ? '#' : '.';
    }
    return rows;
}

class PageInBrowser : public ::testing::Test {
  protected:
    void SetUp() override {
        node = on_path("node");
        const std::string modules = std::string(RAYKITE_SOURCE_DIR) + "/web/node_modules";
        if (node.empty()) GTEST_SKIP() << "node is not on PATH; tools/setup.sh installs nodejs";
        if (on_path("chromium").empty() && on_path("chromium-browser").empty()) {
            GTEST_SKIP() << "chromium is not on PATH; tools/setup.sh installs it";
        }
        if (!fs::exists(modules + "/playwright-core") || !fs::exists(modules + "/uplot")) {
            GTEST_SKIP() << modules
                         << " lacks playwright-core or uplot; tools/setup.sh runs npm ci in web/";
        }
    }

    // raykite-web in a copy of the example project that `prepare` may change first.
    void start(const std::function<void(const std::string&)>& prepare = {},
               const environment& extra = {}) {
        web = std::make_unique<running_web>(prepare, extra);
        ASSERT_TRUE(web->ok()) << web->problem();
    }

    // The session runs with the project's environment, so that it can start raykite-ctl.
    program_result session(const std::string& script, std::vector<std::string> args) {
        args.insert(args.begin(), {std::string(RAYKITE_SOURCE_DIR) + "/tests/web/browser/" + script,
                                   web->address});
        return run_program(node, args, web->env);
    }

    // raykite-web ends the raykite it started when it is stopped.
    void expect_clean_stop() {
        std::string why;
        EXPECT_TRUE(web->stop(why)) << why;
    }

    std::string node;
    std::unique_ptr<running_web> web;
};

TEST_F(PageInBrowser, BranchesLayerClickVelocityEditMisfitLogAndRefusal) {
    start();
    if (HasFatalFailure()) return;
    const std::string screenshot = web->scratch.file("page.png");
    const program_result r = session("page_session.js", {screenshot});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "ok\n") << r.err;

    const double share = drawn_share(screenshot);
    EXPECT_GT(share, 0.10) << "the screenshot is nearly blank";
    if (const char* keep = std::getenv("RAYKITE_WEB_SCREENSHOT"); keep && share > 0.10) {
        fs::copy_file(screenshot, keep, fs::copy_options::overwrite_existing);
    }
    expect_clean_stop();
}

TEST_F(PageInBrowser, PreviousCurvesUndoRedoAndDownloads) {
    start();
    if (HasFatalFailure()) return;
    const program_result r = session("ghosts_and_exports_session.js", {});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "ok\n") << r.err;
    expect_clean_stop();
}

TEST_F(PageInBrowser, FitReportRefusedAndAcceptedAndCurvesDownload) {
    start();
    if (HasFatalFailure()) return;
    const program_result r = session("fit_session.js", {});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "ok\n") << r.err;
    expect_clean_stop();
}

TEST_F(PageInBrowser, SeriesOfEditsUndoneAndRedoneExactlyAndAnEditFromCtlInTheHistory) {
    start();
    if (HasFatalFailure()) return;
    const program_result r =
        session("undo_series_session.js", {web->project, built_program("tools/raykite-ctl")});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "ok\n") << r.err;
    expect_clean_stop();
}

// A new project in `dir` through raykite-ctl init with these layers and settings.
void init_project(const std::string& dir, const std::vector<std::string>& layers,
                  const std::vector<std::string>& settings) {
    std::vector<std::string> args{"init", "--force", dir};
    for (const std::string& l : layers) args.insert(args.end(), {"--layer", l});
    for (const std::string& s : settings) args.insert(args.end(), {"--set", s});
    const program_result r = run_program(built_program("tools/raykite-ctl"), args,
                                         {{"RAYKITE_INVISIBLE", dir + "/.raykite"}});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // raykite-web's set-up makes the exchange files again.
    fs::remove_all(dir + "/.raykite");
}

// The Fit panel's constraints are raykite-ctl fit's: the same refusal line for an entry it
// cannot read, and the same fit (without and with a bound that holds the top velocity short
// of the free fit's end).
TEST_F(PageInBrowser, FitConstraintsAsRaykiteCtlRefusalBesideTheFieldAndChi2MapAtTheFit) {
    // The example's model and picks with layer 2 started 12 % slow and 20 % thin.
    start([&](const std::string& project) {
        const std::string picks = testing_support::read_text(project + "/picks.txt");
        init_project(project, {"1800,2200,500", "2300,3200,800", "4000,4500,1500", "5500,6000,3000"},
                     {"pre_digitized_xt_pairs=yes", "data_traces=no", "reducing_vel_mps=5000",
                      "plot_min_x_m=0", "plot_max_x_m=12500", "plot_min_t_s=-0.2",
                      "plot_max_t_s=2", "layer=2"});
        testing_support::write_text(project + "/picks.txt", picks);
    });
    if (HasFatalFailure()) return;
    const std::string layer = "2", bad = "bound=2.vt:fast:";
    const std::string out = web->scratch.file("constraints.json");
    const program_result r = session("fit_constraints_session.js", {layer, bad, out});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    ASSERT_EQ(r.out, "ok\n") << r.err;
    const nlohmann::json page = nlohmann::json::parse(testing_support::read_text(out));

    const std::string ctl = built_program("tools/raykite-ctl");
    const program_result refused =
        run_program(ctl, {"fit", "--layers", layer, "--constraint", bad, "--dry-run"}, web->env);
    EXPECT_NE(refused.status, 0);
    const std::string line = page["refusal"].get<std::string>();
    EXPECT_FALSE(line.empty());
    EXPECT_NE(refused.err.find(line), std::string::npos) << refused.err << " / " << line;

    struct fit_case {
        std::string name;
        std::vector<std::string> constraint;
    };
    const std::string constraint = page["constraint"].get<std::string>();
    for (const fit_case& c : std::vector<fit_case>{{"free", {}}, {"bound", {"--constraint", constraint}}}) {
        std::vector<std::string> args{"fit", "--layers", layer, "--dry-run", "--json"};
        args.insert(args.end(), c.constraint.begin(), c.constraint.end());
        const program_result fit = run_program(ctl, args, web->env);
        ASSERT_EQ(fit.status, 0) << c.name << ": " << fit.err;
        const nlohmann::json by_ctl = nlohmann::json::parse(fit.out)["fit"];
        const nlohmann::json& by_page = page[c.name]["report"];
        ASSERT_EQ(by_page["parameters"].size(), by_ctl["parameters"].size()) << c.name;
        for (std::size_t i = 0; i < by_ctl["parameters"].size(); ++i) {
            EXPECT_EQ(by_page["parameters"][i]["end"], by_ctl["parameters"][i]["end"]) << c.name << " " << i;
            EXPECT_EQ(by_page["parameters"][i]["at_bound"], by_ctl["parameters"][i]["at_bound"]) << c.name << " " << i;
        }
        EXPECT_EQ(by_page["after"], by_ctl["after"]) << c.name;
    }
    // The bound changed the fit: the bounded top velocity is short of the free one.
    const auto vt_end = [&](const std::string& name) {
        for (const nlohmann::json& p : page[name]["report"]["parameters"])
            if (std::to_string(p["layer"].get<int>()) == layer && p["param"] == "vt") return p["end"].get<double>();
        return std::nan("");
    };
    EXPECT_GT(std::abs(vt_end("free") - vt_end("bound")), 0.01);
    expect_clean_stop();
}

// For every trace of a panel: its offset and the top edges of its first samples whose size
// reaches `low` and `high` times its largest (a trace that never does is left out).
nlohmann::json first_breaks(const web::trace_panel_data& panel, double low, double high) {
    nlohmann::json list = nlohmann::json::array();
    for (int k = 0; k < panel.ntr; ++k) {
        const float* a = &panel.amp[static_cast<std::size_t>(k) * panel.ns];
        double largest = 0.0;
        for (int i = 0; i < panel.ns; ++i) largest = std::max(largest, std::fabs(double(a[i])));
        int early = -1, late = -1;
        for (int i = 0; i < panel.ns && late < 0; ++i) {
            if (early < 0 && std::fabs(a[i]) >= low * largest) early = i;
            if (std::fabs(a[i]) >= high * largest) late = i;
        }
        if (largest == 0.0 || late < 0) continue;
        const auto edge = [&](int i) { return panel.first_time_s + (i - 0.5) * panel.dt_s; };
        list.push_back({{"x_km", panel.first_offset_km + k * panel.trace_spacing_km},
                        {"early_s", edge(early)},
                        {"late_s", edge(late)}});
    }
    return list;
}

// The session's threshold: gain "max" and clip 0.3 show a sample of 0.15 of its trace's
// largest half-way to black or white; the gray of the plot's grid moves that by a few per cent.
constexpr double strong_low = 0.15 * 0.9, strong_high = 0.15 * 1.1;

// One spike per trace, each at its own time (its first sample's top edge expected), over a model whose only branch, the direct
// wave at the reduction velocity, lies at reduced time 0 above the window.
TEST_F(PageInBrowser, TracesOfSpikesStandAtTheirTimesInRaykitesWindowZoomedAndPanned) {
    constexpr int ntr = 60, ns = 400, dt_us = 5000;
    std::vector<int> spike(ntr);
    start([&](const std::string& project) {
        init_project(project, {"5000,5000,200000"},
                     {"data_traces=yes", "pre_digitized_xt_pairs=no", "clip=0.3",
                      "min_x_m=500", "data_x_inc_m=200", "min_t_s=0",
                      "reducing_vel_mps=5000", "plot_min_x_m=0", "plot_max_x_m=13000",
                      "plot_min_t_s=0.05", "plot_max_t_s=1.95", "layer=1"});
        std::string bytes;
        for (int k = 0; k < ntr; ++k) {
            // Early and late spikes alternate so that a picture upside down cannot match.
            spike[k] = 30 + (k * 37) % 330;
            std::vector<float> samples(ns, 0.0f);
            // Three samples long: a picture row may stand for more than one sample.
            for (int i = 0; i < 3; ++i) samples[spike[k] + i] = k % 2 ? 1.0f : -1.0f;
            append_amplitude_record(samples, bytes);
        }
        testing_support::write_text(project + "/traces.bin", bytes);
        testing_support::write_text(project + "/parmmod", panel_size_text(ntr, ns, dt_us));
    });
    if (HasFatalFailure()) return;
    // The expected times come from the spikes as written, not from the panel reader.
    nlohmann::json expected = nlohmann::json::array();
    for (int k = 0; k < ntr; ++k) {
        const double edge = (spike[k] - 0.5) * dt_us * 1e-6;
        expected.push_back({{"x_km", 0.5 + 0.2 * k}, {"early_s", edge}, {"late_s", edge}});
    }
    const std::string file = web->scratch.file("expected.json");
    testing_support::write_text(file, expected.dump());
    const program_result r = session("traces_session.js", {file, ""});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "ok\n") << r.err;
    expect_clean_stop();
}

// The Hikurangi gather's first breaks, located from the panel raykite shows.
TEST_F(PageInBrowser, HikurangiFirstBreaksStandAtTheirTimesInRaykitesWindowZoomedAndPanned) {
    const std::string gather = testing_support::shared_data() / "hikurangi_obs_gather.segy";
    if (!fs::exists(gather)) GTEST_SKIP() << gather << " is not there (the shared data folder)";
    start([&](const std::string& project) {
        init_project(project, {"1500,1500,1200", "1700,2200,800", "2500,3500,1500"},
                     {"data_traces=yes", "pre_digitized_xt_pairs=no", "clip=15",
                      "source_depth_m=0", "receiver_depth_m=1200", "reducing_vel_mps=6000",
                      "plot_min_x_m=0", "plot_max_x_m=5000", "plot_min_t_s=0",
                      "plot_max_t_s=3", "layer=1"});
        const program_result r = run_program(
            built_program("tools/raykite-segy"),
            {"--output-dir", project, "--config", project + "/raykite.config", "--min-offset-m",
             "200", "--max-time-s", "6", gather});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
    });
    if (HasFatalFailure()) return;
    std::optional<live_state> state;
    for (int i = 0; i < 300 && !state; ++i) {
        state = read_live_state(web->project + "/.raykite");
        if (!state) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(state && state->panel) << "raykite's live state names no trace panel";
    const live_panel& p = *state->panel;
    const web::trace_panel_data panel = web::load_panel(p.file, p.ntr, p.ns, p.dt_s, p.first_offset_km,
                                              p.trace_spacing_km, p.first_time_s);
    const nlohmann::json expected = first_breaks(panel, strong_low, strong_high);
    ASSERT_GT(expected.size(), 50u);
    // The nearest trace of the grid, at 216 m: the direct water wave at about 0.825 s.
    EXPECT_NEAR(expected[0]["x_km"].get<double>(), 0.216, 0.01);
    EXPECT_NEAR(expected[0]["late_s"].get<double>(), 0.825, 0.03);
    const std::string file = web->scratch.file("expected.json");
    testing_support::write_text(file, expected.dump());
    const char* keep = std::getenv("RAYKITE_TRACES_SCREENSHOT");
    const program_result r = session("traces_session.js", {file, keep ? keep : ""});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "ok\n") << r.err;
    expect_clean_stop();
}

// The crustal shot's phases, chosen from the model of the data's README: code 1 the first
// arrivals of the crust's turning and head waves, 2 the mid-crust reflection (the 6.11 to
// 6.52 km/s step at 22.15 km, the base of layer 4), 3 PmP (the base of layer 5 at 35.55 km),
// 5 Pn (the head wave along layer 6).
const std::vector<std::pair<std::string, std::string>> crustal_phases = {
    {"1", "turn-1,turn-2,turn-3,turn-5,head-2,head-3,head-4,head-5"},
    {"2", "refl-4"},
    {"3", "refl-5"},
    {"5", "head-6"}};

TEST_F(PageInBrowser, PhaseMapSetInThePageMatchesTheToolsMisfitAndFitOnTheCrustalPicks) {
    const std::string picks = testing_support::shared_data() / "crustal_shot_picks.txt";
    if (!fs::exists(picks)) GTEST_SKIP() << picks << " is not there (the shared data folder)";
    start([&](const std::string& project) {
        init_project(project,
                     {"4360,4390,90", "5570,6000,3330", "6150,6160,9720", "6160,6110,9010",
                      "6520,6620,13400", "7910,7910,10590"},
                     {"pre_digitized_xt_pairs=yes", "data_traces=no", "reducing_vel_mps=8000",
                      "plot_min_x_m=0", "plot_max_x_m=240000", "plot_min_t_s=-0.5",
                      "plot_max_t_s=10.5", "layer=5"});
        fs::remove(project + "/picks.txt");
        fs::create_symlink(picks, project + "/picks.txt");
    });
    if (HasFatalFailure()) return;
    // The tool's misfit for the same map, run outside the project (no phase-map file there).
    std::vector<std::string> args{web->project + "/raykite.out", "--picks", picks, "--json"};
    nlohmann::json map = nlohmann::json::object();
    for (const auto& [code, choice] : crustal_phases) {
        args.insert(args.end(), {"--phase", code + "=" + choice});
        map[code] = choice;
    }
    const program_result tool =
        run_program(built_program("tools/raykite-curves"), args, {}, "", web->scratch.path());
    ASSERT_EQ(tool.status, 0) << tool.err;
    const std::string expected = web->scratch.file("expected.json");
    const std::string map_file = web->scratch.file("map.json");
    const std::string fit_file = web->scratch.file("fit.json");
    testing_support::write_text(expected, tool.out);
    testing_support::write_text(map_file, map.dump());
    const char* keep = std::getenv("RAYKITE_WEB_SCREENSHOTS");
    const std::string shots = keep ? keep : web->scratch.path();
    const program_result r =
        session("phase_map_session.js", {map_file, expected, fit_file, shots + "/page-1280.png",
                                          shots + "/page-1920.png", shots + "/figure.pdf"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    ASSERT_EQ(r.out, "ok\n") << r.err;

    // The PDF figure, rendered by poppler: a page of 180 mm by 120 mm at 100 dpi, drawn on.
    if (!on_path("pdftoppm").empty()) {
        const program_result png = run_program(
            on_path("pdftoppm"), {"-png", "-r", "100", "-singlefile", shots + "/figure.pdf",
                                  shots + "/figure"});
        ASSERT_EQ(png.status, 0) << png.err;
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        ASSERT_TRUE(png_image_begin_read_from_file(&image, (shots + "/figure.png").c_str()));
        EXPECT_NEAR(image.width, 510.0 / 72.0 * 100.0, 2.0);
        EXPECT_NEAR(image.height, 340.0 / 72.0 * 100.0, 2.0);
        png_image_free(&image);
        EXPECT_GT(drawn_share(shots + "/figure.png"), 0.02);
    }

    // The map the page set is the project's: raykite-ctl shows it, and raykite-curves run in
    // the project's folder takes it without --phase.
    const program_result shown =
        run_program(built_program("tools/raykite-ctl"), {"phase-map", "show"}, web->env);
    ASSERT_EQ(shown.status, 0) << shown.err;
    for (const auto& [code, choice] : crustal_phases) {
        EXPECT_NE(shown.out.find(code + " = " + choice + "\n"), std::string::npos) << shown.out;
    }
    const program_result in_project = run_program(
        built_program("tools/raykite-curves"), {"raykite.out", "--picks", picks, "--json"}, {},
        "", web->project);
    EXPECT_EQ(in_project.out, tool.out);
    const program_result show =
        run_program(built_program("tools/raykite-ctl"), {"show", "--json"}, web->env);
    ASSERT_EQ(show.status, 0) << show.err;
    const nlohmann::json by_tool = nlohmann::json::parse(tool.out);
    EXPECT_EQ(nlohmann::json::parse(show.out)["misfit"]["branches"], by_tool["branches"]);

    // The page's fit is raykite-ctl fit's with the same map (the current layer, every
    // parameter).
    const program_result ctl_fit = run_program(built_program("tools/raykite-ctl"),
                                               {"fit", "--dry-run", "--json"}, web->env);
    ASSERT_EQ(ctl_fit.status, 0) << ctl_fit.err;
    const nlohmann::json page_fit =
        nlohmann::json::parse(testing_support::read_text(fit_file))["report"];
    const nlohmann::json cli_fit = nlohmann::json::parse(ctl_fit.out)["fit"];
    ASSERT_EQ(page_fit["parameters"].size(), cli_fit["parameters"].size());
    for (std::size_t i = 0; i < cli_fit["parameters"].size(); ++i) {
        EXPECT_EQ(page_fit["parameters"][i]["end"], cli_fit["parameters"][i]["end"]) << i;
    }
    EXPECT_EQ(page_fit["after"], cli_fit["after"]);
    EXPECT_EQ(page_fit["before"]["branches"], by_tool["branches"]);
    expect_clean_stop();
}

// The first 3 m at 180 m/s over a fast refractor, as the hand picks of the hammer line show.
TEST_F(PageInBrowser, ShallowLineIsShownInMetresAndMilliseconds) {
    const fs::path folder = testing_support::shared_data() / "shallow_seg2";
    if (!fs::exists(folder / "picks_sp1_2_3_15.dat")) {
        GTEST_SKIP() << folder << " is not there (the shared data folder)";
    }
    // Shot point 1's picks as offset km, time s, half the plausible interval, code 1.
    std::map<int, double> receiver_x_m;
    std::istringstream receivers(testing_support::read_text(folder / "receivers.geo"));
    for (int number; receivers >> number;) {
        double x, y, z;
        receivers >> x >> y >> z;
        receiver_x_m[number] = x;
    }
    std::istringstream picks(testing_support::read_text(folder / "picks_sp1_2_3_15.dat"));
    std::ostringstream picks_text;
    int count = 0;
    for (int shot, receiver; picks >> shot >> receiver;) {
        double t, early, late;
        picks >> t >> early >> late;
        if (shot != 1 || !receiver_x_m.contains(receiver)) continue;
        picks_text << receiver_x_m[receiver] / 1000.0 << ' ' << t << ' ' << (late - early) / 2
                   << " 1\n";
        ++count;
    }
    ASSERT_GT(count, 50);
    start([&](const std::string& project) {
        init_project(project, {"180,180,1.7", "6000,6000,50"},
                     {"pre_digitized_xt_pairs=yes", "data_traces=no", "reducing_vel_mps=6000",
                      "plot_min_x_m=0", "plot_max_x_m=60", "plot_min_t_s=0",
                      "plot_max_t_s=0.04", "layer=2"});
        testing_support::write_text(project + "/picks.txt", picks_text.str());
    });
    if (HasFatalFailure()) return;
    const char* keep = std::getenv("RAYKITE_WEB_SCREENSHOTS");
    const program_result r =
        session("units_session.js", {keep ? std::string(keep) + "/page-shallow.png" : ""});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "ok\n") << r.err;
    expect_clean_stop();
}

// Two constant layers, 2.0 km/s over 1 km on 5.0 km/s, seen by their closed-form first
// arrivals; raykite holds a model away from them (2.2 km/s over 1.2 km on 4.7 km/s), and the
// project's phase map takes the picks' code as first arrivals. The page's ensemble is
// stopped once, then run whole; the session compares it with raykite-curves --ensemble run
// in the project with the same models, chains and seed.
TEST_F(PageInBrowser, EnsembleProgressStopTableDensityAndFanOfAKnownModel) {
    const double v1 = 2.0, h1 = 1.0, v2 = 5.0;
    std::ostringstream picks;
    picks.precision(9);
    for (int i = 1; i <= 48; ++i) {
        const double x = 0.25 * i;
        const double head = x / v2 + 2.0 * h1 * std::sqrt(1.0 / (v1 * v1) - 1.0 / (v2 * v2));
        picks << x << ' ' << std::min(x / v1, head) << " 0.005 1\n";
    }
    start([&](const std::string& project) {
        init_project(project, {"2200,2200,1200", "4700,4700,8000"},
                     {"pre_digitized_xt_pairs=yes", "data_traces=no", "reducing_vel_mps=5000",
                      "plot_min_x_m=0", "plot_max_x_m=12500", "plot_min_t_s=-0.2",
                      "plot_max_t_s=2.0", "layer=1"});
        testing_support::write_text(project + "/picks.txt", picks.str());
        testing_support::write_text(project + "/phase-map.txt", "1 = first\n");
    });
    if (HasFatalFailure()) return;
    const std::string models = "40000", chains = "4", seed = "7";
    const program_result tool = run_program(
        built_program("tools/raykite-curves"),
        {"raykite.out", "--picks", "picks.txt", "--ensemble", models, "--chains", chains, "--seed",
         seed, "--json"},
        {}, "", web->project);
    ASSERT_EQ(tool.status, 0) << tool.err;
    const std::string expected = web->scratch.file("expected.json");
    testing_support::write_text(expected, tool.out);
    const nlohmann::json truth = {
        {"values",
         {{{"layer", 1}, {"name", "vt"}, {"value", v1}},
          {{"layer", 1}, {"name", "vb"}, {"value", v1}},
          {{"layer", 1}, {"name", "dz"}, {"value", h1}},
          {{"layer", 2}, {"name", "vt"}, {"value", v2}},
          {{"layer", 2}, {"name", "vb"}, {"value", v2}}}},
        // Depths well inside each layer, clear of the interface's spread.
        {"density_layers",
         {{{"top_km", 0.05}, {"bottom_km", 0.9}, {"speed_kmps", v1}},
          {{"top_km", 1.3}, {"bottom_km", 4.0}, {"speed_kmps", v2}}}}};
    const std::string truth_file = web->scratch.file("truth.json");
    testing_support::write_text(truth_file, truth.dump());
    const char* keep = std::getenv("RAYKITE_WEB_SCREENSHOTS");
    const program_result r =
        session("ensemble_session.js", {expected, models, chains, seed, truth_file,
                                        keep ? std::string(keep) + "/page-ensemble.png" : ""});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "ok\n") << r.err;
    expect_clean_stop();
}

// A hammer shot imported from SEG-2, picked by mouse: auto-pick, two picks moved, one
// deleted, an uncertainty dragged, all undone and redone, saved (the session checks the
// file against the page). raykite is started again on the saved picks: its PNG page, drawn
// by PGPLOT, is then the picture of the new picks, not of the old.
TEST_F(PageInBrowser, HammerShotPickedByMouseUndoneRedoneSavedAndShownByRaykite) {
    const auto folder = testing_support::shared_data() / "shallow_seg2";
    if (!fs::exists(folder)) GTEST_SKIP() << folder << " is not there (the shared data folder)";
    std::string picture;
    start(
        [&](const std::string& project) {
            init_project(project, {"300,300,3", "3000,3000,40"},
                         {"data_traces=yes", "pre_digitized_xt_pairs=yes", "clip=1",
                          "reducing_vel_mps=100000", "plot_min_x_m=-2", "plot_max_x_m=62",
                          "plot_min_t_s=-0.01", "plot_max_t_s=0.06", "layer=1"});
            const program_result r = run_program(
                built_program("tools/raykite-segy"),
                {"--output-dir", project, "--config", project + "/raykite.config", "--gain", "max",
                 "--max-time-s", "0.3", "--shots", (folder / "shots.geo").string(), "--receivers",
                 (folder / "receivers.geo").string(), (folder / "Rec_00001.seg2").string()});
            ASSERT_EQ(r.status, 0) << r.out << r.err;
            // A hand pick, and one of another code with its stations (shot point 1,
            // receiver 31), which the edits keep.
            testing_support::write_text(project + "/picks.txt",
                                        "0.03 0.027 0.001 1\n"
                                        "0.03002 0.02687 0.0015 2                 / shot 1 receiver 31\n");
            picture = project + "/raykite.png";
        },
        // PGPLOT's PNG driver writes a page when it ends: raykite's first page when it is
        // stopped for the restart, the restarted raykite's first page when it ends.
        {{"PGPLOT_DEV", "raykite.png/png"}});
    if (HasFatalFailure()) return;
    const std::string moved = web->scratch.file("moved.json");
    const char* keep = std::getenv("RAYKITE_WEB_SCREENSHOTS");
    const program_result r = session("picking_session.js", {web->project + "/picks.txt", moved,
                                                            keep ? std::string(keep) + "/page-picking.png" : ""});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    ASSERT_EQ(r.out, "ok\n") << r.err;
    const std::optional<live_state> state = read_live_state(web->project + "/.raykite");
    ASSERT_TRUE(state && state->picks);
    EXPECT_GT(state->picks->count, 50);
    ASSERT_TRUE(fs::exists(picture)) << "raykite drew no PNG page before its restart";
    const std::string before_file = web->scratch.file("before.png");
    fs::copy_file(picture, before_file);
    expect_clean_stop();
    if (keep) {
        fs::copy_file(before_file, std::string(keep) + "/raykite-before.png", fs::copy_options::overwrite_existing);
        fs::copy_file(picture, std::string(keep) + "/raykite-after.png", fs::copy_options::overwrite_existing);
    }

    // Where a pick is drawn on raykite's page: its T-X frame spans 0.15-0.60 of the page's
    // width and 0.15-0.90 of its height (from the bottom), over raykite's window, times
    // reduced by its velocity.
    const rgb_png old_page = decode_rgb(testing_support::read_text(before_file));
    const rgb_png new_page = decode_rgb(testing_support::read_text(picture));
    ASSERT_GT(old_page.width, 0);
    ASSERT_EQ(new_page.width, old_page.width);
    const live_window w = state->window;
    const double slowness_s_per_km = state->reduction_slowness_s_per_km;
    auto pixel_of = [&](double x_km, double t_s) {
        const double tred_s = t_s - slowness_s_per_km * x_km;
        return std::pair{new_page.width * (0.15 + 0.45 * (x_km - w.xmin_km) / (w.xmax_km - w.xmin_km)),
                         new_page.height * (0.10 + 0.75 * (tred_s - w.tmin_s) / (w.tmax_s - w.tmin_s))};
    };
    // A marker centred on the point (its dot within 2 pixels); none there: no dot within 4
    // (the next trace is 6 pixels off).
    const auto old_dots = marker_dots(old_page), new_dots = marker_dots(new_page);
    auto expect_marker = [&](const rgb_png& page, double x_km, double t_s, const std::string& what) {
        const auto [px, py] = pixel_of(x_km, t_s);
        EXPECT_LE(nearest_dot_px(&page == &old_page ? old_dots : new_dots, px, py), 2.0)
            << what << " at " << px << ", " << py << green_rows(page, px, py, 9);
    };
    auto expect_none = [&](const rgb_png& page, double x_km, double t_s, const std::string& what) {
        const auto [px, py] = pixel_of(x_km, t_s);
        EXPECT_GT(nearest_dot_px(&page == &old_page ? old_dots : new_dots, px, py), 4.0)
            << what << " at " << px << ", " << py << green_rows(page, px, py, 9);
    };
    const nlohmann::json edits = nlohmann::json::parse(testing_support::read_text(moved));
    for (const nlohmann::json& m : edits["moved"]) {
        const double x = m["x_km"], from = m["from_s"], to = m["to_s"];
        expect_marker(new_page, x, to, "the moved pick at " + std::to_string(x) + " km");
        expect_none(new_page, x, from, "the place the pick at " + std::to_string(x) + " km left");
    }
    expect_none(new_page, edits["deleted"]["x_km"], edits["deleted"]["t_s"], "the deleted pick");
    // The hand pick the auto-pick replaced: drawn on the old page only.
    expect_marker(old_page, 0.03, 0.027, "the hand pick before the save");
    expect_none(new_page, 0.03, 0.027, "the hand pick after the save");
}

// A survey of six split-spread shots 2 km apart over 2 km/s above 5 km/s (the interface 0.5 km
// deep at 0 km, dipping to 0.6 km at 10 km), picks every 0.25 km out to 3 km each side, made
// by raykite-survey from the multi-shot table; raykite-web serves it with --survey and the
// session switches gathers, fits every gather at once (stopped, then to its end) and clicks
// the profile.
TEST_F(PageInBrowser, SurveyGatherListSwitchesKeepEachGathersHistoryFitAllAndProfileClick) {
    scratch_directory scratch;
    const double v1_kmps = 2.0, v2_kmps = 5.0;
    // The dipping layer's head wave: x sin(theta_c +- dip) / v1 + 2 h cos(theta_c) / v1, h the
    // depth under the shot normal to the interface, down-dip to the right.
    const double dip = std::atan(0.01), critical = std::asin(v1_kmps / v2_kmps);
    std::ostringstream table;
    table.precision(6);
    table << std::fixed;
    for (int shot = 0; shot < 6; ++shot) {
        const double shot_x_km = 2.0 * shot;
        const double normal_km = (0.5 + 0.01 * shot_x_km) * std::cos(dip);
        for (const int side : {1, -1}) {
            table << shot_x_km << ' ' << side << " 0 0\n";
            for (int k = 1; k <= 12; ++k) {
                const double offset_km = 0.25 * k;
                const double head_s = (offset_km * std::sin(critical + side * dip) +
                                       2.0 * normal_km * std::cos(critical)) / v1_kmps;
                const double t_s = std::min(offset_km / v1_kmps, head_s);
                table << shot_x_km + side * offset_km << ' ' << t_s << " 0.005 1\n";
            }
        }
    }
    table << "0 0 0 -1\n";
    testing_support::write_text(scratch.file("shots.picks"), table.str());
    const std::string survey = scratch.file("line");
    const program_result made = run_program(
        built_program("tools/raykite-survey"),
        {"init", survey, "--picks", scratch.file("shots.picks"), "--layer", "2000,2000,500",
         "--layer", "5000,5000,10000"});
    ASSERT_EQ(made.status, 0) << made.out << made.err;

    fs::create_directory(scratch.file("logs"));
    background_program web_program(built_program("tools/raykite-web"), {"--survey", survey},
                                   {{"PGPLOT_DEV", "/null"}}, "", scratch.path(), scratch.file("logs"));
    std::string address;
    for (int i = 0; i < 300 && address.empty(); ++i) {
        const std::string out = web_program.output();
        const auto at = out.find("open http://");
        const auto end = at == std::string::npos ? at : out.find('\n', at);
        if (end != std::string::npos) {
            address = out.substr(at + 5, end - at - 5);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    ASSERT_FALSE(address.empty()) << web_program.output() << web_program.errors();

    const std::string times = scratch.file("switch-times.json");
    const program_result r = run_program(
        node, {std::string(RAYKITE_SOURCE_DIR) + "/tests/web/browser/survey_session.js", address,
               survey, times});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "ok\n") << r.err << web_program.output() << web_program.errors();
    if (fs::exists(times)) {
        std::vector<double> ms = nlohmann::json::parse(testing_support::read_text(times));
        std::sort(ms.begin(), ms.end());
        if (!ms.empty()) std::cout << "gather switches: median " << ms[ms.size() / 2] << " ms of " << ms.size() << "\n";
    }

    web_program.send_signal(SIGTERM);
    int status = -1;
    ASSERT_TRUE(web_program.wait_for_exit(30.0, status)) << web_program.output();
    EXPECT_EQ(status, 0) << web_program.errors();
    // The last gather's raykite ended, saving.
    const std::optional<live_state> last = read_live_state(survey + "/shot-04/.raykite");
    ASSERT_TRUE(last);
    EXPECT_TRUE(last->ended);
    // The fit of every gather saved each its own model: the interface deepens down the line
    // as the picks' refractor does (0.1 km from the first shot to the last).
    auto layer_one_thickness_km = [&](const std::string& gather) {
        const program_result saved = run_program(built_program("tools/raykite-model"),
                                                 {"export", survey + "/" + gather + "/raykite.out", "--format", "csv"});
        EXPECT_EQ(saved.status, 0) << saved.err;
        std::istringstream rows(saved.out);
        std::string header, field;
        std::getline(rows, header);
        for (int column = 0; column < 4; ++column) std::getline(rows, field, ',');
        return std::stod(field);
    };
    EXPECT_NEAR(layer_one_thickness_km("shot-06") - layer_one_thickness_km("shot-01"), 0.1, 0.03);
}

}  // namespace
}  // namespace raykite::testing
