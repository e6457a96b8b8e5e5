// The page in a real browser: headless Chromium, driven by Playwright, on raykite-web
// serving a copy of the example project with raykite running in it. The session itself is
// tests/web/browser/page_session.js; this test sets up the project, starts raykite-web,
// runs the session and checks its screenshot shows the plot. It skips, saying what is
// missing, without node, chromium or the page's npm packages (tools/setup.sh installs them).
// RAYKITE_WEB_SCREENSHOT names a file to keep the screenshot in (the README's picture).
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/programs.h"
#include "tests/web/support/running_web.h"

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
        web = std::make_unique<running_web>();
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
    const program_result r = session("ghosts_and_exports_session.js", {});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "ok\n") << r.err;
    expect_clean_stop();
}

TEST_F(PageInBrowser, FitReportRefusedAndAcceptedAndCurvesDownload) {
    const program_result r = session("fit_session.js", {});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "ok\n") << r.err;
    expect_clean_stop();
}

TEST_F(PageInBrowser, SeriesOfEditsUndoneAndRedoneExactlyAndAnEditFromCtlInTheHistory) {
    const program_result r =
        session("undo_series_session.js", {web->project, built_program("tools/raykite-ctl")});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "ok\n") << r.err;
    expect_clean_stop();
}

}  // namespace
}  // namespace raykite::testing
