// Start-up in the test process against a temporary project: the settings taken from the
// configuration (or the defaults when it cannot be read), the current layer brought inside
// the model, the gray-image transform, the graphics device opened as the program opens it.
#include "driver/start_up.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <memory>
#include <string>

#include "core/text_field.h"
#include "driver/run_state.h"
#include "support/in_process_run.h"

namespace raykite {
namespace {

using namespace raykite::testing;

// Layers count from 1, so entry 0 stays unset. The loop gives vt 2, 3, 4 and vb 2.5, 3.5, 4.5, all
// different, and entry 4 with vt -1 closes the model: model_bytes writes nl + 1 records, so that
// entry reaches the file too.
layer_model three_layers() {
    layer_model m;
    m.nl = 3;
    for (int i = 1; i <= 3; ++i) {
        m.vt[i] = 1.0f + static_cast<float>(i);
        m.vb[i] = 1.5f + static_cast<float>(i);
        m.dz[i] = 1.0f;
    }
    m.vt[4] = -1.0f;
    return m;
}

// Each test starts with a three-layer model on disk but no configuration; a test writes its own
// before calling start(), or leaves it out to see the defaults.
class StartUp : public in_process_run {
  protected:
    void SetUp() override {
        // The base class puts the project's paths into the environment, which has to happen before
        // start_up runs.
        in_process_run::SetUp();
        project.write_model(three_layers());
    }
    // Returns what start_up prints; its results stay in state and its drawing calls in plot.
    std::string start() {
        return captured_stdout([&] { start_up(*state, plot); });
    }
};

TEST_F(StartUp, TakesTheSettingsAndOpensTheDevice) {
    config_lines config;
    config.source_depth_m = "300.0";
    config.receiver_depth_m = "100.0";
    config.plot_min_x_m = "-2000.0";
    config.plot_max_x_m = "30000.0";
    config.plot_min_t_s = "0.5";
    config.plot_max_t_s = "7.5";
    config.vtopnbot_factor = "1.05";
    config.vincrement_mps = "50.0";
    config.thickness_increment_m = "250.0";
    config.layer = "2";
    project.write_config(config);
    start();
    EXPECT_EQ(state->model.nl, 3);
    EXPECT_EQ(state->session.current_layer, 2);
    // Metres in the configuration become kilometres in the state, 300.0 to 0.3, so these
    // comparisons allow for rounding. The times 0.5 and 7.5 are not scaled and are exact in
    // binary, hence the plain EXPECT_EQ.
    EXPECT_FLOAT_EQ(state->view.source_depth, 0.3f);
    EXPECT_FLOAT_EQ(state->view.receiver_depth, 0.1f);
    EXPECT_FLOAT_EQ(state->view.xmin, -2.0f);
    EXPECT_FLOAT_EQ(state->view.xmax, 30.0f);
    EXPECT_EQ(state->view.tmin, 0.5f);
    EXPECT_EQ(state->view.tmax, 7.5f);
    EXPECT_FLOAT_EQ(state->session.vtopnbot_factor, 1.05f);
    // Metres per second become kilometres per second: 50.0 gives 0.05.
    EXPECT_FLOAT_EQ(state->session.vincrement, 0.05f);
    EXPECT_FLOAT_EQ(state->session.thickness_increment, 0.25f);
    EXPECT_FLOAT_EQ(state->view.slowness, 0.125f);
    EXPECT_FALSE(state->session.picks_wanted);
    EXPECT_FALSE(state->session.traces_wanted);
    // Compares the whole list, so an extra, missing or reordered canvas call fails the test.
    EXPECT_EQ(plot.texts(), (std::vector<std::string>{R"~(pgbegin(0," ",1,1))~",
                                                      "pgpaper(10.75,0.75)", "pgask(false)"}));
    // Paths are held padded with blanks to 300 characters, so they are trimmed before comparison;
    // the size check below covers the padding itself.
    EXPECT_EQ(trimmed(state->session.paths.vtop), (project.exchange / "Vtop").string());
    EXPECT_EQ(trimmed(state->session.paths.hidden_model_file),
              (project.project / ".raykite.out").string());
    EXPECT_EQ(state->session.paths.vtop.size(), 300u);
}

TEST_F(StartUp, BringsTheConfiguredLayerInsideTheModel) {
    // The model has layers 1 to 3: 0 and -3 are raised to 1, 7 is lowered to 3, and the bounds
    // themselves pass unchanged.
    const struct {
        const char* layer;
        int current_layer;
    } cases[] = {{"0", 1}, {"-3", 1}, {"1", 1}, {"3", 3}, {"7", 3}};
    for (const auto& row : cases) {
        config_lines config;
        config.layer = row.layer;
        project.write_config(config);
        // A new state for each row, so that a layer left by the previous row cannot make this one
        // pass.
        state = std::make_unique<run_state>();
        start();
        EXPECT_EQ(state->session.current_layer, row.current_layer) << "configured " << row.layer;
    }
}

TEST_F(StartUp, PlacesTheTracesInReducedTimeOrUnreducedWithoutReduction) {
    // Two traces of three samples, 4000 microseconds apart; the interval comes back as 0.004 s in
    // tr[5].
    write_file(project.project / "parmmod", "2 3 4000\n");
    std::string traces;
    for (int k = 0; k < 2; ++k) {
        // One record per trace: the byte count 12, three zero samples of four bytes, and the count
        // again. The inner loop puts the lowest byte of each word first.
        for (std::uint32_t word : {12u, 0u, 0u, 0u, 12u}) {
            for (int b = 0; b < 4; ++b) traces += static_cast<char>((word >> (8 * b)) & 0xff);
        }
    }
    write_file(project.project / "traces.bin", traces);
    // 8000 m/s is 8 km/s, a slowness of 1/8 = 0.125 s/km. A velocity of 0.0 means no reduction and
    // must give slowness 0, not a division by zero.
    const struct {
        const char* vred;
        float slowness;
    } cases[] = {{"8000.0", 0.125f}, {"0.0", 0.0f}};
    for (const auto& row : cases) {
        config_lines config;
        config.data_traces = "yes";
        config.clip = "2.5";
        config.min_x_m = "500.0";
        config.data_x_inc_m = "100.0";
        config.min_t_s = "0.2";
        config.reducing_vel_mps = row.vred;
        project.write_config(config);
        state = std::make_unique<run_state>();
        start();
        EXPECT_EQ(state->panel.ntr, 2);
        EXPECT_EQ(state->panel.ns, 3);
        EXPECT_EQ(state->view.clip, 2.5f);
        // PGPLOT places element (i, j) at x = tr[0] + tr[1]*i + tr[2]*j and y = tr[3] + tr[4]*i +
        // tr[5]*j. Indices start at 1, so the offsets lie one step before the first trace and
        // sample: 0.5 - 0.1 = 0.4 and 0.2 - 0.004 = 0.196.
        const auto& tr = state->view.gray_transform;
        // Trace 1 at 0.5 km every 0.1 km, sample 1 at 0.2 s every 0.004 s.
        EXPECT_FLOAT_EQ(tr[0], 0.4f) << row.vred;
        EXPECT_FLOAT_EQ(tr[1], 0.1f);
        EXPECT_EQ(tr[2], 0.0f);
        // Reduced time is t - x * slowness, so the offset and the trace step both carry the
        // slowness: at 0.125 they are 0.196 - 0.05 = 0.146 and -0.0125. With slowness 0 time no
        // longer depends on the trace.
        EXPECT_FLOAT_EQ(tr[3], 0.196f - row.slowness * 0.4f) << row.vred;
        EXPECT_FLOAT_EQ(tr[4], -row.slowness * 0.1f);
        EXPECT_FLOAT_EQ(tr[5], 0.004f);
    }
}

TEST_F(StartUp, AConfigurationThatCannotBeReadGivesTheDefaults) {
    const std::string out = start();  // no raykite.config in the project
    const std::string notice = " " + (project.project / "raykite.config").string() +
                               " could not be read; the run starts from default settings\n";
    // Searches for the notice instead of comparing the whole output, so other printed lines do not
    // matter.
    EXPECT_NE(out.find(notice), std::string::npos) << out;
    EXPECT_FALSE(state->session.picks_wanted);
    EXPECT_FALSE(state->session.traces_wanted);
    EXPECT_EQ(state->session.current_layer, 1);
    EXPECT_EQ(state->view.slowness, 1.0f / 8.0f);
    EXPECT_EQ(state->view.xmin, 0.0f);
    EXPECT_EQ(state->view.xmax, 100.0f);
    EXPECT_EQ(state->view.tmin, -1.0f);
    EXPECT_EQ(state->view.tmax, 10.0f);
    EXPECT_EQ(state->session.vtopnbot_factor, 1.0f);
    EXPECT_EQ(state->session.vincrement, 0.1f);
    EXPECT_EQ(state->session.thickness_increment, 0.1f);
}

TEST(PathIn, CutsAtThreeHundredCharacters) {
    // 280 characters, a slash and the 14 of raykite.config make 295, so five blanks fill the path
    // to 300. The three blanks after the directory must be dropped before joining.
    const std::string directory(280, 'd');
    const std::string path = path_in(directory + "   ", "raykite.config");
    EXPECT_EQ(path.size(), 300u);
    EXPECT_EQ(path, directory + "/raykite.config" + std::string(5, ' '));
    // 298 characters and the slash leave room for just one letter of the file name.
    EXPECT_EQ(path_in(std::string(298, 'd'), "model.txt"), std::string(298, 'd') + "/m");
    // An all-blank directory trims to nothing, which leaves the slash and the name.
    EXPECT_EQ(trimmed(path_in("   ", "option")), "/option");
}

}  // namespace
}  // namespace raykite
