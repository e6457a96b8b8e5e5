// The real program on inputs it must refuse: corrupt or empty model files, a model without
// layers, each with one line on standard error naming the file and a failure status; and
// output files that cannot be written, which keep the run going with the model in memory.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "support/front_end.h"
#include "support/program_run.h"
#include "support/test_project.h"

namespace raykite {
namespace {

using namespace raykite::testing;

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
    const std::string good = model_bytes(one_layer_model());  // 72 bytes, two records
    std::string wrong_marker = good;
    wrong_marker[0] = 27;
    std::string twenty_five;
    const std::string layer_record = good.substr(0, 36);
    for (int i = 0; i < 25; ++i) twenty_five += layer_record;
    twenty_five += good.substr(36);
    layer_model zero_top = one_layer_model();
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

// A save that fails keeps the run going with the model in memory: at quit raykite says
// which file could not be written and that it keeps running; once the file can be written
// the next quit saves and ends the run.
TEST(ProgramFailures, AModelFileThatCannotBeWrittenKeepsTheRunUntilItCanBe) {
    test_project project;
    project.write_config({});
    project.write_model(one_layer_model());
    // A directory where the hidden copy belongs: replacing it fails, also for root.
    const std::filesystem::path blocked = project.project / ".raykite.out";
    std::filesystem::create_directory(blocked);
    write_file(project.root / "stdin.txt", "");
    program_run run(project.project, project.exchange, "/null", project.root / "stdin.txt",
                    project.root, project.root);
    ASSERT_TRUE(send_command(project.exchange, 10, "Vtop", "1700.0"));
    ASSERT_TRUE(send_command(project.exchange, 99));
    // Still running: the next command is taken.
    ASSERT_TRUE(send_command(project.exchange, 80));
    std::filesystem::remove(blocked);
    ASSERT_TRUE(send_command(project.exchange, 99));
    EXPECT_EQ(run.wait_for_exit(), 0);
    EXPECT_EQ(run.standard_error(), "");

    const std::string out = run.standard_output();
    const std::string refusal = " not saved: " + blocked.string() + ": cannot be written (";
    const std::size_t first = out.find(refusal);
    ASSERT_NE(first, std::string::npos) << out;
    EXPECT_EQ(out.find(refusal, first + 1), std::string::npos) << "one line for one failure";
    EXPECT_NE(out.find(" raykite keeps running: make room for the files above, then quit again"),
              std::string::npos);
    EXPECT_NE(out.find("This model has been written to file:"), std::string::npos);
    layer_model edited = one_layer_model();
    edited.vt[1] = 1.7f;
    EXPECT_EQ(read_file(project.project / "raykite.out"), model_bytes(edited));
    EXPECT_EQ(read_file(project.project / ".raykite.out"), model_bytes(edited));
}

// A full file system: the edits survive a failed save of the layer change and of the quit,
// and are all saved once there is room again.
TEST(ProgramFailures, AFullFileSystemKeepsTheEditsUntilThereIsRoom) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
    test_project project;
    const std::filesystem::path small = project.root / "small";
    std::filesystem::create_directory(small);
    if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0) {
        GTEST_SKIP() << "cannot mount a tmpfs: " << std::strerror(errno);
    }
    struct unmount_at_end {
        std::filesystem::path at;
        ~unmount_at_end() { ::umount(at.c_str()); }
    } unmount{small};
    layer_model two = one_layer_model();
    two.nl = 2;
    two.vt[2] = 3.0f;
    two.vb[2] = 4.0f;
    two.dz[2] = 2.0f;
    two.vt[3] = -1.0f;
    write_file(small / "raykite.config", config_text({}));
    write_file(small / "raykite.out", model_bytes(two));
    // Fill what is left.
    {
        std::FILE* filler = std::fopen((small / "filler").c_str(), "wb");
        ASSERT_NE(filler, nullptr);
        const std::string block(4096, 'x');
        while (std::fwrite(block.data(), 1, block.size(), filler) == block.size() &&
               std::fflush(filler) == 0) {
        }
        std::fclose(filler);
    }
    write_file(project.root / "stdin.txt", "");
    // The exchange directory lies outside the full file system.
    program_run run(small, project.exchange, "/null", project.root / "stdin.txt", project.root,
                    project.root);
    ASSERT_TRUE(send_command(project.exchange, 10, "Vtop", "1700.0"));
    ASSERT_TRUE(send_command(project.exchange, 0, "layer", "2"));
    ASSERT_TRUE(send_command(project.exchange, 99));
    ASSERT_TRUE(send_command(project.exchange, 80)) << "the run ended on a full disk";
    std::filesystem::remove(small / "filler");
    ASSERT_TRUE(send_command(project.exchange, 99));
    EXPECT_EQ(run.wait_for_exit(), 0);
    const std::string out = run.standard_output();
    EXPECT_NE(out.find(" not saved: " + (small / "raykite.out").string() +
                       ": cannot be written (No space left on device)"),
              std::string::npos)
        << out;
    two.vt[1] = 1.7f;
    EXPECT_EQ(read_file(small / "raykite.out"), model_bytes(two));
}

TEST(ProgramFailures, AReadOnlyProjectKeepsTheRunAfterAFailedSave) {
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only directories";
    test_project project;
    project.write_config({});
    project.write_model(one_layer_model());
    write_file(project.root / "stdin.txt", "");
    program_run run(project.project, project.exchange, "/null", project.root / "stdin.txt",
                    project.root, project.root);
    // raykite reads its configuration under a lock file in the project: the project turns
    // read-only only once raykite has started and taken a first command.
    ASSERT_TRUE(send_command(project.exchange, 80)) << "raykite did not start";
    std::filesystem::permissions(project.project, std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::remove);
    ASSERT_TRUE(send_command(project.exchange, 71));
    ASSERT_TRUE(send_command(project.exchange, 80)) << "the run ended on a failed save";
    std::filesystem::permissions(project.project, std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
    ASSERT_TRUE(send_command(project.exchange, 99));
    EXPECT_EQ(run.wait_for_exit(), 0);
    EXPECT_NE(
        run.standard_output().find(" not saved: " + (project.project / "raykite.out").string()),
        std::string::npos);
}

}  // namespace
}  // namespace raykite
