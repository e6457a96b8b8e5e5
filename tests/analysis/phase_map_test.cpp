// The project's phase map: its text form, the matching rules it gives the misfit, and its
// file in the project folder.
#include "analysis/phase_map.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "bench/reference_models.h"
#include "core/raykite_error.h"
#include "tests/common/scratch_directory.h"
#include "tests/common/test_files.h"

namespace raykite {
namespace {

using reference_models::model_of;

// 2 km/s over 1 km above a 4 km/s half-space: direct t = x/2, reflection
// sqrt(x^2 + 4)/2, head wave from 1.1547 km on t = x/4 + sqrt(3)/2.
layer_model two_layers() { return model_of({{2.0f, 2.0f, 1.0f}, {4.0f, 4.0f, 500.0f}}); }

double reflection_s(double x) { return std::sqrt(x * x + 4.0) / 2.0; }
double head_s(double x) { return x / 4.0 + std::sqrt(3.0) / 2.0; }

TEST(PhaseMap, ChoicesAreReadAndWrittenBack) {
    const struct {
        const char* text;
        int code;
        const char* written;
    } cases[] = {
        {"1=turn-2,head-3", 1, "turn-2,head-3"},
        {" 2 = refl-5 ", 2, "refl-5"},
        {"3=first", 3, "first"},
        {"5 =nearest", 5, "nearest"},
        {"7=direct, head-2,direct", 7, "direct,head-2"},  // a branch named twice counts once
    };
    for (const auto& c : cases) {
        phase_map map;
        set_phase_choice(c.text, map);
        ASSERT_EQ(map.size(), 1u) << c.text;
        ASSERT_TRUE(map.contains(c.code)) << c.text;
        EXPECT_EQ(phase_choice_text(map.at(c.code)), c.written) << c.text;
    }
    // The file form reads back to the same map.
    phase_map map;
    for (const char* text : {"1=turn-2,head-3", "3=first", "2=refl-5"}) set_phase_choice(text, map);
    EXPECT_EQ(parse_phase_map(phase_map_text(map), "test"), map);
    EXPECT_EQ(parse_phase_map("# mine\n\n 2 = refl-5 # the mid-crust\n3=first\n1=turn-2,head-3\n",
                              "test"),
              map);
}

TEST(PhaseMap, FaultsNameTheTextAndTheLine) {
    const struct {
        const char* text;
        const char* says;
    } cases[] = {
        {"1", "CODE=BRANCH"},
        {"x=turn-1", "whole number"},
        {"=turn-1", "whole number"},
        {"1=", "\"\" is no branch name"},
        {"1=turn-99", "\"turn-99\" is no branch name"},
        {"1=turn-2,", "\"\" is no branch name"},
        {"1=firsts", "\"firsts\" is no branch name"},
    };
    for (const auto& c : cases) {
        phase_map map;
        try {
            set_phase_choice(c.text, map);
            ADD_FAILURE() << c.text << " was taken";
        } catch (const raykite_error& error) {
            EXPECT_NE(std::string(error.what()).find(c.says), std::string::npos)
                << c.text << ": " << error.what();
        }
        EXPECT_TRUE(map.empty()) << c.text;
    }
    try {
        parse_phase_map("1=turn-2\n\n3=bogus\n", "project/phase-map.txt");
        ADD_FAILURE() << "a bad line was taken";
    } catch (const raykite_error& error) {
        EXPECT_NE(std::string(error.what()).find("project/phase-map.txt line 3"), std::string::npos)
            << error.what();
    }
}

TEST(PhaseMap, EachCodeIsMatchedByItsOwnRule) {
    // At 3 km: direct 1.5 s, head wave 1.616 s, reflection 1.803 s. A pick at 1.79 s goes
    // to the reflection when nearest of all (code 1), to the direct wave when first
    // arrival (code 2), to the head wave when mapped to it (code 3).
    const std::vector<table_pick> picks = {{3.0, 1.79, 0.01, 1},
                                           {3.0, 1.79, 0.01, 2},
                                           {3.0, 1.79, 0.01, 3},
                                           {3.0, 1.79, 0.01, 4},
                                           {0.5, 0.30, 0.01, 3}};
    phase_map map;
    for (const char* text : {"1=nearest", "2=first", "3=head-2"}) set_phase_choice(text, map);
    const misfit_result r = misfit_of_model(two_layers(), {}, picks, misfit_options_of(map));
    ASSERT_TRUE(r.residuals[0].branch && r.residuals[1].branch && r.residuals[2].branch);
    EXPECT_EQ(branch_name(*r.residuals[0].branch), "refl-1");
    EXPECT_NEAR(r.residuals[0].computed_s, reflection_s(3.0), 1e-6);
    EXPECT_EQ(branch_name(*r.residuals[1].branch), "direct");
    EXPECT_NEAR(r.residuals[1].computed_s, 1.5, 1e-9);
    EXPECT_EQ(branch_name(*r.residuals[2].branch), "head-2");
    EXPECT_NEAR(r.residuals[2].computed_s, head_s(3.0), 1e-6);
    // A code the map does not name takes the nearest of all.
    ASSERT_TRUE(r.residuals[3].branch);
    EXPECT_EQ(branch_name(*r.residuals[3].branch), "refl-1");
    // Code 3 at 0.5 km, short of where the head wave starts: uncovered, not given another.
    EXPECT_FALSE(r.residuals[4].branch);
    EXPECT_EQ(r.uncovered, 1u);
    EXPECT_EQ(r.matched, 4u);
}

TEST(PhaseMap, ToolOptionsOverrideTheProjectsFile) {
    testing::scratch_directory scratch;
    const std::string project = scratch.file("project");
    std::filesystem::create_directory(project);
    EXPECT_TRUE(read_project_phase_map(project).empty());
    phase_map map;
    set_phase_choice("3=head-2", map);
    write_project_phase_map(project, map);
    EXPECT_EQ(testing_support::read_text(project + "/phase-map.txt"), phase_map_text(map));
    EXPECT_EQ(read_project_phase_map(project), map);

    // No options: the project's map; --phase or --first-arrivals: those only.
    EXPECT_EQ(misfit_options_of({}, false, project).phase_map.at(3).front(),
              *branch_of_name("head-2"));
    const misfit_options given = misfit_options_of({"3=refl-1"}, false, project);
    EXPECT_EQ(given.phase_map.at(3), std::vector<branch_id>{*branch_of_name("refl-1")});
    const misfit_options first = misfit_options_of({}, true, project);
    EXPECT_TRUE(first.first_arrivals);
    EXPECT_TRUE(first.phase_map.empty());
    EXPECT_THROW(misfit_options_of({"3=nothing"}, false, project), raykite_error);

    // A file that cannot be read is said so, with its line.
    testing_support::write_text(project + "/phase-map.txt", "3=head-2\n4 head-3\n");
    EXPECT_THROW(read_project_phase_map(project), raykite_error);
    // Clearing removes the file.
    write_project_phase_map(project, {});
    EXPECT_FALSE(std::filesystem::exists(project + "/phase-map.txt"));
    EXPECT_TRUE(read_project_phase_map(project).empty());
}

}  // namespace
}  // namespace raykite
