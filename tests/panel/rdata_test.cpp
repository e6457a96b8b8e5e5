/*
 * Runs rdata against a temporary project directory that the RAYKITE environment variable points
 * to. Each test writes the configuration it needs, or none, and then calls rdata directly or
 * through stops_with, which gathers the checks common to the failing cases. Arrays start out
 * filled with a sentinel, so an element that rdata should leave alone can be told from one it
 * wrote.
 */
#include "panel/rdata.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>

#include "core/raykite_error.h"
#include "tests/common/test_files.h"

namespace raykite {
namespace {

using namespace raykite::testing_support;

constexpr float sentinel = 77.0f;

// A project directory named by RAYKITE for the length of one test.
class Rdata : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* previous = std::getenv("RAYKITE");
        had_previous = previous != nullptr;
        // The text is copied because the pointer from getenv may no longer be valid after setenv
        // changes the variable.
        if (had_previous) previous_project = previous;
        ::setenv("RAYKITE", project.path().c_str(), 1);
    }
    void TearDown() override {
        if (had_previous) {
            ::setenv("RAYKITE", previous_project.c_str(), 1);
        } else {
            ::unsetenv("RAYKITE");
        }
    }

    // A configuration of 20 lines whose first value is `base_file`.
    void write_config(const std::string& base_file) {
        // Keys are padded to 35 columns and followed by "= ", so values start in column 38. The 19
        // other settings only fill the file up to its 20 lines.
        std::string text;
        for (int line = 1; line <= 20; ++line) {
            std::string key = line == 1 ? "base_file" : "setting_" + std::to_string(line);
            key.resize(35, ' ');
            text += key + "= " + (line == 1 ? base_file : std::string("  0")) + "\n";
        }
        write_text(project.file("raykite.config"), text);
    }

    // Returns the error text, or an empty string when rdata does not throw, which then fails the
    // caller's search for a message. A failed call must leave the amplitudes and low as they were
    // and no lock file behind.
    std::string stops_with() {
        std::vector<float> amp(12, sentinel);
        float low = sentinel, high = sentinel;
        ::testing::internal::CaptureStdout();
        std::string message;
        try {
            rdata(amp, 3, 4, 2, 3, low, high);
        } catch (const raykite_error& e) {
            message = e.what();
        }
        ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(amp, std::vector<float>(12, sentinel));
        EXPECT_EQ(low, sentinel);
        EXPECT_FALSE(std::filesystem::exists(project.file("raykite.config_locked")));
        return message;
    }

    scratch_directory project;
    bool had_previous = false;
    std::string previous_project;
};

TEST_F(Rdata, ReadsTheAmplitudeFileTheConfigurationNames) {
    write_config("shot7.bin");
    // Each record is one trace. The file holds three traces of four samples but only two of three
    // are asked for, and the surplus values are extreme, so reading too much would show in low or
    // high.
    std::vector<unsigned char> bytes;
    append(bytes, record_bytes({0.5f, -2.0f, 1.0f, 99.0f}));
    append(bytes, record_bytes({3.0f, 0.25f, -1.5f, -99.0f}));
    append(bytes, record_bytes({100.0f, 100.0f, 100.0f, 100.0f}));
    write_bytes(project.file("shot7.bin"), bytes);

    std::vector<float> amp(3 * 4, sentinel);
    float low = 0.0f, high = 0.0f;
    rdata(amp, 3, 4, 2, 3, low, high);
    // Trace index fastest: trace k, sample i at (k-1) + (i-1)*3.
    EXPECT_EQ(amp, (std::vector<float>{0.5f, 3.0f, sentinel, -2.0f, 0.25f, sentinel, 1.0f, -1.5f,
                                       sentinel, sentinel, sentinel, sentinel}));
    // Only the samples read count: the fourth samples and the third trace are not.
    EXPECT_EQ(low, -2.0f);
    EXPECT_EQ(high, 3.0f);
    EXPECT_FALSE(std::filesystem::exists(project.file("shot7.bin_locked")));
}

TEST_F(Rdata, StopsWhenTheConfigurationNamesNoFile) {
    // The line for base_file is present but has nothing after the equals sign, unlike the next
    // test, where there is no configuration at all.
    write_config("");
    const std::string message = stops_with();
    EXPECT_NE(message.find(project.file("raykite.config")), std::string::npos) << message;
    EXPECT_NE(message.find("base_file (line 1) is blank"), std::string::npos) << message;
}

TEST_F(Rdata, StopsWhenTheConfigurationCannotBeRead) {
    const std::string message = stops_with();
    EXPECT_NE(message.find(project.file("raykite.config")), std::string::npos) << message;
    EXPECT_NE(message.find("could not be read"), std::string::npos) << message;
}

}  // namespace
}  // namespace raykite
