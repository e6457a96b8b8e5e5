// raykite-web started with --attach serves the raykite already running in the project; when
// that raykite ends, raykite-web says so and ends too, instead of serving a page of a
// raykite that is no more.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/tools/support/project_fixture.h"

namespace raykite::testing {
namespace {

class web_attach : public project_fixture {};

TEST_F(web_attach, AnAttachedRaykiteWebEndsWithTheRaykiteItServes) {
    auto raykite = start_raykite();
    background_program web(built_program("tools/raykite-web"), {"--attach"},
                           project_environment(), "", project, scratch.path());
    for (int k = 0; k < 3000 && web.output().find("raykite-web: open") == std::string::npos; ++k) {
        ASSERT_TRUE(web.running()) << web.errors();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_NE(web.output().find("raykite-web: open"), std::string::npos) << web.errors();
    ASSERT_EQ(ctl({"--timeout", "30", "quit"}).status, 0);
    int status = -1;
    ASSERT_TRUE(raykite->wait_for_exit(30, status));
    ASSERT_TRUE(web.wait_for_exit(30, status)) << "raykite-web still serves an ended raykite";
    EXPECT_EQ(status, 0) << web.errors();
    EXPECT_NE(web.output().find("the raykite it was attached to is no more"), std::string::npos)
        << web.output();
}

}  // namespace
}  // namespace raykite::testing
