/*
 * Builds a temporary project on disk with an exchange directory inside it, and removes both when
 * the object goes. Construction fills the exchange files with their idle contents; the
 * configuration and the model are written separately, so a test can leave either out. Both are
 * first formed in memory, the configuration as padded text lines and the model as binary records.
 */
#include "test_project.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <bit>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace raykite::testing {
namespace {

// Writes the lowest byte first whatever the machine's own order: 28 becomes the bytes 28, 0, 0, 0.
void put_u32(std::string& bytes, std::uint32_t value) {
    for (int k = 0; k < 4; ++k) bytes += static_cast<char>((value >> (8 * k)) & 0xff);
}

// Pads the key with blanks so that the equals sign stands in column 36. A key longer than 35
// characters would be cut.
std::string config_line(const std::string& key, const std::string& value) {
    std::string line = key;
    line.resize(35, ' ');
    return line + "= " + value + "\n";
}

}  // namespace

std::string config_text(const config_lines& c) {
    return config_line("base_file", c.base_file) +
           config_line("pre_digitized_xt_pairs", c.pre_digitized_xt_pairs) +
           config_line("data_traces", c.data_traces) + config_line("clip", c.clip) +
           config_line("min_t_s", c.min_t_s) + config_line("min_x_m", c.min_x_m) +
           config_line("data_x_inc_m", c.data_x_inc_m) +
           config_line("source_depth_m", c.source_depth_m) +
           config_line("receiver_depth_m", c.receiver_depth_m) +
           config_line("reducing_vel_mps", c.reducing_vel_mps) +
           config_line("plot_min_x_m", c.plot_min_x_m) +
           config_line("plot_max_x_m", c.plot_max_x_m) +
           config_line("plot_min_t_s", c.plot_min_t_s) +
           config_line("plot_max_t_s", c.plot_max_t_s) +
           config_line("previous_model", c.previous_model) + config_line("new_model", c.new_model) +
           config_line("layer", c.layer) + config_line("vtopnbot_factor", c.vtopnbot_factor) +
           config_line("vincrement_mps", c.vincrement_mps) +
           config_line("thickness_increment_m", c.thickness_increment_m);
}

// The smallest usable model: one layer, then the closing entry with a negative vt.
layer_model one_layer_model() {
    layer_model m;
    m.nl = 1;
    m.vt[1] = 1.5f;
    m.vb[1] = 2.5f;
    m.dz[1] = 1.0f;
    m.vt[2] = -1.0f;
    return m;
}

// Each record is the byte count 28, seven four-byte floats and the count again, 36 bytes in all.
// The closing entry is written too, so a one-layer model takes 2 * 36 = 72 bytes.
std::string model_bytes(const layer_model& m) {
    std::string bytes;
    for (int k = 1; k <= m.nl + 1; ++k) {
        put_u32(bytes, 28);
        for (float value : {m.vt[k], m.vb[k], m.dz[k], m.vst[k], m.vsb[k], m.rhot[k], m.rhob[k]}) {
            // Keeps the exact bits of the float; a plain conversion would turn 1.5 into the
            // integer 1.
            put_u32(bytes, std::bit_cast<std::uint32_t>(value));
        }
        put_u32(bytes, 28);
    }
    return bytes;
}

// GoogleTest allows one capture of standard output at a time, so the action must not start
// another.
std::string captured_stdout(const std::function<void()>& action) {
    ::testing::internal::CaptureStdout();
    action();
    return ::testing::internal::GetCapturedStdout();
}

test_project::test_project() {
    std::string name = (std::filesystem::temp_directory_path() / "raykite-test-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so it needs the string's own buffer; root
    // can be set only after that.
    if (::mkdtemp(name.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root = name;
    project = root / "project";
    exchange = project / ".exchange";
    std::filesystem::create_directories(exchange);
    // Private whatever the umask: raykite refuses an exchange directory others can write.
    std::filesystem::permissions(exchange, std::filesystem::perms::owner_all);
    // "no" means that no command is waiting, so a program started on a new project finds nothing
    // to carry out.
    write_file(exchange / "change", "no\n");
    write_file(exchange / "option", "\n");
    for (const char* file :
         {"layer", "clip", "Vtop", "Vbot", "Vtop_lower_layer", "Vbot_upper_layer", "Vincrement",
          "VbotNtop_factor", "thickness_m", "thickness_increment_m"}) {
        write_file(exchange / file, "\n");
    }
}

// Gives the owner's rights back first, since a test may have taken them from the project and
// removal needs them. Errors go into a variable because a destructor must not throw.
test_project::~test_project() {
    std::error_code ignored;
    std::filesystem::permissions(project, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(root, ignored);
}

void test_project::write_config(const config_lines& lines) const {
    write_file(project / "raykite.config", config_text(lines));
}

void test_project::write_model(const layer_model& model) const {
    write_file(project / "raykite.out", model_bytes(model));
}

}  // namespace raykite::testing
