// raykite-curves end to end: the real program on model files written by the test.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/prepare_sweep.h"
#include "engine/sweep_rays.h"
#include "model/model_file.h"
#include "tests/engine/support/engine_models.h"

namespace raykite {
namespace {

namespace fs = std::filesystem;

// A status of -1 means the command did not end in a normal exit. Real exit codes run from 0 to
// 255, so the two cannot be mixed up.
struct run_result {
    int status = -1;
    std::string out;
    std::string err;
};

// Binary mode keeps the bytes as they are, which matters because model files pass through here
// too. A file that cannot be opened gives an empty string, the same as an empty file.
std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The newline ending the text adds no extra entry: "a\nb\n" gives two lines and empty text gives
// none. A blank line in between does count, so the tests on the number of lines notice it.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Index k is the same point in each array. tred is filled only from rows with a fifth field, so it
// stays empty for output without a reduction velocity.
struct parsed_points {
    std::string header;
    std::vector<int> ila;
    std::vector<float> p, x, t, tred;
};

// from_chars ignores the locale and skips no leading blanks, and the end check demands that the
// whole field was used, so "1.5x" fails the test. The failure is not fatal: an unreadable field
// yields 0 and parsing goes on.
template <typename Number>
Number parse(const std::string& field) {
    Number value{};
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
    EXPECT_TRUE(error == std::errc() && end == field.data() + field.size()) << field;
    return value;
}

// Splits at each single separator, so two blanks in a row produce an empty field and padded
// columns fail the test. The first line is taken as the header unchecked; the callers compare it.
parsed_points parse_points(const std::string& out, char separator) {
    parsed_points points;
    const std::vector<std::string> lines = lines_of(out);
    if (lines.empty()) return points;
    points.header = lines.front();
    for (std::size_t k = 1; k < lines.size(); ++k) {
        std::vector<std::string> fields;
        std::istringstream in(lines[k]);
        for (std::string field; std::getline(in, field, separator);) fields.push_back(field);
        EXPECT_TRUE(fields.size() == 4 || fields.size() == 5) << lines[k];
        // EXPECT_TRUE does not stop the function, so this skip keeps the indexing below within the
        // fields of a short row.
        if (fields.size() < 4) continue;
        points.ila.push_back(parse<int>(fields[0]));
        points.p.push_back(parse<float>(fields[1]));
        points.x.push_back(parse<float>(fields[2]));
        points.t.push_back(parse<float>(fields[3]));
        if (fields.size() == 5) points.tred.push_back(parse<float>(fields[4]));
    }
    return points;
}

class CurvesTool : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp overwrites the six X characters in place, hence a modifiable string that becomes
        // dir_ only after the call.
        std::string pattern = (fs::temp_directory_path() / "raykite-curves-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string write_model(const std::string& name, const layer_model& model) {
        const std::string path = (dir_ / name).string();
        // One test writes "model.out" twice in a loop, so an existing file has to be replaced.
        write_model_file(path, model, model_write_mode::replace);
        return path;
    }

    // The command goes through the shell with each argument in single quotes: blanks survive, but
    // an argument must not contain a single quote itself. Both streams land in the same two files
    // on each call, so they are read back before returning.
    run_result run(const std::vector<std::string>& arguments) {
        std::string command = "'" RAYKITE_BINARY_DIR "/tools/raykite-curves'";
        for (const std::string& argument : arguments) command += " '" + argument + "'";
        command += " >'" + (dir_ / "out").string() + "' 2>'" + (dir_ / "err").string() + "'";
        run_result result;
        const int status = std::system(command.c_str());
        // std::system returns a wait status, not the exit code, so it has to be unpacked before
        // comparing with 0 or 1. A program the shell cannot find shows up as 127.
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.out = slurp(dir_ / "out");
        result.err = slurp(dir_ / "err");
        return result;
    }

    fs::path dir_;
};

// What the program computes for the model, to compare the printed points against.
testing::sweep_points refresh_points(layer_model model, float source_km, float receiver_km) {
    testing::sweep_points points;
    // The sweep writes into arrays that already have full capacity; they are cut to npts
    // afterwards. The model is a by-value copy because the sweep snaps nearly constant layers in
    // the model it is given.
    points.resize(max_ray_points);
    layer_flags irefl{};
    points.complete = sweep_for_refresh(model, model.nl, source_km, receiver_km, irefl, points.npts,
                                        points.ila, points.p, points.x, points.t);
    points.resize(static_cast<std::size_t>(points.npts));
    return points;
}

// Floats are compared for equality without tolerance, so the program has to print enough digits
// for each value to read back as the same float. A size mismatch ends only this helper, and the
// calling test continues.
void expect_same_points(const parsed_points& printed, const testing::sweep_points& swept) {
    ASSERT_EQ(printed.ila.size(), swept.ila.size());
    EXPECT_EQ(printed.ila, swept.ila);
    EXPECT_EQ(printed.p, swept.p);
    EXPECT_EQ(printed.x, swept.x);
    EXPECT_EQ(printed.t, swept.t);
}

TEST_F(CurvesTool, PrintsTheSweepOfTheModelExactly) {
    for (const layer_model& model :
         {testing::sil_crust_model(), testing::stacked_reflector_model()}) {
        const run_result result = run({write_model("model.out", model)});
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, "");
        const parsed_points printed = parse_points(result.out, ' ');
        EXPECT_EQ(printed.header, "# ila p_s_per_km x_km t_s");
        EXPECT_TRUE(printed.tred.empty());
        const testing::sweep_points swept = refresh_points(model, 0.0f, 0.0f);
        // Without this, two empty sweeps would match and the test would pass having compared
        // nothing.
        ASSERT_GT(swept.npts, 0);
        expect_same_points(printed, swept);
    }
}

TEST_F(CurvesTool, ReductionVelocityAndCsv) {
    const layer_model model = testing::stacked_reflector_model();
    const std::string path = write_model("model.out", model);
    const testing::sweep_points swept = refresh_points(model, 0.0f, 0.0f);
    // 6000 m/s becomes 6 km/s and then about 0.1667 s/km, so a point at x = 12 km and t = 5 s
    // reduces to about 3 s. The comparison below is exact, so the order of these float operations
    // matters: 1000 / 6000 may round differently.
    const float slowness = 1.0f / (6000.0f * 0.001f);  // s/km

    const run_result columns = run({"--vred-mps", "6000", path});
    ASSERT_EQ(columns.status, 0) << columns.err;
    const parsed_points plain = parse_points(columns.out, ' ');
    EXPECT_EQ(plain.header, "# ila p_s_per_km x_km t_s tred_s");
    expect_same_points(plain, swept);
    ASSERT_EQ(plain.tred.size(), swept.t.size());
    for (std::size_t k = 0; k < swept.t.size(); ++k) {
        ASSERT_EQ(plain.tred[k], swept.t[k] - slowness * swept.x[k]) << "point " << k;
    }

    // The option is now joined to its value by "=", so both spellings are covered.
    const run_result csv = run({"--csv", "--vred-mps=6000", path});
    ASSERT_EQ(csv.status, 0) << csv.err;
    const parsed_points commas = parse_points(csv.out, ',');
    EXPECT_EQ(commas.header, "ila,p_s_per_km,x_km,t_s,tred_s");
    expect_same_points(commas, swept);
    EXPECT_EQ(commas.tred, plain.tred);
    EXPECT_EQ(csv.out.find(' '), std::string::npos) << "no blanks in the CSV";
}

TEST_F(CurvesTool, DepthOptionsThinTheFirstLayer) {
    const layer_model model = testing::stacked_reflector_model();
    const std::string path = write_model("model.out", model);
    const run_result result = run({"--src-depth-m", "200", "--rec-depth-m=100", path});
    ASSERT_EQ(result.status, 0) << result.err;
    // 200 m and 100 m are 0.2 and 0.1 km here; the first layer loses half their sum, 0.15 km. The
    // last check fails if the program ignores the options.
    const testing::sweep_points thinned = refresh_points(model, 0.2f, 0.1f);
    expect_same_points(parse_points(result.out, ' '), thinned);
    EXPECT_NE(thinned.t, refresh_points(model, 0.0f, 0.0f).t) << "the depths change the times";
}

TEST_F(CurvesTool, CapacityCutIsReported) {
    // Every ray is reflected at the base of each of the three slow layers: 3 x 401,835 points.
    const layer_model model = testing::make_model({{0.02f, 0.02f, 0.001f},
                                                   {0.021f, 0.021f, 0.001f},
                                                   {0.022f, 0.022f, 0.001f},
                                                   {8.0f, 8.0f, 1.0f}});
    // The three layers give 1,205,505 points, above the 960,000 kept. The cut is a warning, not an
    // error: status 0, one line on standard error and the kept points still printed.
    const run_result result = run({write_model("slow.out", model)});
    ASSERT_EQ(result.status, 0);
    const std::vector<std::string> err = lines_of(result.err);
    ASSERT_EQ(err.size(), 1u) << result.err;
    EXPECT_NE(err[0].find("capacity of 960000 points"), std::string::npos) << err[0];
    EXPECT_EQ(lines_of(result.out).size(), 960001u) << "header and the points kept";
}

TEST_F(CurvesTool, HelpGoesToStandardOutput) {
    const run_result result = run({"--help"});
    EXPECT_EQ(result.status, 0);
    // rfind with position 0 tries only the start of the text, which makes it a prefix test.
    EXPECT_EQ(result.out.rfind("usage: raykite-curves", 0), 0u);
    EXPECT_EQ(result.err, "");
}

struct error_row {
    const char* name;
    std::vector<std::string> arguments;  // "MODEL" stands for a good model file
    const char* message;                 // part of the one line on standard error
};

TEST_F(CurvesTool, BadInputGivesOneLineAndStatusOne) {
    const std::string good = write_model("good.out", testing::sil_crust_model());
    std::string corrupt_bytes = slurp(good);
    // With records of 36 bytes, 50 bytes hold the first record and 14 bytes of the second.
    corrupt_bytes.resize(50);  // the second record cut short
    const std::string corrupt = (dir_ / "corrupt.out").string();
    // The unnamed stream closes at the end of this statement, so the bytes are on disk before the
    // program runs.
    std::ofstream(corrupt, std::ios::binary) << corrupt_bytes;
    const std::string missing = (dir_ / "missing.out").string();
    // Layers no ray can cross: each is refused naming the layer, before any point is printed.
    const auto impossible = [&](const char* name, auto change) {
        // Each file starts from a fresh good model, so the one changed value is what the program
        // must name. Indices count from 1: dz[2] belongs to layer 2.
        layer_model model = testing::sil_crust_model();
        change(model);
        return write_model(name, model);
    };
    const std::string negative_dz = impossible("dz.out", [](layer_model& m) { m.dz[2] = -0.5f; });
    const std::string zero_vt = impossible("vt0.out", [](layer_model& m) { m.vt[1] = 0.0f; });
    // Minus zero compares equal to zero, so a check for values below 0 would let it pass.
    const std::string minus_zero_vt =
        impossible("vt-0.out", [](layer_model& m) { m.vt[3] = -0.0f; });
    // Comparisons such as nan <= 0 are false, so a plain range check would not catch this value.
    const std::string nan_vb =
        impossible("nan.out", [](layer_model& m) { m.vb[2] = std::nanf(""); });

    const std::vector<error_row> rows = {
        {"negative_thickness", {negative_dz}, "layer 2: the thickness -0.5 km is negative"},
        {"zero_top_velocity", {zero_vt}, "layer 1: the top velocity 0 km/s is not positive"},
        {"minus_zero_top_velocity",
         {minus_zero_vt},
         "layer 3: the top velocity -0 km/s is not positive"},
        {"nan_bottom_velocity", {nan_vb}, "layer 2: the bottom velocity nan km/s is not a finite"},
        {"missing_file", {missing}, "missing.out"},
        {"corrupt_file", {corrupt}, "corrupt.out"},
        {"no_file", {}, "no model file"},
        {"unknown_option", {"--depth", "3", "MODEL"}, "--depth"},
        {"non_numeric_value", {"--src-depth-m", "deep", "MODEL"}, "\"deep\""},
        {"trailing_garbage", {"--rec-depth-m", "12m", "MODEL"}, "\"12m\""},
        {"missing_value", {"MODEL", "--vred-mps"}, "--vred-mps needs a value"},
        {"zero_vred", {"--vred-mps", "0", "MODEL"}, "above 0"},
        {"negative_vred", {"--vred-mps", "-6000", "MODEL"}, "above 0"},
        {"infinite_depth", {"--src-depth-m", "inf", "MODEL"}, "\"inf\""},
        {"two_files", {"MODEL", "MODEL"}, "one model file"},
    };
    for (const error_row& row : rows) {
        // The rows are const, so the placeholder is replaced in a copy.
        std::vector<std::string> arguments = row.arguments;
        for (std::string& argument : arguments) {
            if (argument == "MODEL") argument = good;
        }
        const run_result result = run(arguments);
        EXPECT_EQ(result.status, 1) << row.name;
        EXPECT_EQ(result.out, "") << row.name << ": nothing printed";
        const std::vector<std::string> err = lines_of(result.err);
        // Fatal, because err[0] is read below; a failure here also ends the test for the remaining
        // rows.
        ASSERT_EQ(err.size(), 1u) << row.name << ": " << result.err;
        EXPECT_EQ(err[0].rfind("raykite-curves: ", 0), 0u) << err[0];
        EXPECT_NE(err[0].find(row.message), std::string::npos) << row.name << ": " << err[0];
    }
}

}  // namespace
}  // namespace raykite
