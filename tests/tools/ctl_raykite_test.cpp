// raykite-ctl against the real raykite: a burst of commands posted as fast as the tool goes
// is carried out completely, each command once and in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "model/model_file.h"
#include "tests/tools/support/project_fixture.h"

namespace raykite::testing {
namespace {

// Drives a running raykite through the exchange directory with raykite-ctl, then checks what it
// printed and saved. In each test start_raykite comes first, commands are posted one by one or
// from several programs at once, and a final quit lets the process end. Output and raykite.out are
// read only after wait_for_exit, because before that raykite may still be writing them.
// velocity_lines reduces the output to the velocity changes, which two of the tests compare with
// the list built while posting.
class ctl_raykite : public project_fixture {};

// The values printed by raykite's "new Vtop" and "new Vbot" lines, in the order printed,
// as "top 3000." and "bottom 4001.".
std::vector<std::string> velocity_lines(const std::string& output) {
    std::vector<std::string> found;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        // A line counts only if it starts with one of these exact texts, blanks included, and the
        // rest becomes the value: " L 982  new Vtop is 3000." gives "top 3000.". Other output is
        // skipped.
        for (const auto& [text, name] :
             {std::pair{std::string(" L 982  new Vtop is "), "top "},
              std::pair{std::string(" L 964 new Vbot is "), "bottom "}}) {
            if (line.starts_with(text)) found.push_back(name + line.substr(text.size()));
        }
    }
    return found;
}

TEST_F(ctl_raykite, BurstOfFiftyCommandsIsCarriedOutOnceEachInOrder) {
    const auto raykite = start_raykite();
    std::vector<std::string> expected;
    for (int i = 0; i < 50; ++i) {
        // Even steps set the top to 3000 + i and odd ones the bottom to 4000 + i, so the list
        // begins with top 3000. and bottom 4001. No value occurs twice, so a lost, repeated or
        // swapped command changes the list.
        const bool top = i % 2 == 0;
        const std::string value = std::to_string((top ? 3000 : 4000) + i);
        const program_result posted = ctl({"--timeout", "60", top ? "vtop" : "vbot", value});
        ASSERT_EQ(posted.status, 0) << "command " << i << ": " << posted.err;
        expected.push_back(std::string(top ? "top " : "bottom ") + value + ".");
    }
    // Saved while the burst's last command is surely taken: quit waits for it.
    ASSERT_EQ(ctl({"--timeout", "60", "quit"}).status, 0);
    int status = -1;
    ASSERT_TRUE(raykite->wait_for_exit(120, status)) << "raykite did not end after quit";
    EXPECT_EQ(status, 0) << raykite->errors();

    EXPECT_EQ(velocity_lines(raykite->output()), expected);
    layer_model model;
    read_model_file(project + "/raykite.out", model);
    // The last values win: step 48 set the top to 3048 and step 49 the bottom to 4049. Both go to
    // layer 1, the layer init selects.
    EXPECT_EQ(model.vt[1], 3048.0f * 0.001f);
    EXPECT_EQ(model.vb[1], 4049.0f * 0.001f);
    EXPECT_EQ(read_file(project + "/raykite.out"), read_file(project + "/.raykite.out"));
    EXPECT_TRUE(lock_files_in(exchange).empty());
}

TEST_F(ctl_raykite, FrontEndsPostingAtOnceAreTakenOneAfterAnother) {
    const auto raykite = start_raykite();
    std::vector<std::unique_ptr<background_program>> posters;
    std::vector<std::string> expected;
    for (int i = 0; i < 8; ++i) {
        const std::string value = std::to_string(3100 + i);
        const std::string logs = scratch.path() + "/poster" + std::to_string(i);
        std::filesystem::create_directory(logs);
        posters.push_back(std::make_unique<background_program>(
            built_program("tools/raykite-ctl"),
            std::vector<std::string>{"--timeout", "60", "vtop", value}, project_environment(), "",
            project, logs));
        expected.push_back("top " + value + ".");
    }
    for (const auto& poster : posters) {
        int status = -1;
        ASSERT_TRUE(poster->wait_for_exit(120, status));
        EXPECT_EQ(status, 0) << poster->errors();
    }
    // quit goes out only after every poster has ended; posted earlier, it could stop raykite while
    // commands were still waiting.
    ASSERT_EQ(ctl({"--timeout", "60", "quit"}).status, 0);
    int status = -1;
    ASSERT_TRUE(raykite->wait_for_exit(120, status)) << "raykite did not end after quit";
    // In whatever order they came, every command was carried out exactly once.
    std::vector<std::string> seen = velocity_lines(raykite->output());
    // The values all have four digits, so text order equals number order and the sorted list lines
    // up with expected. Sorting keeps duplicates, so a command carried out twice would still show.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, expected);
}

TEST_F(ctl_raykite, InitMakesAProjectRaykiteStartsInAndSavesOnCommand) {
    const auto raykite = start_raykite();
    // The order matters: layer 2 comes first because thickness and vtop act on the current layer,
    // and save-table stands between them so that the table catches one change but not the other.
    for (const std::vector<std::string>& command : {std::vector<std::string>{"layer", "2"},
                                                    {"thickness", "1500"},
                                                    {"save-table"},
                                                    {"vtop", "4200"},
                                                    {"save-model"},
                                                    {"quit"}}) {
        const program_result posted = ctl([&] {
            std::vector<std::string> args{"--timeout", "60"};
            args.insert(args.end(), command.begin(), command.end());
            return args;
        }());
        ASSERT_EQ(posted.status, 0) << command[0] << ": " << posted.err;
    }
    int status = -1;
    ASSERT_TRUE(raykite->wait_for_exit(120, status)) << "raykite did not end after quit";
    EXPECT_EQ(status, 0) << raykite->errors();
    const std::string output = raykite->output();
    EXPECT_NE(output.find("modified model prior to layer change:"), std::string::npos);
    EXPECT_NE(output.find("L 982  new Vtop is 4200."), std::string::npos);

    // working_model.txt holds the thickness set before it was written, not the later vtop.
    const std::string table = read_file(project + "/working_model.txt");
    EXPECT_NE(table.find("   2 4.00000 5.00000 1.50000"), std::string::npos) << table;
    layer_model model;
    read_model_file(project + "/raykite.out", model);
    EXPECT_EQ(model.dz[2], 1500.0f * 0.001f);
    EXPECT_EQ(model.vt[2], 4200.0f * 0.001f);
}

}  // namespace
}  // namespace raykite::testing
