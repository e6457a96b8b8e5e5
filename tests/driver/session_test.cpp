// The real program driven as the front end drives it, through the exchange files under
// their locks: one session through every row of the command table, checked line by line on
// the terminal and byte by byte in the saved files.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/terminal.h"
#include "core/units.h"
#include "model/list_strata.h"
#include "support/front_end.h"
#include "support/program_run.h"
#include "support/test_project.h"

namespace raykite {
namespace {

using namespace raykite::testing;

void set_layer(layer_model& m, int i, std::array<float, 7> values) {
    m.vt[i] = values[0];
    m.vb[i] = values[1];
    m.dz[i] = values[2];
    m.vst[i] = values[3];
    m.vsb[i] = values[4];
    m.rhot[i] = values[5];
    m.rhob[i] = values[6];
}

layer_model three_layers() {
    layer_model m;
    m.nl = 3;
    set_layer(m, 1, {1.5f, 1.5f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f});
    set_layer(m, 2, {2.0f, 3.0f, 2.0f, 1.0f, 1.5f, 2.0f, 2.2f});
    set_layer(m, 3, {4.0f, 5.0f, 1.5f, 2.2f, 2.8f, 2.5f, 2.6f});
    set_layer(m, 4, {-1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f});
    return m;
}

std::string listing(const layer_model& m) {
    return captured_stdout(
        [&] { list_strata(m.nl, m.vt, m.vb, m.dz, m.vst, m.vsb, m.rhot, m.rhob); });
}

std::string line(const std::string& text) { return " " + text + "\n"; }
std::string line(const std::string& text, float value) {
    return captured_stdout([&] { say(text, value); });
}
std::string line(const std::string& text, int value) {
    return captured_stdout([&] { say(text, value); });
}

std::string table_file(const layer_model& m, const std::filesystem::path& path) {
    save_strata_table(m.nl, m.vt, m.vb, m.dz, m.vst, m.vsb, m.rhot, m.rhob, path.string());
    return read_file(path);
}

class Session : public ::testing::Test {
  protected:
    test_project project;

    void SetUp() override {
        // Editing starts on the middle layer, so that both neighbours can be changed.
        project.write_config(config_lines{.layer = std::string("2")});
        project.write_model(three_layers());
        write_file(project.root / "stdin.txt", "");
    }

    void send(int number, const std::string& file = {}, const std::string& value = {}) {
        ASSERT_TRUE(send_command(project.exchange, number, file, value))
            << "command " << number << " was not taken up";
    }
};

TEST_F(Session, EveryCommandOfTheTable) {
    program_run run(project.project, project.exchange, "/null", project.root / "stdin.txt",
                    project.root, project.root);
    layer_model m = three_layers();
    std::string expected = captured_stdout([] { show_banner(); }) + listing(m);

    // Steps and factor: no drawing, no listing.
    send(7, "Vincrement", "200.0");
    expected += line("take_speed_step, result", 200.0f);
    const float dv = 200.0f * m2km;
    send(68, "VbotNtop_factor", "1.1");
    send(15, "thickness_increment_m", "50.0");
    expected += line("take_depth_step, result", 50);
    const float dh = static_cast<float>(50) * m2km;

    const int L = 2;
    const auto step = [&](int number, auto change) {
        send(number);
        change(m);
        expected += listing(m);
    };
    step(13, [&](layer_model& e) { e.vt[L] = e.vt[L] + dv; });
    step(12, [&](layer_model& e) { e.vt[L] = e.vt[L] - dv; });
    step(21, [&](layer_model& e) { e.vb[L] = e.vb[L] - dv; });
    step(22, [&](layer_model& e) { e.vb[L] = e.vb[L] + dv; });
    step(41, [&](layer_model& e) {
        e.vt[L] = e.vt[L] - dv;
        e.vb[L] = e.vb[L] - dv;
    });
    step(42, [&](layer_model& e) {
        e.vt[L] = e.vt[L] + dv;
        e.vb[L] = e.vb[L] + dv;
    });
    step(51, [&](layer_model& e) {
        e.vt[L] = e.vt[L] - dv;
        e.vb[L - 1] = e.vb[L - 1] - dv;
    });
    step(52, [&](layer_model& e) {
        e.vt[L] = e.vt[L] + dv;
        e.vb[L - 1] = e.vb[L - 1] + dv;
    });
    step(61, [&](layer_model& e) {
        e.vt[L] = e.vt[L] - dv;
        e.vb[L + 1] = e.vb[L + 1] - dv;
    });
    step(62, [&](layer_model& e) {
        e.vt[L] = e.vt[L] + dv;
        e.vb[L + 1] = e.vb[L + 1] + dv;
    });
    step(16, [&](layer_model& e) {
        e.vt[L] = e.vt[L] * 1.1f;
        e.vb[L] = e.vb[L] * 1.1f;
    });
    step(141, [&](layer_model& e) { e.dz[L] = e.dz[L] + dh; });
    step(140, [&](layer_model& e) { e.dz[L] = e.dz[L] - dh; });

    // Values posted with the command.
    send(142, "thickness_m", "2500.");
    m.dz[L] = 2500.0f * m2km;
    expected += listing(m);
    send(10, "Vtop", "2100.0");
    m.vt[L] = 2100.0f * m2km;
    expected += line("L 982  new Vtop is", 2100.0f) + listing(m);
    send(20, "Vbot", "3200.0");
    m.vb[L] = 3200.0f * m2km;
    expected +=
        line("take_base_speed, result", 3200.0f) + line("L 964 new Vbot is", 3200.0f) + listing(m);
    send(11, "Vtop_lower_layer", "4100.0");
    m.vt[L + 1] = 4100.0f * m2km;
    expected += listing(m);
    send(23, "Vbot_upper_layer", "1600.0");
    m.vb[L - 1] = 1600.0f * m2km;
    expected += listing(m);

    // Drawing only: clip, pan and zoom, a number not in the table.
    send(9, "clip", "2.0");
    for (int number : {80, 81, 82, 83, 84, 85, 86, 87, 88, 89, 5}) send(number);

    // Saving on request.
    send(70);
    send(71);
    send(5);  // 71 has finished once the next command is taken up
    EXPECT_EQ(read_file(project.project / "raykite.out"), model_bytes(m));
    EXPECT_EQ(read_file(project.project / "working_model.txt"),
              table_file(m, project.root / "expected_working.txt"));

    // The current layer: a change saves, the same layer does nothing.
    send(0, "layer", "3");
    expected += line("") + line("modified model prior to layer change:") + listing(m);
    send(0, "layer", "3");
    send(5);
    EXPECT_EQ(read_file(project.project / "raykite.out"), model_bytes(m));
    EXPECT_EQ(read_file(project.project / "model.txt"),
              table_file(m, project.root / "expected_model.txt"));

    // At the deepest layer: 11 consumes its value and lists, 61 and 62 do nothing.
    send(11, "Vtop_lower_layer", "9900.0");
    expected += listing(m);
    send(61);
    send(62);
    // Above the range: brought to layer nl = 3, which counts as a change.
    send(0, "layer", "12");
    expected += line("") + line("modified model prior to layer change:") + listing(m);
    send(0, "layer", "-5");
    expected += line("") + line("modified model prior to layer change:") + listing(m);
    // At layer 1: 23 consumes its value and lists, 51 and 52 do nothing.
    send(23, "Vbot_upper_layer", "9900.0");
    expected += listing(m);
    send(51);
    send(52);
    // A negative top velocity is refused.
    send(10, "Vtop", "-100.0");
    expected += line("L 982  new Vtop is", -100.0f) +
                line(
                    "refused: a negative top velocity would end the model at layer 1; model "
                    "unchanged");

    send(99);
    expected += line("") + line("MODIFIED MODEL:") + listing(m) +
                line("This model has been written to file:") + line("***     raykite.out     ***");
    ASSERT_EQ(run.wait_for_exit(), 0);

    EXPECT_EQ(lines_of(run.standard_output()), lines_of(expected));
    EXPECT_EQ(run.standard_output(), expected);
    EXPECT_EQ(run.standard_error(), "");
    const std::string saved = read_file(project.project / "raykite.out");
    EXPECT_EQ(saved.size(), 4u * 36u);
    EXPECT_EQ(saved, model_bytes(m));
    EXPECT_EQ(read_file(project.project / ".raykite.out"), saved);
    EXPECT_EQ(read_file(project.project / "model.txt"),
              table_file(m, project.root / "expected_model.txt"));
    EXPECT_EQ(read_value(project.exchange / "change"), "no");
}

}  // namespace
}  // namespace raykite
