// A temporary raykite project for tests: a project directory with its exchange directory,
// the configuration file in its fixed columns, binary model files and exchange files.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "model/layer_model.h"
#include "tests/common/exchange_scratch.h"

namespace raykite::testing {

// The value texts of the 20 lines of "raykite.config", as they stand from column 38.
struct config_lines {
    std::string base_file = "traces.bin";
    std::string pre_digitized_xt_pairs = "no";
    std::string data_traces = "no";
    std::string clip = "1.0";
    std::string min_t_s = "0.0";
    std::string min_x_m = "0.0";
    std::string data_x_inc_m = "100.0";
    std::string source_depth_m = "0.0";
    std::string receiver_depth_m = "0.0";
    std::string reducing_vel_mps = "8000.0";
    std::string plot_min_x_m = "0.0";
    std::string plot_max_x_m = "10000.0";
    std::string plot_min_t_s = "-1.0";
    std::string plot_max_t_s = "5.0";
    std::string previous_model = "yes";
    std::string new_model = "no";
    std::string layer = "1";
    std::string vtopnbot_factor = "1.0";
    std::string vincrement_mps = "100.0";
    std::string thickness_increment_m = "100.0";
};

// The file text: key in columns 1-35, "=" in 36, a blank in 37, the value from 38.
std::string config_text(const config_lines& lines);

// One layer, 1.5 to 2.5 km/s over 1 km, and the terminating element.
layer_model one_layer_model();

// The binary model file of `model`: records 1..nl+1 of 36 bytes.
std::string model_bytes(const layer_model& model);

// What `action` writes on standard output.
std::string captured_stdout(const std::function<void()>& action);

class test_project {
  public:
    test_project();
    ~test_project();
    test_project(const test_project&) = delete;
    test_project& operator=(const test_project&) = delete;

    std::filesystem::path root;      // the temporary directory, removed at the end
    std::filesystem::path project;   // RAYKITE
    std::filesystem::path exchange;  // RAYKITE_INVISIBLE, with every exchange file present

    void write_config(const config_lines& lines) const;
    void write_model(const layer_model& model) const;
};

}  // namespace raykite::testing
