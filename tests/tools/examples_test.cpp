// The example project: regenerating it gives the committed files byte for byte, and raykite
// starts in a copy of it, reads its picks and trace panel, and ends on quit.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>

#include "tests/tools/support/programs.h"

namespace raykite::testing {
namespace {

// Runs the example projects through the real scripts and programs, working in scratch directories
// so that the committed example stays as it is. The tests that drive raykite directly follow one
// order: start it in the background with its prompt answers on standard input, let raykite-ctl
// wait for it, post quit, then wait for the process to end before its output is searched. The
// environment passed to both programs names the same project and exchange directory, which is how
// they meet. The other tests check what the scripts write and what they refuse to replace.
std::string example_dir() { return std::string(RAYKITE_SOURCE_DIR) + "/examples/basic"; }

// The files compared byte for byte after a regeneration. A file added to the example is not
// covered until it is named here.
constexpr std::array<const char*, 5> example_files{"raykite.config", "raykite.out", "parmmod",
                                                   "traces.bin", "picks.txt"};

TEST(examples, RegeneratingGivesTheCommittedFiles) {
    const scratch_directory scratch;
    const std::string out = scratch.path() + "/basic";
    const program_result made =
        run_program(std::string(RAYKITE_SOURCE_DIR) + "/tools/regenerate-examples.sh",
                    {"--out", out, "--build", RAYKITE_BINARY_DIR});
    ASSERT_EQ(made.status, 0) << made.err;
    for (const char* name : example_files) {
        SCOPED_TRACE(name);
        const std::string committed = read_file(example_dir() + "/" + name);
        // Two empty strings would compare equal below, so an empty committed file must fail here.
        ASSERT_FALSE(committed.empty());
        // The comparison is made inside EXPECT_TRUE because EXPECT_EQ would print both contents on
        // a mismatch, and traces.bin is binary.
        EXPECT_TRUE(read_file(out + "/" + name) == committed) << "differs from the committed file";
    }
    // Small enough to keep in the repository: 120 traces of 500 samples.
    EXPECT_EQ(std::filesystem::file_size(example_dir() + "/traces.bin"), 120u * (500u * 4u + 8u));
}

TEST(examples, RaykiteStartsInTheExampleAndEndsOnQuit) {
    const scratch_directory scratch;
    const std::string project = scratch.path() + "/basic";
    // Raykite saves its model into the project when it quits, so it is given a copy. Without
    // options, copy takes the files directly in the directory but not those of subdirectories.
    std::filesystem::copy(example_dir(), project);
    // PGPLOT's /null device discards the graphics, so no display is needed.
    const environment env{{"RAYKITE", project},
                          {"RAYKITE_INVISIBLE", project + "/.raykite"},
                          {"PGPLOT_DEV", "/null"}};
    const std::string ctl = built_program("tools/raykite-ctl");
    // The copy already has its model and picks. If init replaced raykite.out, the comparison at
    // the end of this test would fail.
    ASSERT_EQ(run_program(ctl, {"init", "--exchange-only", project}, env).status, 0);

    // The fourth argument is standard input: the name of the picks file, which raykite asks for as
    // it starts.
    background_program raykite(built_program("driver/raykite"), {}, env, "picks.txt\n", project,
                               scratch.path());
    // Quit is posted only once raykite is known to be up; if it died at the start, its errors are
    // shown here.
    ASSERT_EQ(run_program(ctl, {"--timeout", "60", "wait"}, env).status, 0) << raykite.errors();
    const program_result quit = run_program(ctl, {"--timeout", "60", "quit"}, env);
    ASSERT_EQ(quit.status, 0) << quit.err;
    // Starts at -1 so that a status which was never filled in cannot pass for the 0 expected
    // below.
    int status = -1;
    // The success of ctl quit speaks for the command, not for the process, so the end of raykite
    // is awaited separately.
    ASSERT_TRUE(raykite.wait_for_exit(120, status)) << "raykite did not end after quit";
    EXPECT_EQ(status, 0) << raykite.errors();
    const std::string output = raykite.output();
    EXPECT_NE(output.find("** Digitized traveltime data **"), std::string::npos) << output;
    // Finding pick 40, the last one, shows that the file was read to its end and not just opened.
    EXPECT_NE(output.find("   40      11.900000       3.666900"), std::string::npos)
        << "the last of the 40 picks";
    EXPECT_NE(output.find("L647 Draw digitized X-T data if it exists"), std::string::npos);
    EXPECT_EQ(read_file(project + "/raykite.out"), read_file(example_dir() + "/raykite.out"))
        << "quitting at once saves the model unchanged";
    EXPECT_TRUE(file_exists(project + "/model.txt"));
}

// The main example session, as a user starts it: no standard input, no display, and
// directories of another project in the environment, which the session must not touch.
TEST(examples, RunExampleDrivesASessionInItsOwnCopy) {
    const scratch_directory scratch;
    const std::string other = scratch.path() + "/other";
    std::filesystem::create_directory(other);
    // Both variables point at a directory that is empty and must stay so: the script has to set
    // its own project instead of taking over the caller's.
    const environment env{{"RAYKITE", other}, {"RAYKITE_INVISIBLE", other}, {"DISPLAY", ""}};
    const std::string script = std::string(RAYKITE_SOURCE_DIR) + "/tools/run-example.sh";
    const std::string out = scratch.path() + "/run";
    // Called twice with the same --out, first on a path that does not exist and then on the output
    // of the first run.
    const auto run = [&] {
        return run_program(script, {"--out", out, "--build", RAYKITE_BINARY_DIR}, env);
    };
    const program_result first = run();
    ASSERT_EQ(first.status, 0) << first.out << first.err;
    EXPECT_TRUE(std::filesystem::is_empty(other)) << "the other project was touched";
    EXPECT_TRUE(file_exists(out + "/pictures/page-01.png")) << first.out;
    EXPECT_NE(read_file(out + "/project/raykite.out"), read_file(example_dir() + "/raykite.out"))
        << "the session's edits were saved";
    EXPECT_TRUE(file_exists(out + "/project/working_model.txt"));
    // A lock file left here would mean that the session ended without releasing the exchange
    // directory.
    EXPECT_TRUE(lock_files_in(out + "/project/.raykite").empty());

    // A second run replaces its own output directory, but never one it did not make.
    ASSERT_EQ(run().status, 0);
    const std::string foreign = scratch.path() + "/foreign";
    std::filesystem::create_directory(foreign);
    // The file makes the refusal checkable: reading it back at the end shows that the script
    // refused before it deleted or overwrote anything.
    write_file(foreign + "/keep.txt", "kept");
    const program_result refused =
        run_program(script, {"--out", foreign, "--build", RAYKITE_BINARY_DIR}, env);
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("was not made by run-example"), std::string::npos) << refused.err;
    EXPECT_EQ(read_file(foreign + "/keep.txt"), "kept");
}

TEST(examples, RaykiteStartsOnTheRecordedData) {
    // The recorded data lie outside the example directory and may be absent, in which case the
    // test is skipped, not failed.
    if (!file_exists(std::string(RAYKITE_SHARED_DATA) + "/hikurangi_obs_gather.segy")) {
        GTEST_SKIP() << "the shared data folder " << RAYKITE_SHARED_DATA << " is not there";
    }
    const scratch_directory scratch;
    const std::string out = scratch.path() + "/real";
    const program_result made =
        run_program(std::string(RAYKITE_SOURCE_DIR) + "/tools/real-gather-example.sh",
                    {"--out", out, "--build", RAYKITE_BINARY_DIR});
    ASSERT_EQ(made.status, 0) << made.err;
    // 93 traces from 216 m on, the first 6 s at 5 ms.
    EXPECT_EQ(read_file(out + "/obs-gather/parmmod"), "93 1201 5000\n");

    struct recorded_project {
        const char* name;
        const char* input;     // what raykite is told at its prompts
        const char* expected;  // a line of its output that shows the data were read
    };
    // The first project gets empty standard input; the second names its picks file. Its expected
    // line is pick 323 with its values, so finding it shows that reading got that far.
    const recorded_project projects[] = {
        {"obs-gather", "", "MODIFIED MODEL:"},
        {"crustal-picks", "picks.txt\n", "  323     198.740005      32.205002"},
    };
    for (const recorded_project& p : projects) {
        SCOPED_TRACE(p.name);
        const std::string project = out + "/" + p.name;
        // Built anew for each project, so that raykite and raykite-ctl use this project's exchange
        // directory and not that of the previous round.
        const environment env{{"RAYKITE", project},
                              {"RAYKITE_INVISIBLE", project + "/.raykite"},
                              {"PGPLOT_DEV", "/null"}};
        background_program raykite(built_program("driver/raykite"), {}, env, p.input, project,
                                   scratch.path());
        ASSERT_EQ(run_program(built_program("tools/raykite-ctl"), {"--timeout", "60", "wait"}, env)
                      .status,
                  0)
            << raykite.errors();
        const program_result quit =
            run_program(built_program("tools/raykite-ctl"), {"--timeout", "60", "quit"}, env);
        ASSERT_EQ(quit.status, 0) << quit.err;
        int status = -1;
        ASSERT_TRUE(raykite.wait_for_exit(120, status)) << "raykite did not end after quit";
        EXPECT_EQ(status, 0) << raykite.errors();
        EXPECT_NE(raykite.output().find(p.expected), std::string::npos) << raykite.output();
    }
}

}  // namespace
}  // namespace raykite::testing
