// The program's state and a recording canvas in the test process, against a temporary
// project that RAYKITE and RAYKITE_INVISIBLE name for the length of one test.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>

#include "driver/run_state.h"
#include "recording_canvas.h"
#include "test_project.h"

namespace raykite::testing {

class in_process_run : public ::testing::Test {
  protected:
    test_project project;
    std::unique_ptr<run_state> state = std::make_unique<run_state>();
    recording_canvas plot;

    void SetUp() override {
        ::setenv("RAYKITE", project.project.c_str(), 1);
        ::setenv("RAYKITE_INVISIBLE", project.exchange.c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("RAYKITE");
        ::unsetenv("RAYKITE_INVISIBLE");
    }
};

}  // namespace raykite::testing
