// raykite-ctl init, status and unlock, and how posting fails: no raykite taking commands,
// a lock nobody releases, a project without exchange files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "config/load_raykite_settings.h"
#include "core/text_field.h"
#include "model/model_file.h"
#include "tests/tools/support/project_fixture.h"

namespace raykite::testing {
namespace {

// Runs raykite-ctl as a separate program on a project that init has already filled, and judges it
// by exit status, error text and the files left behind. Posting a command writes its argument to a
// value file such as Vtop and turns change from no to yes; while it says yes, the next command has
// to wait. Locks are files named after the ones they guard, with the suffix _locked. Many failure
// tests therefore check the message together with change and the locks.
class ctl_project : public project_fixture {};

// Sets the modification time of `path` `seconds` into the past.
void age_file(const std::string& path, int seconds) {
    // Both times are moved back by whole seconds, so their fractions stay as they were. The helper
    // returns nothing because a fatal gtest assertion needs a void function; its failure ends only
    // this helper, not the calling test.
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    timespec times[2] = {status.st_atim, status.st_mtim};
    times[0].tv_sec -= seconds;
    times[1].tv_sec -= seconds;
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST_F(ctl_project, InitWritesTheConfigurationInItsColumnsAndANeutralExchange) {
    const std::string config = read_file(project + "/raykite.config");
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < config.size();) {
        const std::size_t end = config.find('\n', start);
        lines.push_back(config.substr(start, end - start));
        start = end + 1;
    }
    ASSERT_EQ(lines.size(), 20u);
    for (const std::string& line : lines) {
        // The name and its padding fill columns 0 to 34, then come the equals sign, one blank and
        // the value from column 37. The size is asserted first so that the index reads below stay
        // inside the string.
        ASSERT_GE(line.size(), 38u) << line;
        EXPECT_EQ(line[35], '=') << line;
        EXPECT_EQ(line[36], ' ') << line;
        EXPECT_NE(line[37], ' ') << line;
    }
    EXPECT_EQ(lines[9].substr(0, 16), "reducing_vel_mps");
    EXPECT_EQ(lines[9].substr(37), "6000.000");

    // raykite's own reader takes the values as meant.
    std::string base_file(name_width, ' ');
    settings_results results{};
    load_raykite_settings(base_file, results, text_field(project + "/raykite.config", path_width));
    EXPECT_EQ(std::string(trimmed(base_file)), "traces.bin");
    // The file holds metres per second and the reader scales by 0.001, so 6000.000 becomes about
    // 6. The expected value is written as the same float product, since EXPECT_EQ compares exactly
    // and a rounded literal could differ in the last bit.
    EXPECT_EQ(results[9], 6000.0f * 0.001f);
    EXPECT_EQ(results[13], 5.0f);
    EXPECT_EQ(results[14], 1.0f);  // previous_model
    EXPECT_EQ(results[15], 0.0f);  // new_model
    EXPECT_EQ(results[16], 1.0f);  // layer

    layer_model model;
    read_model_file(project + "/raykite.out", model);
    EXPECT_EQ(model.nl, 3);
    EXPECT_EQ(model.vt[1], 2.0f);
    EXPECT_LT(model.vt[4], 0.0f);

    struct stat status {};
    ASSERT_EQ(::stat(exchange.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    EXPECT_EQ(exchange_line("change"), "no");
    EXPECT_EQ(exchange_line("option"), "80");
    EXPECT_EQ(exchange_line("layer"), "1");
    EXPECT_EQ(exchange_line("thickness_increment_m"), "100.0");
    EXPECT_TRUE(lock_file_names_in(exchange).empty());
    EXPECT_TRUE(lock_file_names_in(project).empty());
}

TEST_F(ctl_project, InitNeverReplacesAFileWithoutForce) {
    write_file(project + "/raykite.config", "kept\n");
    set_exchange_line("Vtop", "1234.5");
    const program_result again = ctl({"init", project});
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find("already exists"), std::string::npos) << again.err;
    EXPECT_EQ(read_file(project + "/raykite.config"), "kept\n");
    EXPECT_EQ(exchange_line("Vtop"), "1234.5");

    // A missing exchange file alone is no reason to touch the others.
    ::unlink(exchange_file("change").c_str());
    EXPECT_EQ(ctl({"init", "--exchange-only", project}).status, 1);
    EXPECT_FALSE(file_exists(exchange_file("change")));

    // With force the same call succeeds and puts the neutral values back: Vtop goes from 1234.5 to
    // 0.0, and the missing change file exists again with no in it.
    const program_result forced = ctl({"init", project, "--force"});
    ASSERT_EQ(forced.status, 0) << forced.err;
    EXPECT_NE(read_file(project + "/raykite.config"), "kept\n");
    EXPECT_EQ(exchange_line("Vtop"), "0.0");
    EXPECT_EQ(exchange_line("change"), "no");
}

TEST_F(ctl_project, InitTakesSettingsAndLayersAndRefusesWhatDoesNotFit) {
    // The exchange directory of this project is the default one inside it.
    const environment defaults{{"RAYKITE", ""}, {"RAYKITE_INVISIBLE", ""}};
    const auto init = [&](const std::vector<std::string>& args) {
        return run_program(built_program("tools/raykite-ctl"), args, defaults);
    };
    const std::string other = scratch.path() + "/other";
    const program_result made =
        init({"init", other, "--set", "reducing_vel_mps=8000", "--set", "data_traces=yes", "--set",
              "plot_min_t_s=-1.25", "--layer", "1500,1500,1200", "--layer", "1800,2400,800"});
    ASSERT_EQ(made.status, 0) << made.err;
    std::string base_file(name_width, ' ');
    settings_results results{};
    load_raykite_settings(base_file, results, text_field(other + "/raykite.config", path_width));
    EXPECT_EQ(results[9], 8000.0f * 0.001f);
    EXPECT_EQ(results[2], 1.0f);
    EXPECT_EQ(results[12], -1.25f);
    layer_model model;
    read_model_file(other + "/raykite.out", model);
    ASSERT_EQ(model.nl, 2);
    // A layer is given as top velocity, bottom velocity and thickness, and is stored in thousands:
    // 1800,2400,800 gives vb[2] as 2.4, and the 1200 of the first layer gives dz[1] as 1.2.
    EXPECT_EQ(model.vt[1], 1.5f);
    EXPECT_EQ(model.dz[1], 1.2f);
    EXPECT_EQ(model.vb[2], 2.4f);

    const std::vector<std::vector<std::string>> refused{
        {"--set", "reducing_vel_mps=12345678901"},  // more than 10 characters
        {"--set", "layer=100"},
        {"--set", "data_traces=maybe"},
        {"--set", "clip=123456"},
        {"--set", "base_file=" + std::string(41, 'a')},
        {"--set", "colour=red"},
        {"--set", "reducing_vel_mps"},
        {"--layer", "1500,1500"},
        {"--layer", "-1500,1500,100"},
        {"--bogus"},
    };
    for (const std::vector<std::string>& extra : refused) {
        SCOPED_TRACE(extra.back());
        // All rows share one directory name. Each refusal must leave it without these files, so
        // one left behind by a row would show up in the later rows too.
        const std::string dir = scratch.path() + "/refused";
        std::vector<std::string> args{"init", dir};
        args.insert(args.end(), extra.begin(), extra.end());
        const program_result r = init(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("raykite-ctl: "), std::string::npos);
        EXPECT_FALSE(file_exists(dir + "/raykite.config"));
        EXPECT_FALSE(file_exists(dir + "/.raykite/change"));
        EXPECT_FALSE(file_exists(dir + "/raykite.out"));
    }
}

TEST_F(ctl_project, ARaykiteTakingNoCommandTimesTheSecondOutAndLeavesNoLock) {
    publish_idle_raykite();
    // The first post finds change at no and turns it to yes. Nobody takes it, so the second waits
    // out its 0.5 seconds and gives up before it writes its own value: Vtop still reads 2500.0,
    // not 2600.
    ASSERT_EQ(post_no_wait({"vtop", "2500"}).status, 0);
    const program_result second = post_no_wait({"--timeout", "0.5", "vtop", "2600"});
    EXPECT_EQ(second.status, 1);
    EXPECT_NE(second.err.find("no raykite took the previous command"), std::string::npos)
        << second.err;
    EXPECT_EQ(exchange_line("Vtop"), "2500.0");
    EXPECT_EQ(exchange_line("change"), "yes");
    EXPECT_TRUE(lock_file_names_in(exchange).empty());
}

TEST_F(ctl_project, ALockNobodyReleasesIsNamedAndLeftAlone) {
    publish_idle_raykite();
    // An empty file under the lock's name is enough to hold the lock. The tool waits 0.3 seconds,
    // then names the file and leaves it in place; removing it is left to the separate unlock
    // command.
    write_file(exchange_file("option_locked"), "");
    const program_result r = ctl({"--timeout", "0.3", "redraw"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(exchange_file("option_locked")), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("raykite-ctl unlock"), std::string::npos) << r.err;
    EXPECT_TRUE(file_exists(exchange_file("option_locked")));
    EXPECT_EQ(exchange_line("change"), "no");
}

// A FIFO in the place of an exchange file would hold a writer in open() or write() with its
// lock taken for as long as nobody reads. raykite-ctl refuses it at once, naming it, before
// it posts anything, and leaves no lock behind. (That a front end stopped while it holds a
// lock still removes it first is shown on the lock itself, in the exchange tests.)
TEST_F(ctl_project, AFifoAsAnExchangeFileIsRefusedAndNoLockIsLeft) {
    const std::string vtop = exchange_file("Vtop");
    ASSERT_EQ(::unlink(vtop.c_str()), 0);
    ASSERT_EQ(::mkfifo(vtop.c_str(), 0600), 0);
    publish_idle_raykite();
    const program_result r = ctl({"--timeout", "60", "vtop", "3000"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(vtop + " is a FIFO, not a regular file"), std::string::npos) << r.err;
    EXPECT_TRUE(lock_file_names_in(exchange).empty());
    // The option stays at the 80 that init wrote: the value file is refused before the other files
    // of the command are changed.
    EXPECT_EQ(exchange_line("option"), "80");
    EXPECT_EQ(exchange_line("change"), "no");
}

// A FIFO or a huge file in the place of raykite's state: raykite-ctl says so at once,
// within its timeout and without gathering the file, instead of waiting in open() for a
// writer or reading gigabytes.
TEST_F(ctl_project, AStateThatIsNoBoundedRegularFileIsRefusedAtOnce) {
    struct row {
        const char* name;
        std::function<void(const std::string&)> make;
        std::string said;
    };
    const std::vector<row> rows = {
        {"FIFO", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
         " is a FIFO, not a regular file"},
        {"4 GB file",
         [](const std::string& path) {
             write_file(path, "{");
             // Growing the file by resize leaves a hole instead of written data, so on file
             // systems with sparse files it costs almost no disk. 4ull << 30 is 4294967296, the
             // number in the message; a plain int shift would overflow.
             std::filesystem::resize_file(path, 4ull << 30);
         },
         " holds 4294967296 bytes"},
    };
    for (const row& r : rows) {
        const std::string state = exchange_file("state.json");
        // remove reports no error when nothing is there, so this works whether or not a state
        // exists. Without it mkfifo would fail on an existing file.
        std::filesystem::remove(state);
        r.make(state);
        const program_result result = ctl({"--timeout", "5", "vtop-up"});
        EXPECT_EQ(result.status, 1) << r.name;
        EXPECT_NE(result.err.find(state + r.said), std::string::npos) << r.name << ": " << result.err;
        EXPECT_EQ(exchange_line("change"), "no") << r.name;
        std::filesystem::remove(state);
    }
}

TEST_F(ctl_project, PostingWithoutExchangeFilesSuggestsInit) {
    publish_idle_raykite();
    ::unlink(exchange_file("change").c_str());
    // Posting does not create the missing file itself; it fails and points the user to init.
    const program_result r = ctl({"quit"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("raykite-ctl init"), std::string::npos) << r.err;
    EXPECT_FALSE(file_exists(exchange_file("change")));
}

TEST_F(ctl_project, UnlockRemovesOnlyOldLocksAndStatusShowsThem) {
    const std::string fresh = exchange_file("Vtop_locked");
    const std::string old = exchange_file("Vbot_locked");
    // A lock on the configuration lies in the project rather than in the exchange directory, and
    // unlock has to look in both.
    const std::string old_config = project + "/raykite.config_locked";
    write_file(fresh, "");
    write_file(old, "");
    write_file(old_config, "");
    // Aged by 120 seconds, these two lie past the 60 second limit used below, while the fresh lock
    // stays well under it.
    age_file(old, 120);
    age_file(old_config, 120);

    const program_result status = ctl({"status"});
    ASSERT_EQ(status.status, 0) << status.err;
    EXPECT_NE(status.out.find(fresh), std::string::npos) << status.out;
    EXPECT_NE(status.out.find(old), std::string::npos) << status.out;
    EXPECT_NE(status.out.find("80 (redraw)"), std::string::npos) << status.out;

    const program_result unlock = ctl({"unlock", "--older-than", "60"});
    ASSERT_EQ(unlock.status, 0) << unlock.err;
    EXPECT_TRUE(file_exists(fresh));
    EXPECT_FALSE(file_exists(old));
    EXPECT_FALSE(file_exists(old_config));

    // An age of 0 is refused outright: it would take in locks of any age, including one a running
    // program has just made.
    EXPECT_EQ(ctl({"unlock", "--older-than", "0"}).status, 1);
    EXPECT_TRUE(file_exists(fresh));
}

}  // namespace
}  // namespace raykite::testing
