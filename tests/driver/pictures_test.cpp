// The pictures of a session with picks and traces, drawn by PGPLOT into files: one PNG file
// per page, each of the paper's size, and (in an uncompressed X window dump of the same
// session) the curves in their colours inside the T-X panel.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/front_end.h"
#include "support/program_run.h"
#include "support/test_project.h"

namespace raykite {
namespace {

using namespace raykite::testing;

std::uint32_t big_endian_u32(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t k = 0; k < 4; ++k) {
        value = (value << 8) | static_cast<unsigned char>(bytes[at + k]);
    }
    return value;
}

void little_endian_u32(std::string& bytes, std::uint32_t value) {
    for (int k = 0; k < 4; ++k) bytes += static_cast<char>((value >> (8 * k)) & 0xff);
}

// Three layers shown, 4 traces of 5 samples, 2 picks typed on the terminal.
void prepare(const test_project& project) {
    config_lines config;
    config.pre_digitized_xt_pairs = "yes";
    config.data_traces = "yes";
    config.min_x_m = "500.0";
    config.layer = "3";
    project.write_config(config);
    layer_model m;
    m.nl = 3;
    const float layers[3][3] = {{1.5f, 1.5f, 1.0f}, {2.0f, 3.0f, 2.0f}, {4.0f, 5.0f, 1.5f}};
    for (int i = 1; i <= 3; ++i) {
        m.vt[i] = layers[i - 1][0];
        m.vb[i] = layers[i - 1][1];
        m.dz[i] = layers[i - 1][2];
    }
    m.vt[4] = -1.0f;
    project.write_model(m);
    write_file(project.project / "parmmod", "4 5 4000\n");
    std::string traces;
    for (int k = 0; k < 4; ++k) {
        little_endian_u32(traces, 20);
        for (int i = 0; i < 5; ++i) {
            little_endian_u32(traces,
                              std::bit_cast<std::uint32_t>(0.25f * static_cast<float>(i - k)));
        }
        little_endian_u32(traces, 20);
    }
    write_file(project.project / "traces.bin", traces);
    write_file(project.root / "picks.txt", "1.0 0.5\n2.0, 1.0\n");
    write_file(project.root / "stdin.txt", (project.root / "picks.txt").string() + "\n");
}

// First picture, the picture after an edit, the picture after a pan.
std::string run_session(const test_project& project, const std::string& device) {
    program_run run(project.project, project.exchange, device, project.root / "stdin.txt",
                    project.root, project.root);
    EXPECT_TRUE(send_command(project.exchange, 13));
    EXPECT_TRUE(send_command(project.exchange, 84));
    EXPECT_TRUE(send_command(project.exchange, 99));
    EXPECT_EQ(run.wait_for_exit(), 0);
    return run.standard_output();
}

TEST(Pictures, OnePngFilePerPageOfThePapersSize) {
    test_project project;
    prepare(project);
    const std::string out = run_session(project, (project.root / "raykite.png").string() + "/png");
    // The picks are read from the name typed on the terminal and drawn on every picture.
    EXPECT_NE(out.find(" Input File Name ?? "), std::string::npos);
    std::size_t drawn = 0;
    for (const auto& text : lines_of(out))
        drawn += text == " L647 Draw digitized X-T data if it exists";
    EXPECT_EQ(drawn, 3u);

    // The first page takes the name as given, later pages are numbered; the empty page that
    // pan and zoom opens before its redraw writes no file.
    const std::vector<std::string> names = {"raykite.png", "raykite.png_2", "raykite.png_3"};
    for (const auto& name : names) {
        const std::string png = read_file(project.root / name);
        ASSERT_GT(png.size(), 24u) << name;
        EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n") << name;
        EXPECT_EQ(png.substr(12, 4), "IHDR") << name;
        // 10.75 in wide with aspect 0.75 at the driver's 85 pixels per inch.
        EXPECT_EQ(big_endian_u32(png, 16), 915u) << name;
        EXPECT_EQ(big_endian_u32(png, 20), 686u) << name;
    }
    EXPECT_FALSE(std::filesystem::exists(project.root / "raykite.png_4"));
}

// Pixel values of an 8-bit X window dump, one byte per pixel holding the colour index.
struct window_dump {
    std::uint32_t width = 0, height = 0, bytes_per_line = 0;
    std::string pixels;
    int at(std::uint32_t x, std::uint32_t y) const {
        return static_cast<unsigned char>(pixels[y * bytes_per_line + x]);
    }
};

window_dump read_window_dump(const std::string& bytes) {
    window_dump dump;
    const std::uint32_t header_size = big_endian_u32(bytes, 0);
    EXPECT_EQ(big_endian_u32(bytes, 44), 8u) << "bits per pixel";
    dump.width = big_endian_u32(bytes, 16);
    dump.height = big_endian_u32(bytes, 20);
    dump.bytes_per_line = big_endian_u32(bytes, 48);
    const std::uint32_t ncolors = big_endian_u32(bytes, 76);
    dump.pixels = bytes.substr(header_size + 12 * ncolors);
    EXPECT_GE(dump.pixels.size(), std::size_t{dump.bytes_per_line} * dump.height);
    return dump;
}

TEST(Pictures, TheFirstPictureShowsTheCurvesInTheirColours) {
    test_project project;
    prepare(project);
    run_session(project, (project.root / "raykite.xwd").string() + "/wd");
    const window_dump dump = read_window_dump(read_file(project.root / "raykite.xwd"));
    ASSERT_GT(dump.width, 0u);
    // Inside the frame of the T-X panel (0.15..0.60 across, 0.15..0.90 up), where nothing
    // but the gray image, the curves and the picks are drawn.
    std::vector<int> count(16, 0);
    for (auto y = static_cast<std::uint32_t>(0.12 * dump.height);
         y < static_cast<std::uint32_t>(0.83 * dump.height); ++y) {
        for (auto x = static_cast<std::uint32_t>(0.17 * dump.width);
             x < static_cast<std::uint32_t>(0.58 * dump.width); ++x) {
            const int index = dump.at(x, y);
            if (index < 16) ++count[static_cast<std::size_t>(index)];
        }
    }
    // Curves of layers 1, 2 and 3 in colours 1, 2 and 3 (3 also marks the picks).
    EXPECT_GT(count[1], 50);
    EXPECT_GT(count[2], 50);
    EXPECT_GT(count[3], 50);
    EXPECT_EQ(count[4], 0);

    // Reduced time grows downwards, from -1 s at the top of the frame (0.10 of the height
    // from the top) to 5 s at its bottom (0.85). The reflection from the base of layer 1
    // (1 km at 1.5 km/s), t = sqrt(x^2 + 4)/1.5 - x/8, comes no earlier than 1.31 s, at
    // 0.39 of the height: its colour never appears above t = 1 s, at 0.35.
    const auto colour_1_in_rows = [&](double from, double to) {
        int n = 0;
        for (auto y = static_cast<std::uint32_t>(from * dump.height);
             y < static_cast<std::uint32_t>(to * dump.height); ++y) {
            for (auto x = static_cast<std::uint32_t>(0.17 * dump.width);
                 x < static_cast<std::uint32_t>(0.58 * dump.width); ++x) {
                n += dump.at(x, y) == 1;
            }
        }
        return n;
    };
    EXPECT_EQ(colour_1_in_rows(0.12, 0.34), 0) << "the time axis points upwards";
    EXPECT_GT(colour_1_in_rows(0.40, 0.83), 50);
}

}  // namespace
}  // namespace raykite
