// No exchange routine opens a file of the exchange directory through a symbolic link: a
// link in place of a value file, of "change" or of a lock name leaves the file it points to
// as it was.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

#include "core/raykite_error.h"
#include "core/text_field.h"
#include "exchange/exchange_files.h"
#include "exchange/locked_transfer.h"
#include "support/path_field.h"
#include "tests/common/exchange_scratch.h"

namespace raykite {
namespace {

using namespace raykite::testing;

TEST(ExchangeLinks, ALinkedExchangeFileStopsTheRoutineNamingItAndLeavesItsTargetAlone) {
    struct row {
        const char* file;
        std::function<void(const std::string&)> run;
    };
    const std::vector<row> rows = {
        {"Vtop",
         [](const std::string& p) {
             float v = 0;
             take_crest_speed(v, p);
         }},
        {"Vbot",
         [](const std::string& p) {
             float v = 0;
             take_base_speed(v, p);
         }},
        {"option",
         [](const std::string& p) {
             int n = 0;
             take_command(n, p);
         }},
        {"change",
         [](const std::string& p) {
             bool yes = false;
             take_flag(yes, p);
         }},
        {"change", [](const std::string& p) { put_flag(text_field("no", name_width), p); }},
    };
    for (const row& r : rows) {
        scratch_directory scratch;
        const std::string victim = scratch.file("victim.txt");
        write_file(victim, "yes\n");
        const std::string path = scratch.file(r.file);
        ASSERT_EQ(::symlink(victim.c_str(), path.c_str()), 0);
        captured_terminal terminal;
        try {
            r.run(path_field(path));
            ADD_FAILURE() << r.file << ": a linked exchange file was used";
        } catch (const raykite_error& error) {
            const std::string line = error.what();
            EXPECT_NE(line.find(path + " is a symbolic link"), std::string::npos) << line;
            EXPECT_EQ(line.find('\n'), std::string::npos) << line;
        }
        terminal.shown();
        EXPECT_EQ(read_file(victim), "yes\n") << r.file;
        EXPECT_EQ(lock_files_in(scratch.path()), 0) << r.file;
    }
}

// A link in the lock's place is a lock held by someone else: the routine waits, and the
// file the link points to is neither written nor removed.
TEST(ExchangeLinks, ALinkedLockNameIsWaitedForAndItsTargetLeftAlone) {
    scratch_directory scratch;
    const std::string victim = scratch.file("victim.txt");
    write_file(victim, "keep\n");
    const std::string change = scratch.file("change");
    write_file(change, "yes\n");
    const std::string lock = change + "_locked";
    ASSERT_EQ(::symlink(victim.c_str(), lock.c_str()), 0);
    std::thread other_party([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ::unlink(lock.c_str());
    });
    put_flag(text_field("no", name_width), path_field(change));
    other_party.join();
    EXPECT_EQ(read_file(change), "no\n");
    EXPECT_EQ(read_file(victim), "keep\n");
    EXPECT_FALSE(file_exists(lock));
}

}  // namespace
}  // namespace raykite
