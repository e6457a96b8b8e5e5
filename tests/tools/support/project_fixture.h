// A fresh project made by `raykite-ctl init` in a scratch directory, and raykite-ctl run
// against it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/common/programs.h"

namespace raykite::testing {

class project_fixture : public ::testing::Test {
  protected:
    void SetUp() override;

    // RAYKITE and RAYKITE_INVISIBLE of the project, and no display.
    environment project_environment() const;
    program_result ctl(const std::vector<std::string>& args) const;
    std::string exchange_file(const std::string& name) const;
    // The first line of an exchange file.
    std::string exchange_line(const std::string& name) const;
    void set_exchange_line(const std::string& name, const std::string& line) const;
    // The live state of a raykite of this project that takes no command: this test's own
    // process stands in for it, so raykite-ctl finds it running.
    void publish_idle_raykite() const;
    // raykite started in the project with `input` on its terminal, once it runs there.
    std::unique_ptr<background_program> start_raykite(const std::string& input = "") const;
    // kill -9 of a front end while it holds no lock file of the exchange but the post
    // note's (which raykite removes once it is stale): another one left behind would hold
    // up every other party, which is another fault than a test's kill is about.
    void kill_outside_locks(background_program& front_end) const;
    // raykite-ctl posting without waiting for a reply, as to the idle raykite.
    program_result post_no_wait(std::vector<std::string> args) const;
    // raykite's first layer's top velocity as saved in the project's raykite.out.
    float saved_top_kmps() const;

    scratch_directory scratch;
    mutable int raykites_started_ = 0;  // each keeps its output in its own folder
    std::string project;
    std::string exchange;
};

}  // namespace raykite::testing
