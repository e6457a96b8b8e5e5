// A save killed before its rename leaves a temporary file beside the model file; the next
// start of raykite removes it and says so.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/front_end.h"
#include "support/program_run.h"
#include "support/test_project.h"

namespace raykite {
namespace {

using namespace raykite::testing;

TEST(Leftovers, TemporaryFilesOfAKilledSaveAreRemovedAtStart) {
    test_project project;
    project.write_config({});
    project.write_model(one_layer_model());
    const std::filesystem::path leftovers[] = {project.project / ".raykite.out.partial-k9Xq2Z",
                                               project.project / "..raykite.out.partial-Ab12Cd",
                                               project.project / ".model.txt.partial-000000"};
    for (const auto& path : leftovers) write_file(path, "half a model");
    // Not the writer's name: left alone.
    const std::filesystem::path other = project.project / ".raykite.out.backup";
    write_file(other, "the user's own");
    write_file(project.root / "stdin.txt", "");
    program_run run(project.project, project.exchange, "/null", project.root / "stdin.txt",
                    project.root, project.root);
    ASSERT_TRUE(send_command(project.exchange, 80));
    for (const auto& path : leftovers) {
        EXPECT_FALSE(std::filesystem::exists(path)) << path;
        EXPECT_NE(run.standard_output().find(" removed " + path.string() +
                                             ", left over from an interrupted save\n"),
                  std::string::npos)
            << run.standard_output();
    }
    EXPECT_EQ(read_file(other), "the user's own");
    ASSERT_TRUE(send_command(project.exchange, 99));
    EXPECT_EQ(run.wait_for_exit(), 0);
}

}  // namespace
}  // namespace raykite
