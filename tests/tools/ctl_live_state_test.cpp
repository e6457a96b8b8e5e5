// raykite-ctl against the real raykite through its live state: the lines raykite prints for
// a command come back to raykite-ctl, a refusal ends it with status 2, nothing is posted
// where no raykite runs, and show gives the model raykite holds, saved or not.
#include <signal.h>

#include <filesystem>
#include <string>
#include <vector>

#include "state/live_state.h"
#include "model/model_file.h"
#include "tests/tools/support/project_fixture.h"

namespace raykite::testing {
namespace {

// Unlike a fixture that starts raykite itself, this one leaves that to each test, because some
// need special input, a kill or no process at all. A test that starts raykite and does not kill it
// has to end it with quit.
class ctl_live_state : public project_fixture {
  protected:
    // Takes the arguments by value so that the timeout can go in front: vtop 2500 becomes
    // --timeout 60 vtop 2500. Without --no-wait the call returns after raykite has dealt with the
    // command, so a test can read the live state straight afterwards.
    program_result post(std::vector<std::string> args) const {
        args.insert(args.begin(), {"--timeout", "60"});
        return ctl(args);
    }
    // Ends raykite with quit; its whole output.
    std::string quit(background_program& raykite) const {
        EXPECT_EQ(post({"quit"}).status, 0);
        int status = -1;
        // The output is read only once the process has ended, so that it is complete.
        EXPECT_TRUE(raykite.wait_for_exit(120, status));
        EXPECT_EQ(status, 0) << raykite.errors();
        return raykite.output();
    }
};

TEST_F(ctl_live_state, TheLinesRaykitePrintsForACommandComeBackToRaykiteCtl) {
    const auto raykite = start_raykite();
    struct reply_case {
        std::vector<std::string> args;
        std::string line;  // the start of a line of the reply; empty where raykite prints nothing
    };
    // The cases build on each other. The step of 50 m/s set by vstep is what vbot-up adds, taking
    // the bottom velocity from 3.00000 to 3.05000, and the 2.50000 in the same row comes from the
    // first case.
    const std::vector<reply_case> cases{
        {{"vtop", "2500"}, " L 982  new Vtop is 2500."},
        {{"vstep", "50"}, " take_speed_step, result 50."},  // then straight back to polling
        {{"vbot-up"}, "   1 2.50000 3.05000 1.00000"},
        {{"layer", "2"}, " modified model prior to layer change:"},
        {{"zoom", "in"}, ""},
    };
    std::vector<std::string> replies;
    for (const reply_case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        const program_result r = post(c.args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        if (c.line.empty()) {
            EXPECT_EQ(r.out, "");
        } else {
            // A newline is put before both strings so that the expected text matches only at the
            // start of a line, the first line included.
            EXPECT_NE(("\n" + r.out).find("\n" + c.line), std::string::npos) << r.out;
        }
        replies.push_back(r.out);
    }
    // Posted directly instead of through quit(), which returns raykite's whole output and not the
    // reply to this command.
    const program_result last = post({"quit"});
    ASSERT_EQ(last.status, 0) << last.err;
    EXPECT_NE(last.out.find(" MODIFIED MODEL:\n"), std::string::npos) << last.out;
    int status = -1;
    ASSERT_TRUE(raykite->wait_for_exit(120, status));
    replies.push_back(last.out);

    // Every reply is what raykite printed, byte for byte, in the order of the commands.
    const std::string output = raykite->output();
    // The end of the previous reply. Each search starts there, so replies in the wrong order or
    // overlapping are not found. An empty reply, as for zoom, is found at once and leaves the
    // position as it is.
    std::size_t at = 0;
    for (const std::string& reply : replies) {
        const std::size_t found = output.find(reply, at);
        ASSERT_NE(found, std::string::npos) << reply;
        at = found + reply.size();
    }
    // Together with the searches above this shows that nothing was printed after the reply to
    // quit.
    EXPECT_EQ(at, output.size()) << "the quit's lines are the last raykite printed";
    const std::optional<live_state> state = read_live_state(exchange);
    ASSERT_TRUE(state);
    EXPECT_TRUE(state->ended);
    // Five cases and the quit make six replies, so the sequence must be 7.
    EXPECT_EQ(state->sequence, 1 + static_cast<long>(replies.size()));
}

TEST_F(ctl_live_state, ARefusalEndsWithStatusTwoAndRaykitesLine) {
    const auto raykite = start_raykite();
    // The first two cases spoil the value file and post the bare command number with send. Posting
    // clip or vbot by name would write a proper value over the junk, and nothing would be refused.
    struct refusal_case {
        std::string junk_file;  // an exchange file made unreadable first, or empty
        std::vector<std::string> args;
        std::string line;
    };
    const std::vector<refusal_case> cases{
        {"clip", {"send", "9"}, " no value has been received from clip; nothing changed"},
        {"Vbot", {"send", "20"}, " no value has been received from Vbot; nothing changed"},
        {"",
         {"vtop-down"},
         " refused: a negative top velocity would end the model at layer 1; model unchanged"},
        {"", {"thinner"}, " refused: layer 1: the thickness -1 km is negative; model unchanged"},
    };
    // A step larger than the value it is taken from: layer 1 has a top velocity of 2 km/s, so
    // vtop-down by 3 km/s would give -1 km/s.
    ASSERT_EQ(post({"vstep", "3000"}).status, 0);
    // Likewise for the thickness: 1 km less 2 km is the -1 km that the refusal names.
    ASSERT_EQ(post({"thickness-step", "2000"}).status, 0);
    for (const refusal_case& c : cases) {
        SCOPED_TRACE(c.line);
        if (!c.junk_file.empty()) set_exchange_line(c.junk_file, "junk");
        const program_result r = post(c.args);
        // Status 2 means raykite took the command and refused it; status 1 is raykite-ctl's own
        // refusal, with nothing posted.
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.out.find(c.line + "\n"), std::string::npos) << r.out;
        // The next command that goes through is no refusal.
        EXPECT_EQ(post({"redraw"}).status, 0);
    }
    const std::optional<live_state> state = read_live_state(exchange);
    ASSERT_TRUE(state);
    // The model's arrays count layers from 1, so this is the top velocity of layer 1, still at its
    // starting value.
    EXPECT_EQ(state->model.vt[1], 2.0f) << "refused edits changed nothing";
    quit(*raykite);
}

TEST_F(ctl_live_state, WhereRaykiteHasEndedOrDiedNothingIsPosted) {
    // The killed round comes first, so the second round also shows that raykite starts again in a
    // project where the last process died without tidying up.
    for (const bool killed : {true, false}) {
        SCOPED_TRACE(killed ? "kill -9" : "quit");
        const auto raykite = start_raykite();
        ASSERT_EQ(post({"vtop", "2600"}).status, 0);
        if (killed) {
            // SIGKILL cannot be caught, so raykite has no chance to record its end. raykite-ctl
            // has to notice that the process is gone, whereas after a quit it finds the end
            // recorded; the two messages checked below differ accordingly.
            raykite->send_signal(SIGKILL);
            int status = 0;
            // Until the process has really ended, the next post could still find it alive.
            ASSERT_TRUE(raykite->wait_for_exit(60, status));
        } else {
            quit(*raykite);
        }
        // Read after raykite has ended, because the quit is itself a command that goes through the
        // exchange and writes option.
        const std::string vtop_before = read_file(exchange_file("Vtop"));
        const std::string option_before = exchange_line("option");
        const program_result r = post({"vtop", "2700"});
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.err.starts_with("raykite-ctl: no raykite runs in " + project + ": "))
            << r.err;
        EXPECT_NE(r.err.find(killed ? "gone" : "ended"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
        // A posted command would leave yes here, with no raykite to take it.
        EXPECT_EQ(exchange_line("change"), "no");
        EXPECT_EQ(exchange_line("option"), option_before);
        EXPECT_EQ(read_file(exchange_file("Vtop")), vtop_before);
        EXPECT_TRUE(lock_file_names_in(exchange).empty());
    }
}

TEST_F(ctl_live_state, ADirectoryWithoutRaykiteConfigIsRefusedAndLeftAsItWas) {
    const std::string elsewhere = scratch.path() + "/elsewhere";
    std::filesystem::create_directory(elsewhere);
    // Once named by RAYKITE, once as the working directory.
    const std::vector<std::pair<environment, std::string>> ways{
        {{{"RAYKITE", elsewhere}, {"RAYKITE_INVISIBLE", ""}}, ""},
        {{{"RAYKITE", ""}, {"RAYKITE_INVISIBLE", ""}}, elsewhere},
    };
    // Commands that only read are in the list as well as those that post, since each has to find
    // the project first.
    const std::vector<std::vector<std::string>> commands{
        {"vtop", "3000"}, {"--no-wait", "redraw"}, {"show"}, {"status"}, {"unlock"}, {"wait"}};
    for (const auto& [env, work_dir] : ways) {
        for (const std::vector<std::string>& args : commands) {
            SCOPED_TRACE(args[0] + " in " + (work_dir.empty() ? "RAYKITE" : "working directory"));
            // Run directly instead of through ctl(), since here the environment and the working
            // directory are what is being varied.
            const program_result r =
                run_program(built_program("tools/raykite-ctl"), args, env, "", work_dir);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, "raykite-ctl: " + elsewhere +
                                 " holds no raykite.config: not a raykite project (make one "
                                 "with 'raykite-ctl init')\n");
            // Still empty after each command: no exchange directory or lock file was made before
            // the refusal.
            EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
        }
    }
}

// The part of show's output that is raykite's own listing.
std::string listing_in(const std::string& shown) {
    // Starts on the line after the project line and runs up to the current layer line. If there is
    // no project line, npos + 1 wraps to 0 and the text is taken from the beginning; the caller's
    // check for the table heading tells whether a listing was found.
    const std::size_t start = shown.find('\n', shown.find("project: ")) + 1;
    return shown.substr(start, shown.find("current layer: ") - start);
}

TEST_F(ctl_live_state, ShowGivesTheUnsavedModelAsRaykiteListsIt) {
    const auto raykite = start_raykite();
    const std::string saved = read_file(project + "/raykite.out");
    // The order matters: both-up uses the step of 50 m/s set just before it, and scale uses the
    // factor of 1.1. The top velocity of layer 1 thus goes from 2.5 to 2.55 to 2.805 km/s. The
    // zoom at the end does not touch the model, so raykite's last listing stays the one after
    // scale.
    for (const std::vector<std::string>& edit :
         std::vector<std::vector<std::string>>{{"vtop", "2500"},
                                               {"vbot", "3250.5"},
                                               {"thickness", "1200"},
                                               {"vstep", "50"},
                                               {"both-up"},
                                               {"vtop-below", "4400"},
                                               {"factor", "1.1"},
                                               {"scale"},
                                               {"zoom", "out"}}) {
        const program_result r = post(edit);
        ASSERT_EQ(r.status, 0) << edit[0] << ": " << r.err;
    }
    EXPECT_EQ(read_file(project + "/raykite.out"), saved) << "nothing was saved";

    const program_result shown = ctl({"show"});
    ASSERT_EQ(shown.status, 0) << shown.err;
    const std::string listing = listing_in(shown.out);
    // Without this check an empty listing would pass the comparison below, as an empty string
    // equals an empty substring.
    ASSERT_NE(listing.find("   # VTOP(km/s)"), std::string::npos) << shown.out;
    // raykite's last listing, after the last edit of the model.
    const std::string output = raykite->output();
    // The search takes in the newline before the heading, so the listing cut from show must begin
    // with that newline too, as an empty line.
    const std::size_t last = output.rfind("\n   # VTOP(km/s)");
    ASSERT_NE(last, std::string::npos);
    // Compares only as many characters as show gave, since raykite may print more after its table.
    EXPECT_EQ(output.substr(last, listing.size()), listing) << output;
    EXPECT_NE(shown.out.find("current layer: 1\n"), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("raykite: process "), std::string::npos) << shown.out;

    const program_result json = ctl({"show", "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    const auto object = nlohmann::json::parse(json.out);
    EXPECT_TRUE(object.at("running").get<bool>());
    const auto& layer1 = object.at("model").at("layers").at(0);
    // Worked out in single precision and in the order of the edits, step first and factor second,
    // because the comparison is exact.
    EXPECT_EQ(static_cast<float>(layer1.at("vt_kmps").get<double>()),
              (2.5f + 0.05f) * static_cast<float>(1.1));
    // The thickness is the 1200 m that was posted: scaling leaves it alone.
    EXPECT_EQ(static_cast<float>(layer1.at("dz_km").get<double>()), 1.2f);
    // Layer 2 keeps the 4400 m/s posted before scale, so the factor reached only the current layer
    // here.
    EXPECT_EQ(static_cast<float>(object.at("model").at("layers").at(1).at("vt_kmps").get<double>()),
              4.4f);
    quit(*raykite);
}

// A warning does not hold a command back: it is still posted and the status is 0. The live state
// then shows what raykite made of it.
TEST_F(ctl_live_state, WarnsBeforePostingOfWhatRaykiteWillTakeOtherwise) {
    const auto raykite = start_raykite();
    struct warning_case {
        std::vector<std::string> args;
        std::string warning;  // empty: none
        int layer_after;
    };
    // Each case starts from the layer the one before left current. Layer 9 ends at 3, which is
    // what makes interface-below-up a command on the last layer; layer 0 then leads back to 1.
    const std::vector<warning_case> cases{
        {{"vbot-above", "2000"}, "the current layer 1 has no layer above", 1},
        {{"layer", "9"},
         "layer 9 is beyond the model's 3 layers: raykite makes layer 3 the current layer",
         3},
        {{"interface-below-up"}, "the current layer 3 is the last", 3},
        {{"layer", "0"}, "there is no layer 0: raykite makes layer 1 the current layer", 1},
        {{"layer", "2"}, "", 2},
    };
    for (const warning_case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        const program_result r = post(c.args);
        EXPECT_EQ(r.status, 0) << r.err;
        if (c.warning.empty()) {
            EXPECT_EQ(r.err, "");
        } else {
            // Only the start is compared, so the warning may go on after the expected words.
            EXPECT_TRUE(r.err.starts_with("raykite-ctl: warning: " + c.warning)) << r.err;
        }
        const std::optional<live_state> state = read_live_state(exchange);
        ASSERT_TRUE(state);
        EXPECT_EQ(state->current_layer, c.layer_after);
    }
    quit(*raykite);
}

// The misfit table that follows show's "misfit of FILE:" line.
std::string misfit_in(const std::string& shown, const std::string& file) {
    // The file name is part of the heading, so a table for other picks is not taken for this one.
    const std::string heading = "misfit of " + file + ":\n";
    const std::size_t at = shown.find(heading);
    // Without the heading the result is empty. Otherwise it runs to the end of the output, so the
    // comparisons with raykite-curves also require that show prints nothing after the table.
    return at == std::string::npos ? "" : shown.substr(at + heading.size());
}

TEST_F(ctl_live_state, ShowGivesTheMisfitOfThePicksToTheLiveModel) {
    // Done before raykite starts, so that it comes up with the setting that has it load picks.
    ASSERT_EQ(ctl({"init", "--force", "--set", "pre_digitized_xt_pairs=yes", project}).status, 0);
    write_file(project + "/picks.txt", "1.0 0.52\n2.0 0.98\n4.0 1.61\n6.0 2.07\n9.0 2.55\n");
    const std::string coded = scratch.path() + "/coded.txt";
    // Picks with an uncertainty and a code in the third and fourth columns. raykite never loads
    // this file; it is given to show by option.
    write_file(coded, "1.0 0.52 0.01 1\n4.0 1.61 0.02 1\n9.0 2.55 0.1 2\n");
    const std::string first_model = scratch.path() + "/first.out";
    // Kept because save-model below writes over raykite.out, while the comparison needs the model
    // as it was before the edits.
    std::filesystem::copy_file(project + "/raykite.out", first_model);
    // The reference figures come from a separate program that reads the model from a file, so
    // agreement means show computed the misfit of the same model.
    const auto curves_misfit = [&](const std::string& model, const std::string& picks) {
        const program_result r =
            run_program(built_program("tools/raykite-curves"), {model, "--picks", picks});
        EXPECT_EQ(r.status, 0) << r.err;
        return r.out;
    };

    // The name of the picks file is given to raykite on its standard input.
    const auto raykite = start_raykite("picks.txt\n");
    ASSERT_EQ(post({"vtop", "2500"}).status, 0);
    ASSERT_EQ(post({"thickness", "1500"}).status, 0);
    const program_result shown = ctl({"show"});
    ASSERT_EQ(shown.status, 0) << shown.err;
    const std::string loaded = project + "/picks.txt";
    EXPECT_NE(shown.out.find("picks loaded by raykite: " + loaded + " (5)\n"), std::string::npos)
        << shown.out;
    const std::string live_misfit = misfit_in(shown.out, loaded);
    EXPECT_TRUE(live_misfit.starts_with("picks 5, matched ")) << shown.out;
    // The same picks against the model on disk must give another table, or show would be reading
    // the saved file and not the live model.
    EXPECT_NE(live_misfit, curves_misfit(first_model, loaded)) << "the edits count, unsaved";

    const program_result with_codes = ctl({"show", "--picks", coded});
    ASSERT_EQ(with_codes.status, 0) << with_codes.err;
    const program_result json = ctl({"show", "--json", "--picks", coded});
    ASSERT_EQ(json.status, 0) << json.err;
    const auto misfit = nlohmann::json::parse(json.out).at("misfit");
    EXPECT_EQ(misfit.at("picks_file").get<std::string>(), coded);
    ASSERT_EQ(misfit.at("residuals").size(), 3u);
    // Index 2 is the third pick, written above with uncertainty 0.1 and code 2.
    EXPECT_EQ(misfit.at("residuals").at(2).at("code").get<int>(), 2);
    EXPECT_EQ(misfit.at("residuals").at(2).at("unc_s").get<double>(), 0.1);

    // Saved, the model gives raykite-curves the same figures.
    ASSERT_EQ(post({"save-model"}).status, 0);
    // live_misfit was taken before the save. It can be compared with the saved file because no
    // edit came in between.
    EXPECT_EQ(live_misfit, curves_misfit(project + "/raykite.out", loaded));
    EXPECT_EQ(misfit_in(with_codes.out, coded), curves_misfit(project + "/raykite.out", coded));
    quit(*raykite);
}

}  // namespace
}  // namespace raykite::testing
