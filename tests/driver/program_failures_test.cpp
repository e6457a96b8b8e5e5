// The real program on inputs it must refuse: corrupt or empty model files, a model without
// layers, an output file that cannot be written. Each gives one line on standard error
// naming the file and a failure status.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/front_end.h"
#include "support/program_run.h"
#include "support/test_project.h"

namespace raykite {
namespace {

using namespace raykite::testing;

layer_model one_layer() {
    layer_model m;
    m.nl = 1;
    m.vt[1] = 1.5f;
    m.vb[1] = 2.5f;
    m.dz[1] = 1.0f;
    m.vt[2] = -1.0f;
    return m;
}

struct run_result {
    int status;
    std::string out, err;
};

run_result run_with_model(const test_project& project, const std::string& model_file_bytes) {
    project.write_config({});
    write_file(project.project / "raykite.out", model_file_bytes);
    write_file(project.root / "stdin.txt", "");
    program_run run(project.project, project.exchange,
                    (project.root / "picture.png").string() + "/png", project.root / "stdin.txt",
                    project.root, project.root);
    const int status = run.wait_for_exit();
    return {status, run.standard_output(), run.standard_error()};
}

TEST(ProgramFailures, CorruptModelFilesStopTheRunNamingTheFile) {
    const std::string good = model_bytes(one_layer());  // 72 bytes, two records
    std::string wrong_marker = good;
    wrong_marker[0] = 27;
    std::string twenty_five;
    const std::string layer_record = good.substr(0, 36);
    for (int i = 0; i < 25; ++i) twenty_five += layer_record;
    twenty_five += good.substr(36);
    layer_model zero_top = one_layer();
    zero_top.vt[1] = 0.0f;

    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty file", ""},
        {"truncated record", good.substr(0, 50)},
        {"wrong marker", wrong_marker},
        {"25 layer records", twenty_five},
        {"missing terminator", good.substr(0, 36)},
        {"zero top velocity", model_bytes(zero_top)},
    };
    for (const auto& row : cases) {
        test_project project;
        const run_result result = run_with_model(project, row.bytes);
        EXPECT_EQ(result.status, 1) << row.what;
        const auto lines = lines_of(result.err);
        ASSERT_EQ(lines.size(), 1u) << row.what << ": " << result.err;
        EXPECT_TRUE(lines[0].starts_with("raykite: ")) << lines[0];
        EXPECT_NE(lines[0].find((project.project / "raykite.out").string()), std::string::npos)
            << row.what << ": " << lines[0];
        // Nothing was drawn: the device never opened.
        EXPECT_FALSE(std::filesystem::exists(project.root / "picture.png")) << row.what;
    }
}

TEST(ProgramFailures, AModelWithoutLayersIsRefusedBeforeTheDeviceOpens) {
    test_project project;
    layer_model empty;
    empty.vt[1] = -1.0f;
    const run_result result = run_with_model(project, model_bytes(empty));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "raykite: the model has no layers: there is nothing to draw or edit\n");
    EXPECT_FALSE(std::filesystem::exists(project.root / "picture.png"));
}

TEST(ProgramFailures, AModelFileThatCannotBeWrittenStopsTheExit) {
    test_project project;
    project.write_config({});
    project.write_model(one_layer());
    // A directory where the hidden copy belongs: replacing it fails, also for root.
    std::filesystem::create_directory(project.project / ".raykite.out");
    write_file(project.root / "stdin.txt", "");
    program_run run(project.project, project.exchange, "/null", project.root / "stdin.txt",
                    project.root, project.root);
    ASSERT_TRUE(send_command(project.exchange, 99));
    EXPECT_EQ(run.wait_for_exit(), 1);
    const auto err = lines_of(run.standard_error());
    ASSERT_EQ(err.size(), 1u) << run.standard_error();
    EXPECT_TRUE(err[0].starts_with("raykite: " + (project.project / ".raykite.out").string()))
        << err[0];
    // The files before it were written; the closing lines never came.
    EXPECT_EQ(read_file(project.project / "raykite.out"), model_bytes(one_layer()));
    EXPECT_TRUE(std::filesystem::exists(project.project / "model.txt"));
    EXPECT_EQ(run.standard_output().find("This model has been written to file:"),
              std::string::npos);
}

TEST(ProgramFailures, AReadOnlyProjectStopsTheSaveOfCommand71) {
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only directories";
    test_project project;
    project.write_config({});
    project.write_model(one_layer());
    write_file(project.root / "stdin.txt", "");
    program_run run(project.project, project.exchange, "/null", project.root / "stdin.txt",
                    project.root, project.root);
    std::filesystem::permissions(project.project, std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::remove);
    ASSERT_TRUE(send_command(project.exchange, 71));
    EXPECT_EQ(run.wait_for_exit(), 1);
    const auto err = lines_of(run.standard_error());
    ASSERT_EQ(err.size(), 1u) << run.standard_error();
    EXPECT_NE(err[0].find((project.project / "raykite.out").string()), std::string::npos);
}

}  // namespace
}  // namespace raykite
