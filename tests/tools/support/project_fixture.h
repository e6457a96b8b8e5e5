// A fresh project made by `raykite-ctl init` in a scratch directory, and raykite-ctl run
// against it.
#pragma once

#include <gtest/gtest.h>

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

    scratch_directory scratch;
    std::string project;
    std::string exchange;
};

}  // namespace raykite::testing
