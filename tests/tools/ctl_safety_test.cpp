// raykite-ctl in an exchange directory others could tamper with: links in place of its
// files are never written through, and a directory writable by others is refused.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/tools/support/project_fixture.h"

namespace raykite::testing {
namespace {

// Puts the exchange directory into a state the tools must refuse, runs them, and checks that they
// exit with 1, print one error line and leave the values as they were. lines_in splits the error
// text so that a test can insist on exactly one line. One test replaces a value file by a link,
// the other opens the directory to all users.
class ctl_safety : public project_fixture {};

std::vector<std::string> lines_in(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        // Text without a final newline ends here: substr has already taken the rest, and adding 1
        // to npos would wrap to 0 and start over. "a\nb" gives two lines, and so does "a\nb\n".
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

TEST_F(ctl_safety, ALinkedValueFileIsRefusedAndItsTargetKept) {
    const std::string victim = scratch.file("victim.txt");
    write_file(victim, "mine\n");
    // symlink fails if the name exists, so the real value file is removed first.
    ASSERT_EQ(::unlink(exchange_file("Vtop").c_str()), 0);
    ASSERT_EQ(::symlink(victim.c_str(), exchange_file("Vtop").c_str()), 0);
    publish_idle_raykite();
    const program_result posted = ctl({"vtop", "1234"});
    EXPECT_EQ(posted.status, 1);
    const auto err = lines_in(posted.err);
    ASSERT_EQ(err.size(), 1u) << posted.err;
    EXPECT_NE(err[0].find(exchange_file("Vtop") + " is a symbolic link"), std::string::npos)
        << err[0];
    EXPECT_EQ(read_file(victim), "mine\n");
    EXPECT_TRUE(lock_file_names_in(exchange).empty());
    EXPECT_EQ(exchange_line("change"), "no");  // nothing was posted
}

TEST_F(ctl_safety, AnExchangeDirectoryWritableByOthersIsRefusedByEveryCommand) {
    ASSERT_EQ(::chmod(exchange.c_str(), 0777), 0);
    // A command that posts, one that reports and one that rewrites the exchange files: even
    // --force does not get past the check.
    const std::vector<std::vector<std::string>> commands = {
        {"vtop", "1500"}, {"status"}, {"init", "--exchange-only", "--force"}};
    for (const auto& command : commands) {
        const program_result result = ctl(command);
        EXPECT_EQ(result.status, 1) << command[0];
        const auto err = lines_in(result.err);
        ASSERT_EQ(err.size(), 1u) << result.err;
        EXPECT_NE(err[0].find("is writable by group or others"), std::string::npos) << err[0];
        EXPECT_NE(err[0].find("chmod go-w " + exchange), std::string::npos) << err[0];
    }
    EXPECT_EQ(exchange_line("Vtop"), "0.0");
    // raykite itself stops at start in the same directory, with the same line.
    const program_result run =
        run_program(built_program("driver/raykite"), {}, project_environment(), "", project);
    EXPECT_EQ(run.status, 1);
    const auto err = lines_in(run.err);
    ASSERT_EQ(err.size(), 1u) << run.err;
    EXPECT_NE(err[0].find("chmod go-w " + exchange), std::string::npos) << err[0];
}

}  // namespace
}  // namespace raykite::testing
