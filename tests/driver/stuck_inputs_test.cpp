// The real program on inputs that would otherwise keep it waiting or retrying for ever: a
// missing amplitude file, a project it cannot create lock files in, an exchange file
// replaced by a link. Each ends the run in a bounded time with one line on standard error,
// a bounded amount of output, and no lock file left behind.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "support/program_run.h"
#include "support/test_project.h"

namespace raykite {
namespace {

using namespace raykite::testing;

int lock_files_under(const std::filesystem::path& directory) {
    int count = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(directory)) {
        if (entry.path().filename().string().ends_with("_locked")) ++count;
    }
    return count;
}

struct ended_run {
    int status;  // -1 when it had to be stopped after a minute
    std::string out, err;
};

ended_run run_to_end(const test_project& project) {
    write_file(project.root / "stdin.txt", "");
    program_run run(project.project, project.exchange, "/null", project.root / "stdin.txt",
                    project.root, project.root);
    const int status = run.wait_for_exit();
    return {status, run.standard_output(), run.standard_error()};
}

TEST(StuckInputs, AMissingAmplitudeFileEndsTheRunWithinSecondsNamingIt) {
    test_project project;
    config_lines config;
    config.data_traces = "yes";
    project.write_config(config);
    project.write_model(one_layer_model());
    write_file(project.project / "parmmod", "4 5 4000\n");
    const ended_run run = run_to_end(project);
    EXPECT_EQ(run.status, 1) << "still retrying after a minute";
    const auto err = lines_of(run.err);
    ASSERT_EQ(err.size(), 1u) << run.err.substr(0, 400);
    EXPECT_NE(
        err[0].find((project.project / "traces.bin").string() + " is still missing after 5 s"),
        std::string::npos)
        << err[0];
    // Two notice lines per quarter second of retries, not a flood.
    EXPECT_LT(lines_of(run.out).size(), 80u);
    EXPECT_EQ(lock_files_under(project.project), 0);
}

TEST(StuckInputs, ALinkedChangeFileStopsTheRunAndItsTargetIsKept) {
    test_project project;
    project.write_config({});
    project.write_model(one_layer_model());
    const std::filesystem::path victim = project.root / "victim.txt";
    write_file(victim, "yes\n");
    std::filesystem::remove(project.exchange / "change");
    std::filesystem::create_symlink(victim, project.exchange / "change");
    const ended_run run = run_to_end(project);
    EXPECT_EQ(run.status, 1);
    const auto err = lines_of(run.err);
    ASSERT_EQ(err.size(), 1u) << run.err;
    EXPECT_NE(err[0].find((project.exchange / "change").string() + " is a symbolic link"),
              std::string::npos)
        << err[0];
    EXPECT_EQ(read_file(victim), "yes\n");
    EXPECT_EQ(lock_files_under(project.project), 0);
}

TEST(StuckInputs, AReadOnlyProjectStopsWithOneLineInsteadOfSpinning) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a read-only file system needs root";
    test_project project;
    project.write_config({});
    project.write_model(one_layer_model());
    const std::string where = project.project.string();
    // A read-only view of the finished project in its own place.
    if (::mount(where.c_str(), where.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        GTEST_SKIP() << "cannot bind-mount the project: " << std::strerror(errno);
    }
    if (::mount(nullptr, where.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
        const int error = errno;
        ::umount(where.c_str());
        GTEST_SKIP() << "cannot make the project read-only: " << std::strerror(error);
    }
    const ended_run run = run_to_end(project);
    ::umount(where.c_str());
    EXPECT_EQ(run.status, 1) << "still spinning after a minute";
    const auto err = lines_of(run.err);
    ASSERT_EQ(err.size(), 1u) << run.err.substr(0, 400);
    EXPECT_NE(err[0].find("cannot create the lock file " + where +
                          "/raykite.config_locked: " + std::strerror(EROFS)),
              std::string::npos)
        << err[0];
    EXPECT_LT(lines_of(run.out).size(), 40u);
}

}  // namespace
}  // namespace raykite
