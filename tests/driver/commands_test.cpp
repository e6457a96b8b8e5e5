// The dispatch table in the test process: what each command number is followed by (refresh,
// redraw, poll or the end of the run) and what it changes, with the values posted in the
// exchange files of a temporary project.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "driver/command_loop.h"
#include "driver/run_state.h"
#include "driver/start_up.h"
#include "support/front_end.h"
#include "support/in_process_run.h"

namespace raykite {
namespace {

using namespace raykite::testing;

// Gives each test a fresh two-layer model with layer 1 current, and the steps and factor that the
// edit commands use. Velocities are held in km/s and thicknesses in km, while the front end posts
// m/s and m.
class Commands : public in_process_run {
  protected:
    void SetUp() override {
        in_process_run::SetUp();
        build_paths(state->session.paths);
        locate_polled_files(state->session.paths);
        layer_model& m = state->model;
        m.nl = 2;
        m.vt[1] = 1.5f;
        m.vb[1] = 2.5f;
        m.dz[1] = 1.0f;
        m.vt[2] = 3.0f;
        m.vb[2] = 4.0f;
        m.dz[2] = 2.0f;
        // Layers count from 1, and a velocity of -1 stands just after the last one, at nl + 1.
        m.vt[3] = -1.0f;
        state->session.current_layer = 1;
        state->session.vincrement = 0.1f;
        state->session.thickness_increment = 0.1f;
        state->session.vtopnbot_factor = 1.0f;
        state->view.xmax = 10.0f;
        state->view.tmax = 5.0f;
    }
    // Runs one command with its terminal output captured into out. The continuation comes back
    // through next because the command runs inside the lambda; the starting value is overwritten
    // there.
    continuation carry_out(int number, std::string& out) {
        continuation next = continuation::poll;
        out = captured_stdout([&] { next = carry_out_command(*state, plot, number); });
        return next;
    }
};

TEST_F(Commands, EachNumberIsFollowedByItsContinuation) {
    // The rows share one state and run in this order. Command 7 turns the posted 200.0 m/s into a
    // step of 0.2 km/s, which 13 then adds to the top velocity of layer 1: 1.5 + 0.2 = 1.7.
    // Command 99 stays last, since the final check expects pgend() to be the last plot call.
    const struct {
        int number;
        const char* file;
        const char* value;
        continuation next;
    } cases[] = {
        {7, "Vincrement", "200.0", continuation::poll},
        {15, "thickness_increment_m", "50.0", continuation::poll},
        {68, "VbotNtop_factor", "1.1", continuation::poll},
        {9, "clip", "-2.0", continuation::refresh},
        {0, "layer", "1", continuation::refresh},
        {13, nullptr, nullptr, continuation::refresh},
        {51, nullptr, nullptr, continuation::refresh},
        {70, nullptr, nullptr, continuation::refresh},
        {71, nullptr, nullptr, continuation::refresh},
        {80, nullptr, nullptr, continuation::redraw},
        {84, nullptr, nullptr, continuation::redraw},
        {89, nullptr, nullptr, continuation::redraw},
        {5, nullptr, nullptr, continuation::refresh},
        {143, nullptr, nullptr, continuation::refresh},
        {99, nullptr, nullptr, continuation::finish},
    };
    for (const auto& row : cases) {
        // The value has to be in its exchange file before the command runs; commands with a null
        // file take none.
        if (row.file != nullptr) post_value(project.exchange / row.file, row.value);
        std::string out;
        EXPECT_EQ(carry_out(row.number, out), row.next) << "command " << row.number;
    }
    // The posted 200.0 and 50.0 arrive divided by 1000, hence the comparison with float tolerance;
    // the clip is taken as posted and compared exactly.
    EXPECT_FLOAT_EQ(state->session.vincrement, 0.2f);
    EXPECT_FLOAT_EQ(state->session.thickness_increment, 0.05f);
    EXPECT_FLOAT_EQ(state->session.vtopnbot_factor, 1.1f);
    EXPECT_EQ(state->view.clip, -2.0f);
    EXPECT_FLOAT_EQ(state->model.vt[1], 1.7f);  // 13 with the step set by 7
    EXPECT_EQ(plot.texts().back(), "pgend()");
}

TEST_F(Commands, ThicknessStepWithoutItsFileChangesNothing) {
    // A front end that knows nothing of "thickness_increment_m" may still send 15.
    std::filesystem::remove(project.exchange / "thickness_increment_m");
    std::string out;
    EXPECT_EQ(carry_out(15, out), continuation::poll);
    EXPECT_EQ(out, " no value has been received from thickness_increment_m; nothing changed\n");
    EXPECT_EQ(state->session.thickness_increment, 0.1f);
    // Giving up on the missing value must not leave its lock file behind either.
    EXPECT_FALSE(std::filesystem::exists(project.exchange / "thickness_increment_m_locked"));
}

// Edits that would leave a layer no ray can cross are refused in one line and change
// nothing, whether the value is posted or comes from a step or the factor.
TEST_F(Commands, EditsToImpossibleValuesAreRefusedAndLeaveTheModel) {
    // Every row carries both steps and the factor, so that its outcome does not depend on the row
    // before it.
    struct row {
        int number;
        const char* file;  // value file, or null
        const char* value;
        float vincrement_kmps, thickness_increment_km, factor;
        std::string refusal;
    };
    // Posted values are converted before they are judged: -100.0 m/s is reported as -0.1 km/s and
    // -500.0 m as -0.5 km. The last three rows reach the bad value by arithmetic: 21 takes 2.5
    // from the bottom velocity 2.5 and gets 0, 140 takes 1.5 from the thickness 1.0 and gets -0.5,
    // and 16 applies a factor of 0. Command 11 names layer 2 because it edits the layer below the
    // current one.
    const std::vector<row> rows = {
        {10, "Vtop", "0.0", 0.1f, 0.1f, 1.0f, "layer 1: the top velocity 0 km/s is not positive"},
        {11, "Vtop_lower_layer", "0.0", 0.1f, 0.1f, 1.0f,
         "layer 2: the top velocity 0 km/s is not positive"},
        {20, "Vbot", "-100.0", 0.1f, 0.1f, 1.0f,
         "layer 1: the bottom velocity -0.1 km/s is not positive"},
        {142, "thickness_m", "-500.0", 0.1f, 0.1f, 1.0f,
         "layer 1: the thickness -0.5 km is negative"},
        {21, nullptr, "", 2.5f, 0.1f, 1.0f, "layer 1: the bottom velocity 0 km/s is not positive"},
        {140, nullptr, "", 0.1f, 1.5f, 1.0f, "layer 1: the thickness -0.5 km is negative"},
        {16, nullptr, "", 0.1f, 0.1f, 0.0f, "layer 1: the top velocity 0 km/s is not positive"},
    };
    for (const row& r : rows) {
        // Names the command in any failure below, as the checks themselves do not.
        SCOPED_TRACE("command " + std::to_string(r.number));
        if (r.file != nullptr) post_value(project.exchange / r.file, r.value);
        state->session.vincrement = r.vincrement_kmps;
        state->session.thickness_increment = r.thickness_increment_km;
        state->session.vtopnbot_factor = r.factor;
        // Copied after the steps are set and before the command runs, so any difference found
        // later is the command's doing.
        const layer_model before = state->model;
        std::string out;
        // A refused edit is still followed by a refresh, unlike the missing value of command 15,
        // which goes back to polling.
        EXPECT_EQ(carry_out(r.number, out), continuation::refresh);
        // Searched for rather than compared whole, so other lines the command prints do not
        // matter.
        EXPECT_NE(out.find(" refused: " + r.refusal + "; model unchanged\n"), std::string::npos)
            << out;
        EXPECT_EQ(state->model.vt, before.vt);
        EXPECT_EQ(state->model.vb, before.vb);
        EXPECT_EQ(state->model.dz, before.dz);
    }
}

}  // namespace
}  // namespace raykite
