// raykite-ctl phase-map: the project's phase map shown, set code by code and cleared; a set
// with a mapping it cannot read writes nothing.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/common/test_files.h"
#include "tests/tools/support/project_fixture.h"

namespace raykite::testing {
namespace {

class ctl_phase_map : public project_fixture {};

TEST_F(ctl_phase_map, SetShowAndClear) {
    const std::string file = project + "/phase-map.txt";
    program_result r = ctl({"phase-map"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("no phase map"), std::string::npos) << r.out;
    EXPECT_FALSE(std::filesystem::exists(file));

    r = ctl({"phase-map", "set", "1=turn-2,head-3", "5=head-6"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Set again code by code: the other codes stay.
    r = ctl({"phase-map", "set", "5=first", "3=refl-5"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string lines = "1 = turn-2,head-3\n3 = refl-5\n5 = first\n";
    EXPECT_NE(r.out.find(lines), std::string::npos) << r.out;
    EXPECT_NE(testing_support::read_text(file).find(lines), std::string::npos);
    EXPECT_NE(ctl({"phase-map", "show"}).out.find(lines), std::string::npos);

    // One bad mapping among good ones: refused, the file as it was.
    const std::string before = testing_support::read_text(file);
    r = ctl({"phase-map", "set", "2=refl-4", "4=turn-77"});
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("\"turn-77\" is no branch name"), std::string::npos) << r.err;
    EXPECT_EQ(testing_support::read_text(file), before);
    for (const std::vector<std::string>& bad :
         {std::vector<std::string>{"phase-map", "set"}, {"phase-map", "sat", "1=first"},
          {"phase-map", "clear", "now"}, {"phase-map", "show", "all"}}) {
        r = ctl(bad);
        EXPECT_NE(r.status, 0) << bad[1];
        EXPECT_FALSE(r.err.empty()) << bad[1];
    }
    EXPECT_EQ(testing_support::read_text(file), before);

    r = ctl({"phase-map", "clear"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_NE(r.out.find("no phase map"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace raykite::testing
