/*
 * Asks project_config for the project directory (RAYKITE) and the exchange directory
 * (RAYKITE_INVISIBLE) under controlled environments and checks the answers, the directories
 * created and the refusals. Each test sets variables through scoped_environment, works in a
 * scratch directory where it needs real paths, and calls the ask helper, which handles the padded
 * fields. Asking for the exchange directory has a side effect: it is created if absent, and an
 * existing one is checked for owner and write permissions. Environment and working directory
 * belong to the whole process, so they are put back after use.
 */
#include "config/project_config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>

#include "core/raykite_error.h"
#include "core/text_field.h"
#include "support/scoped_environment.h"

namespace raykite {
namespace {

using testing::scoped_environment;
using testing::scratch_directory;

// Runs `body` with the working directory set to `directory`, then goes back.
template <class Body>
void in_directory(const std::string& directory, Body body) {
    // Must be read before the change below, as it is the only record of where to return.
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(directory);
    body();
    std::filesystem::current_path(previous);
}

std::string ask(const std::string& key, std::size_t width = path_width) {
    // The starting text shows whether the answer replaced it: an unknown key must give blanks, not
    // "left over".
    std::string directory = "left over";
    project_config(text_field(key, width), directory);
    return directory;
}

bool is_directory_with_mode(const std::string& path, mode_t mode) {
    struct stat info {};
    // The mask keeps only the permission bits, so a sticky or set-id bit does not affect the
    // comparison, which is otherwise exact.
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
           (info.st_mode & 0777) == mode;
}

TEST(ProjectConfig, DirectoriesFromTheEnvironmentOrDefaults) {
    scratch_directory scratch;
    const std::string project = scratch.file("project");
    const std::string exchange = scratch.file("exchange");
    // Only the project directory is made here; the exchange directory is left for project_config
    // to create.
    std::filesystem::create_directory(project);
    // The working directory is reported with symbolic links resolved, so the expected path has to
    // be resolved too.
    const std::string cwd = std::filesystem::canonical(scratch.path()).string();

    struct row {
        std::optional<std::string> raykite, invisible;
        std::string expected_project, expected_exchange;
    };
    // An unset RAYKITE falls back to the working directory, and an unset RAYKITE_INVISIBLE to
    // ".raykite" inside whichever project directory was chosen.
    const std::vector<row> rows = {
        {project, exchange, project, exchange},
        {project, std::nullopt, project, project + "/.raykite"},
        {std::nullopt, exchange, cwd, exchange},
        {std::nullopt, std::nullopt, cwd, cwd + "/.raykite"},
        // A variable set to nothing counts as unset.
        {std::string(), std::string(), cwd, cwd + "/.raykite"},
    };
    // The defaults depend on the working directory, so running here keeps the ".raykite"
    // directories inside the scratch area.
    in_directory(scratch.path(), [&] {
        for (const row& r : rows) {
            scoped_environment raykite("RAYKITE", r.raykite ? r.raykite->c_str() : nullptr);
            scoped_environment invisible("RAYKITE_INVISIBLE",
                                         r.invisible ? r.invisible->c_str() : nullptr);
            EXPECT_EQ(ask("RAYKITE"), text_field(r.expected_project, path_width));
            EXPECT_EQ(ask("RAYKITE_INVISIBLE"), text_field(r.expected_exchange, path_width));
            // The exchange directory now exists, private to the user.
            EXPECT_TRUE(is_directory_with_mode(r.expected_exchange, 0700)) << r.expected_exchange;
            // Some rows share an exchange path, so it is removed to make the next row prove
            // creation again.
            std::filesystem::remove(r.expected_exchange);
        }
    });
}

TEST(ProjectConfig, SameAnswerOnEveryCallAndFieldWidthOfTheKey) {
    scratch_directory scratch;
    scoped_environment raykite("RAYKITE", scratch.path().c_str());
    scoped_environment invisible("RAYKITE_INVISIBLE", nullptr);
    const std::string first = ask("RAYKITE_INVISIBLE");
    // The second call meets the directory that the first one made and must accept it.
    EXPECT_EQ(ask("RAYKITE_INVISIBLE"), first);
    EXPECT_EQ(trimmed(first), scratch.path() + "/.raykite");

    const std::string narrow = ask("RAYKITE", exchange_path_width);
    // The answer is padded to the width of the key it was asked with, not to a fixed path_width.
    EXPECT_EQ(narrow.size(), exchange_path_width);
    EXPECT_EQ(trimmed(narrow), scratch.path());
}

TEST(ProjectConfig, ExistingExchangeDirectoryIsKeptAsItIs) {
    scratch_directory scratch;
    // Mode 0755 lets others read but not write, so it is accepted and must not be tightened to
    // 0700. The chmod is needed because mkdir's mode is reduced by the umask.
    const std::string exchange = scratch.file("shared");
    ::mkdir(exchange.c_str(), 0755);
    ::chmod(exchange.c_str(), 0755);
    scoped_environment invisible("RAYKITE_INVISIBLE", exchange.c_str());
    EXPECT_EQ(trimmed(ask("RAYKITE_INVISIBLE")), exchange);
    EXPECT_TRUE(is_directory_with_mode(exchange, 0755));
}

// A directory others can write to, or one of another user, is refused with one line that
// names it and says how to mend it; so is one that cannot be made.
TEST(ProjectConfig, ExchangeDirectoryOfOthersOrWritableByOthersIsRefused) {
    struct row {
        const char* what;
        mode_t mode;
        bool foreign;
        std::string expected;  // part of the message
    };
    // The sticky bit does not excuse a world-writable directory, and a private mode does not
    // excuse a foreign owner.
    const std::vector<row> rows = {
        {"group-writable", 0770, false, "is writable by group or others"},
        {"world-writable", 0757, false, "is writable by group or others"},
        {"world-writable with the sticky bit", 01777, false, "is writable by group or others"},
        {"another user's", 0700, true, "belongs to user 65534"},
    };
    for (const row& r : rows) {
        // Skips just this row, so the other refusals are still tested when the run is not by root.
        if (r.foreign && ::geteuid() != 0) {
            std::cout << "skipped " << r.what
                      << ": giving a directory to another user needs root\n";
            continue;
        }
        scratch_directory scratch;
        const std::string exchange = scratch.file("exchange");
        ASSERT_EQ(::mkdir(exchange.c_str(), 0700), 0);
        // A usual umask would strip the group and other write bits from mkdir, so the mode is set
        // explicitly.
        ASSERT_EQ(::chmod(exchange.c_str(), r.mode), 0);
        if (r.foreign) {
            ASSERT_EQ(::chown(exchange.c_str(), 65534, 65534), 0);
        }
        scoped_environment invisible("RAYKITE_INVISIBLE", exchange.c_str());
        try {
            ask("RAYKITE_INVISIBLE");
            ADD_FAILURE() << r.what << " exchange directory accepted";
        } catch (const raykite_error& error) {
            const std::string line = error.what();
            EXPECT_NE(line.find("the exchange directory " + exchange + " " + r.expected),
                      std::string::npos)
                << line;
            // The suggested remedy depends on the fault: hand the directory to the effective user,
            // or take write permission from group and others.
            const std::string mend =
                r.foreign ? "chown " + std::to_string(::geteuid()) : "chmod go-w " + exchange;
            EXPECT_NE(line.find(mend), std::string::npos) << line;
        }
    }
    scratch_directory scratch;
    // The parents "no/such" do not exist and are not created on the way, hence ENOENT.
    const std::string unmade = scratch.file("no/such/exchange");
    scoped_environment invisible("RAYKITE_INVISIBLE", unmade.c_str());
    try {
        ask("RAYKITE_INVISIBLE");
        ADD_FAILURE() << "an exchange directory that cannot be made was accepted";
    } catch (const raykite_error& error) {
        EXPECT_EQ(std::string(error.what()),
                  "cannot create the exchange directory " + unmade + ": " + std::strerror(ENOENT));
    }
}

TEST(ProjectConfig, UnknownKeyGivesBlankField) {
    // HOME is usually set in the environment, yet it gives blanks: the key is not simply looked up
    // as a variable name.
    EXPECT_EQ(ask("HOME"), std::string(path_width, ' '));
    EXPECT_EQ(ask(""), std::string(path_width, ' '));
}

TEST(ProjectConfig, DirectoryLongerThanItsFieldStops) {
    // 305 characters in all. The call must throw, since a path cut to fit would name a different
    // directory.
    const std::string long_directory = "/tmp/" + std::string(300, 'd');
    scoped_environment raykite("RAYKITE", long_directory.c_str());
    EXPECT_THROW(ask("RAYKITE"), raykite_error);
}

}  // namespace
}  // namespace raykite
