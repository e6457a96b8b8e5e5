// Every program answers --help and --version, and every script of tools/ --help, without
// reading, writing or starting anything.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "tests/common/programs.h"

namespace raykite::testing {
namespace {

namespace fs = std::filesystem;

// raykite, holdoff and every raykite-* program of the build, so that a new tool is covered
// as soon as it is built.
std::vector<std::string> built_programs() {
    std::vector<std::string> programs = {built_program("driver/raykite"),
                                         built_program("holdoff/holdoff")};
    for (const fs::directory_entry& entry : fs::directory_iterator(built_program("tools"))) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("raykite-") && entry.is_regular_file() &&
            (entry.status().permissions() & fs::perms::owner_exec) != fs::perms::none) {
            programs.push_back(entry.path().string());
        }
    }
    return programs;
}

std::vector<std::string> scripts() {
    std::vector<std::string> found;
    for (const fs::directory_entry& entry :
         fs::directory_iterator(std::string(RAYKITE_SOURCE_DIR) + "/tools")) {
        // script-helpers.sh is sourced by the others, not run.
        if (entry.path().extension() == ".sh" && entry.path().filename() != "script-helpers.sh") {
            found.push_back(entry.path().string());
        }
    }
    return found;
}

// Runs `program` in an empty project directory that is also its exchange directory's parent.
program_result run_in_empty_project(const scratch_directory& scratch, const std::string& program,
                                    const std::vector<std::string>& args) {
    const environment env = {{"RAYKITE", scratch.path()},
                             {"RAYKITE_INVISIBLE", scratch.path() + "/.raykite"},
                             {"RAYKITE_BUILD_DIR", scratch.path() + "/build"},
                             {"RAYKITE_FUZZ_BUILD_DIR", scratch.path() + "/build-fuzz"}};
    return run_program(program, args, env, "", scratch.path());
}

bool is_empty(const std::string& dir) { return fs::is_empty(dir); }

TEST(HelpAndVersion, EveryProgramAnswersBothAndTouchesNothing) {
    const std::vector<std::string> programs = built_programs();
    const std::vector<std::string> known = {"raykite",       "holdoff",       "raykite-curves",
                                            "raykite-ctl",   "raykite-synth", "raykite-model",
                                            "raykite-picks", "raykite-web"};
    for (const std::string& name : known) {
        bool found = false;
        for (const std::string& program : programs) {
            found = found || fs::path(program).filename() == name;
        }
        EXPECT_TRUE(found) << name << " is not built";
    }
    std::string first_release;
    for (const std::string& program : programs) {
        const std::string name = fs::path(program).filename().string();
        const scratch_directory scratch;
        const program_result help = run_in_empty_project(scratch, program, {"--help"});
        EXPECT_EQ(help.status, 0) << name << ": " << help.err;
        EXPECT_EQ(help.err, "") << name;
        // The first line is the usage of this program.
        EXPECT_TRUE(std::regex_search(help.out, std::regex("^[Uu]sage: " + name + "( |\n)")))
            << name << ":\n"
            << help.out;
        EXPECT_EQ(help.out.find("INPUT FILE NAME"), std::string::npos) << name;

        const program_result version = run_in_empty_project(scratch, program, {"--version"});
        EXPECT_EQ(version.status, 0) << name << ": " << version.err;
        std::smatch release;
        ASSERT_TRUE(std::regex_match(version.out, release,
                                     std::regex(name + " ([0-9]+\\.[0-9]+\\.[0-9]+)\n")))
            << name << ": " << version.out;
        if (first_release.empty()) first_release = release[1];
        EXPECT_EQ(release[1], first_release) << name << " tells another release";
        EXPECT_TRUE(is_empty(scratch.path())) << name << " wrote into its project";
    }
}

TEST(HelpAndVersion, EveryScriptAnswersHelpWithoutStarting) {
    const std::vector<std::string> found = scripts();
    ASSERT_FALSE(found.empty());
    for (const std::string& script : found) {
        const std::string name = fs::path(script).filename().string();
        const scratch_directory scratch;
        const program_result help = run_in_empty_project(scratch, script, {"--help"});
        EXPECT_EQ(help.status, 0) << name << ": " << help.err;
        EXPECT_EQ(help.err, "") << name;
        // The text shows how the script is called.
        EXPECT_NE(help.out.find("tools/" + name), std::string::npos) << name << ":\n" << help.out;
        // No build, no set-up output, no project: the script ended at once.
        EXPECT_TRUE(is_empty(scratch.path())) << name << " started its work";
        EXPECT_EQ(help.out.find("set -eu"), std::string::npos) << name << " prints its code";
    }
}

}  // namespace
}  // namespace raykite::testing
