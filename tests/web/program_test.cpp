// raykite-web refuses, with one line and status 1, what it cannot start with: bad options, a
// missing picks file the configuration wants, --attach without a running raykite, a raykite
// that fails at once.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/common/programs.h"
#include "tests/common/scratch_directory.h"

namespace raykite::testing {
namespace {

namespace fs = std::filesystem;

TEST(WebProgram, RefusesWhatItCannotStartWith) {
    const scratch_directory scratch;
    const std::string project = scratch.file("project");
    fs::copy(std::string(RAYKITE_SOURCE_DIR) + "/examples/basic", project,
             fs::copy_options::recursive);
    fs::remove(project + "/picks.txt");
    const environment env{{"RAYKITE", project}, {"RAYKITE_INVISIBLE", project + "/.raykite"}};
    ASSERT_EQ(
        run_program(built_program("tools/raykite-ctl"), {"init", "--exchange-only", project}, env)
            .status,
        0);
    const std::vector<std::pair<std::vector<std::string>, std::string>> refused{
        {{}, "no picks file"},
        {{"--picks", "other.txt"}, "no picks file"},
        {{"--picks", std::string(41, 'p')}, "at most 40 characters"},
        {{"--port", "65536"}, "--port"},
        {{"--port"}, "needs a value"},
        {{"--bind", "127.0.0.1", "--open-sesame"}, "unknown argument"},
        {{"--attach"}, "no raykite runs"},
    };
    for (const auto& [args, message] : refused) {
        SCOPED_TRACE(args.empty() ? "(none)" : args.front());
        const program_result r =
            run_program(built_program("tools/raykite-web"), args, env, "", project);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err.find("raykite-web: "), 0u) << r.err;
        EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
    }

    // A raykite that fails at once ends raykite-web with its status, whether it ends before
    // or after raykite-web has handed it its answers (a race, so tried several times).
    fs::copy_file(std::string(RAYKITE_SOURCE_DIR) + "/examples/basic/picks.txt",
                  project + "/picks.txt");
    for (int attempt = 0; attempt < 8; ++attempt) {
        const program_result failed = run_program(built_program("tools/raykite-web"),
                                                  {"--raykite", "/bin/false"}, env, "", project);
        EXPECT_EQ(failed.status, 1);
        EXPECT_NE(failed.err.find("raykite ended with status 1"), std::string::npos)
            << failed.err;
        EXPECT_NE(failed.err.find("raykite-terminal.log"), std::string::npos) << failed.err;
    }
}

}  // namespace
}  // namespace raykite::testing
