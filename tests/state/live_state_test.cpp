// The live state file: what raykite writes reads back field for field, floats bit for bit,
// a file that is not a raykite state of this version is refused in one line, and the state is
// never read through a symbolic link.
#include "state/live_state.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>

#include "core/file_output.h"
#include "core/raykite_error.h"
#include "tests/common/scratch_directory.h"

namespace raykite {
namespace {

// Each optional part is filled in and each layer array gets its own values, so a dropped or
// swapped field shows up when read back. The other tests start from this state and change a part
// of it. The refusal test searches the written text for values set here (sequence 17, nl 2, ended
// true, count 40, vred 6), so a change to one of those needs the same change there.
live_state full_state() {
    live_state s;
    s.sequence = 17;
    s.pid = 4242;
    s.started_unix_s = 1766080000.25;
    s.ended = true;
    s.project_dir = "/abs/project";
    s.exchange_dir = "/abs/project/.raykite";
    s.model.nl = 2;
    // Values whose decimal texts are long: 0.1f, 1/3 and a subnormal keep every bit.
    const float values[2][7] = {{0.1f, 1.0f / 3.0f, 0.5f, 0.0f, 0.0f, 1.0f, 1.0f},
                                {4.0f, 6.5f, 1e-40f, 2.3f, 3.1f, 2.383333f, 2.55f}};
    // Layers count from 1 while the table's rows count from 0. Slot 3, just past the last layer,
    // is not set here.
    for (int i = 1; i <= 2; ++i) {
        const float* v = values[i - 1];
        s.model.vt[i] = v[0];
        s.model.vb[i] = v[1];
        s.model.dz[i] = v[2];
        s.model.vst[i] = v[3];
        s.model.vsb[i] = v[4];
        s.model.rhot[i] = v[5];
        s.model.rhob[i] = v[6];
    }
    s.current_layer = 2;
    s.window = {0.0f, 12.0f, -1.0f, 5.0f};
    s.vred_kmps = 6.0f;
    s.reduction_slowness_s_per_km = 1.0f / 6.0f;
    s.clip = 1.5f;
    s.source_depth_km = 0.001f;
    s.receiver_depth_km = 0.0f;
    s.steps = {0.1f, 0.1f, 1.05f};
    s.picks = live_picks{"/abs/picks.txt", 40};
    s.panel = live_panel{"/abs/traces.bin", 120, 500, 0.01f, 0.2f, 0.1f, 0.0f};
    // The second output line is empty on purpose: the lines are compared as a whole vector, so a
    // reader or writer that drops empty lines fails.
    s.last_command =
        live_command{10, "vtop", {" L 982  new Vtop is 2500.", ""}, true, 1766080001.5, "3f2a", {}};
    s.curves_cut = true;
    return s;
}

// Compares bit patterns because == would take 0.0 and -0.0 for equal and a NaN for different from
// itself. Slots outside 1 to nl are not looked at.
void expect_same_bits(const layer_array& a, const layer_array& b, int nl) {
    for (int i = 1; i <= nl; ++i) {
        EXPECT_EQ(std::bit_cast<std::uint32_t>(a[i]), std::bit_cast<std::uint32_t>(b[i]))
            << "layer " << i;
    }
}

TEST(LiveState, EveryFieldReadsBackAsWritten) {
    const live_state s = full_state();
    const live_state r = parse_live_state(live_state_text(s), "state.json");
    EXPECT_EQ(r.sequence, s.sequence);
    EXPECT_EQ(r.pid, s.pid);
    EXPECT_EQ(r.started_unix_s, s.started_unix_s);
    EXPECT_EQ(r.ended, s.ended);
    EXPECT_EQ(r.project_dir, s.project_dir);
    EXPECT_EQ(r.exchange_dir, s.exchange_dir);
    ASSERT_EQ(r.model.nl, 2);
    for (const auto member :
         {&layer_model::vt, &layer_model::vb, &layer_model::dz, &layer_model::vst,
          &layer_model::vsb, &layer_model::rhot, &layer_model::rhob}) {
        expect_same_bits(r.model.*member, s.model.*member, 2);
    }
    // Slot 3 is nl + 1, past the layers compared above, and must hold a negative velocity after
    // reading.
    EXPECT_LT(r.model.vt[3], 0.0f) << "the model ends as model files end it";
    EXPECT_EQ(r.current_layer, 2);
    EXPECT_EQ(r.window.xmax_km, 12.0f);
    EXPECT_EQ(r.window.tmin_s, -1.0f);
    EXPECT_EQ(r.reduction_slowness_s_per_km, 1.0f / 6.0f);
    EXPECT_EQ(r.clip, 1.5f);
    EXPECT_EQ(r.source_depth_km, 0.001f);
    EXPECT_EQ(r.steps.vtopnbot_factor, 1.05f);
    // Fatal, since the lines below dereference all three optionals.
    ASSERT_TRUE(r.picks && r.panel && r.last_command);
    EXPECT_EQ(r.picks->file, "/abs/picks.txt");
    EXPECT_EQ(r.picks->count, 40);
    EXPECT_EQ(r.panel->ns, 500);
    EXPECT_EQ(r.panel->dt_s, 0.01f);
    EXPECT_EQ(r.panel->first_offset_km, 0.2f);
    EXPECT_EQ(r.last_command->name, "vtop");
    EXPECT_EQ(r.last_command->lines, s.last_command->lines);
    EXPECT_TRUE(r.last_command->refused);
    // The time has to stay a double all the way: floats near 1.77e9 lie 128 apart, so the half
    // second would be lost.
    EXPECT_EQ(r.last_command->taken_unix_s, 1766080001.5);
    EXPECT_TRUE(r.curves_cut);
}

TEST(LiveState, FilesNotLoadedAndNoCommandYetAreNull) {
    live_state s = full_state();
    s.picks.reset();
    s.panel.reset();
    s.last_command.reset();
    const std::string text = live_state_text(s);
    EXPECT_NE(text.find("\"picks\": null"), std::string::npos) << text;
    EXPECT_NE(text.find("\"last_command\": null"), std::string::npos) << text;
    const live_state r = parse_live_state(text, "state.json");
    EXPECT_FALSE(r.picks || r.panel || r.last_command);
}

// A float is written as its double, so the text holds that double's shortest form: a
// reader in another language gets the float back by rounding the number it parsed.
TEST(LiveState, FloatsAreWrittenAsTheDoubleOfTheFloat) {
    live_state s = full_state();
    // Widened to double, 0.1f is 0.100000001490116..., not the double nearest 0.1, so 17
    // significant digits are expected in place of a plain 0.1.
    s.clip = 0.1f;
    const std::string text = live_state_text(s);
    EXPECT_NE(text.find("\"clip\": 0.10000000149011612"), std::string::npos) << text;
}

TEST(LiveState, LinesThatAreNotUtf8AreWrittenAllTheSame) {
    live_state s = full_state();
    // The bytes 0xff and 0xfe occur in no valid UTF-8. Only the text before them is pinned; what
    // the reader gets in their place is left open.
    s.last_command->lines = {"file \xff\xfe gone"};
    const live_state r = parse_live_state(live_state_text(s), "state.json");
    ASSERT_EQ(r.last_command->lines.size(), 1u);
    EXPECT_TRUE(r.last_command->lines[0].starts_with("file ")) << r.last_command->lines[0];
}

TEST(LiveState, WhatIsNotARaykiteStateIsRefusedNamingTheFile) {
    const std::string good = live_state_text(full_state());
    // Edits the first match in a fresh copy of the good text, so each case has one fault. The
    // pattern must match the writer's spelling, down to the space after the colon; the check
    // reports a pattern that is not found.
    const auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        const auto at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return text.replace(at, from.size(), to);
    };
    // The last cases are valid JSON with numbers that do not fit: 17.5 is no whole number,
    // 4000000000 is above the signed 32-bit limit of 2147483647, and 1e39 is above the largest
    // float, about 3.4e38.
    const std::string cases[] = {
        "",
        good.substr(0, good.size() / 2),  // half a file
        "[1, 2]",
        replaced("\"raykite-state\"", "\"other\""),
        replaced("\"version\": 1", "\"version\": 2"),
        replaced("\"sequence\": 17,", ""),
        replaced("\"nl\": 2", "\"nl\": 3"),
        replaced("\"ended\": true", "\"ended\": \"yes\""),
        // Numbers raykite never writes are refused, not converted.
        replaced("\"sequence\": 17,", "\"sequence\": 17.5,"),
        replaced("\"count\": 40", "\"count\": 4000000000"),
        replaced("\"version\": 1", "\"version\": 1e110"),
        replaced("\"vred_kmps\": 6.0", "\"vred_kmps\": 1e39"),
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text.substr(0, 60));
        // Only raykite_error is caught, so an exception of another type, such as one from a JSON
        // parser, fails the test and ends the loop. A text that is accepted is reported without
        // stopping the remaining cases.
        try {
            parse_live_state(text, "/x/state.json");
            ADD_FAILURE() << "accepted";
        } catch (const raykite_error& error) {
            const std::string message = error.what();
            EXPECT_TRUE(message.starts_with("/x/state.json is not a raykite state")) << message;
            EXPECT_EQ(message.find('\n'), std::string::npos) << message;
        }
    }
}

TEST(LiveState, ReadFromTheExchangeDirectoryButNeverThroughALink) {
    testing::scratch_directory scratch;
    // A missing file gives an empty optional and not an error.
    EXPECT_FALSE(read_live_state(scratch.path())) << "no state yet";

    // The link's target holds a good state, so the link itself is the only reason left to refuse
    // it.
    replace_file(scratch.file("elsewhere.json"), live_state_text(full_state()));
    ASSERT_EQ(::symlink("elsewhere.json", live_state_path(scratch.path()).c_str()), 0);
    try {
        read_live_state(scratch.path());
        ADD_FAILURE() << "read through a link";
    } catch (const raykite_error& error) {
        const std::string message = error.what();
        EXPECT_TRUE(message.starts_with(live_state_path(scratch.path()) + " is a symbolic link"))
            << message;
    }

    // This removes the link and leaves its target, so that the same path can then hold a regular
    // file, which must be read.
    ASSERT_EQ(::unlink(live_state_path(scratch.path()).c_str()), 0);
    replace_file(live_state_path(scratch.path()), live_state_text(full_state()));
    const std::optional<live_state> read = read_live_state(scratch.path());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->sequence, 17);
}

}  // namespace
}  // namespace raykite
