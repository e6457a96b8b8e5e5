// The whole-file writer's clean-up of what a killed writer left: only its own temporary
// names beside the target are removed.
#include "core/file_output.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/common/exchange_scratch.h"

namespace raykite {
namespace {

using testing::file_exists;
using testing::scratch_directory;
using testing::write_file;

TEST(FileOutput, RemovesOnlyTheWritersOwnLeftoverTemporaries) {
    scratch_directory scratch;
    const std::string target = scratch.file("raykite.out");
    write_file(target, "model");
    struct row {
        std::string name;
        bool removed;
    };
    const std::vector<row> rows = {
        {".raykite.out.partial-AbC123", true},
        {".raykite.out.partial-zzzzzz", true},
        {".raykite.out.partial-AbC12", false},    // five letters
        {".raykite.out.partial-AbC1234", false},  // seven
        {".raykite.out.partial-ab-123", false},   // not mkstemp's letters
        {".raykite.out.partial-", false},
        {"raykite.out.partial-AbC123", false},  // not hidden
        {".model.txt.partial-AbC123", false},   // another target's
        {".raykite.out.AbC123", false},         // not marked as partial
    };
    for (const row& r : rows) write_file(scratch.file(r.name), "partial");
    // A directory of that name is not a temporary file.
    ASSERT_EQ(::mkdir(scratch.file(".raykite.out.partial-DIR123").c_str(), 0700), 0);

    std::vector<std::string> removed = remove_leftover_temporaries(target);
    std::sort(removed.begin(), removed.end());
    EXPECT_EQ(removed, (std::vector<std::string>{scratch.file(".raykite.out.partial-AbC123"),
                                                 scratch.file(".raykite.out.partial-zzzzzz")}));
    for (const row& r : rows) EXPECT_EQ(file_exists(scratch.file(r.name)), !r.removed) << r.name;
    EXPECT_TRUE(file_exists(scratch.file(".raykite.out.partial-DIR123")));
    EXPECT_TRUE(file_exists(target));
    // A real write leaves nothing for the next clean-up.
    replace_file(target, "new model");
    EXPECT_TRUE(remove_leftover_temporaries(target).empty());
}

}  // namespace
}  // namespace raykite
