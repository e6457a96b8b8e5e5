// What raykite publishes of a run: the run's values in the state's fields and units, and a
// command's lines exactly as they reached the terminal, refusals marked.
#include "driver/live_state.h"

#include <gtest/gtest.h>

#include <memory>

#include "driver/run_state.h"
#include "model/list_strata.h"
#include "project/terminal.h"
#include "tests/driver/support/test_project.h"

namespace raykite {
namespace {

// The numbers given to the window, speeds, depths, steps and trace geometry all differ, so a value
// that lands in a neighbouring field fails its check. Comparisons are exact: kilometres and
// seconds must come through unscaled.
TEST(LiveStateOfRun, EveryValueGoesToItsOwnField) {
    auto run = std::make_unique<run_state>();
    run->model.nl = 1;
    run->model.vt[1] = 1.5f;
    run->current_layer = 1;
    run->xmin = 1.0f;
    run->xmax = 2.0f;
    run->tmin = 3.0f;
    run->tmax = 4.0f;
    run->vred = 6.0f;
    // Kept as the reciprocal of vred, since the state publishes both and each is checked.
    run->slowness = 1.0f / 6.0f;
    run->clip = 7.0f;
    run->source_depth = 0.25f;
    run->receiver_depth = 0.5f;
    run->vincrement = 0.05f;
    run->thickness_increment = 0.2f;
    run->vtopnbot_factor = 1.1f;
    run->npick = 12;
    run->panel.ntr = 120;
    run->panel.ns = 500;
    run->panel.dt = 0.004f;
    run->first_offset = 0.3f;
    run->trace_spacing = 0.1f;
    run->first_time = -0.2f;
    run->rays.cut = true;
    live_state header;
    header.sequence = 5;
    // The count of 0 is a placeholder: the state must report 12, taken from npick, while the file
    // name comes from here.
    header.picks = live_picks{"/p/picks.txt", 0};
    // Only the file is given; trace count, samples, spacing and times have to be filled in from
    // the run.
    header.panel = live_panel{"/p/traces.bin"};

    const live_state s = live_state_of(*run, header);
    EXPECT_EQ(s.sequence, 5);
    EXPECT_EQ(s.model.vt[1], 1.5f);
    EXPECT_EQ(s.window.xmin_km, 1.0f);
    EXPECT_EQ(s.window.xmax_km, 2.0f);
    EXPECT_EQ(s.window.tmin_s, 3.0f);
    EXPECT_EQ(s.window.tmax_s, 4.0f);
    EXPECT_EQ(s.vred_kmps, 6.0f);
    EXPECT_EQ(s.reduction_slowness_s_per_km, 1.0f / 6.0f);
    EXPECT_EQ(s.clip, 7.0f);
    EXPECT_EQ(s.source_depth_km, 0.25f);
    EXPECT_EQ(s.receiver_depth_km, 0.5f);
    EXPECT_EQ(s.steps.vincrement_kmps, 0.05f);
    EXPECT_EQ(s.steps.thickness_increment_km, 0.2f);
    EXPECT_EQ(s.steps.vtopnbot_factor, 1.1f);
    // Stops the test here if either part is absent, before the lines below reach through it.
    ASSERT_TRUE(s.picks && s.panel);
    EXPECT_EQ(s.picks->file, "/p/picks.txt");
    EXPECT_EQ(s.picks->count, 12);
    EXPECT_EQ(s.panel->file, "/p/traces.bin");
    EXPECT_EQ(s.panel->ntr, 120);
    EXPECT_EQ(s.panel->ns, 500);
    EXPECT_EQ(s.panel->dt_s, 0.004f);
    EXPECT_EQ(s.panel->first_offset_km, 0.3f);
    EXPECT_EQ(s.panel->trace_spacing_km, 0.1f);
    EXPECT_EQ(s.panel->first_time_s, -0.2f);
    EXPECT_TRUE(s.curves_cut);
}

TEST(TerminalTranscript, KeepsWhatThePrintedLinesHeldAndMarksRefusals) {
    layer_model m;
    m.nl = 1;
    m.vt[1] = 2.0f;
    m.vb[1] = 3.0f;
    m.dz[1] = 1.0f;
    // Must exist before the printing starts; the printing calls are never handed it, yet their
    // lines have to appear in its text.
    terminal_transcript transcript;
    const std::string printed = testing::captured_stdout([&] {
        // A float, a whole table and an int, so that each kind of output is recorded in order.
        say("L 982  new Vtop is", 2500.0f);
        list_strata(m.nl, m.vt, m.vb, m.dz, m.vst, m.vsb, m.rhot, m.rhob);
        say("count", 3);
    });
    EXPECT_EQ(transcript.text(), printed);
    EXPECT_FALSE(transcript.refused());

    // Without this the text would still begin with the earlier lines and could not equal the
    // refusal alone.
    transcript.clear();
    const std::string refusal =
        testing::captured_stdout([] { say_refusal("no value has been received from clip"); });
    EXPECT_EQ(refusal, " no value has been received from clip\n");
    EXPECT_EQ(transcript.text(), refusal);
    EXPECT_TRUE(transcript.refused());
    // Clearing drops the refusal mark along with the text, so one refused command does not mark
    // the next.
    transcript.clear();
    EXPECT_EQ(transcript.text(), "");
    EXPECT_FALSE(transcript.refused());
}

}  // namespace
}  // namespace raykite
