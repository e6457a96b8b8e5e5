// The model dialogue end to end: strata_setup runs in a child process with its standard
// input from a script, in a scratch project whose raykite.config the test writes.
#include "model/strata_setup.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <limits>
#include <sstream>
#include <vector>

#include "core/raykite_error.h"
#include "model/model_file.h"
#include "support/model_test_support.h"

namespace raykite {
namespace {

using testing::file_bytes;
using testing::scratch_directory;
using testing::write_bytes;

// raykite.config: 20 lines, key in columns 1-35, "=" in 36, a blank in 37, value from 38.
std::string config_text(const std::string& previous_model, const std::string& new_model) {
    // The values keep their blanks as part of the text: the yes and no answers are padded to five
    // characters, and the tests pass previous_model and new_model in that same width.
    const std::vector<std::pair<std::string, std::string>> lines = {
        {"base_file", "traces.bin"},
        {"pre_digitized_xt_pairs", "no   "},
        {"data_traces", "no   "},
        {"clip", "  5.0"},
        {"min_t_s", "     0.000"},
        {"min_x_m", "     0.000"},
        {"data_x_inc_m", "    25.000"},
        {"source_depth_m", "     0.000"},
        {"receiver_depth_m", "     0.000"},
        {"reducing_vel_mps", "  6000.000"},
        {"plot_min_x_m", "     0.000"},
        {"plot_max_x_m", " 50000.000"},
        {"plot_min_t_s", "    -1.000"},
        {"plot_max_t_s", "     5.000"},
        {"previous_model", previous_model},
        {"new_model", new_model},
        {"layer", " 1"},
        {"vtopnbot_factor", "     1.000"},
        {"vincrement_mps", "   100.000"},
        {"thickness_increment_m", "   100.000"},
    };
    std::string text;
    for (const auto& [key, value] : lines) {
        std::string line = key;
        // Pads the key to 35 characters, so that the two characters of "= " fill columns 36 and 37
        // and the value starts in 38. A key longer than 35 would be cut here.
        line.resize(35, ' ');
        text += line + "= " + value + "\n";
    }
    return text;
}

// What one run of the child leaves behind. The status keeps -1 when the child was ended by a
// signal, which matches none of the statuses the tests expect.
struct dialogue_result {
    int status = -1;  // exit status of the child
    std::string out;  // standard output
    std::string err;  // standard error
    layer_model model;
};

// The model as hexadecimal floats, element by element, so that every bit survives.
void dump_model(const layer_model& m, const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "w");
    std::fprintf(f, "%d\n", m.nl);
    // Runs one entry past the last layer, because that entry holds the velocity that ended the
    // input and the tests check it too.
    for (int k = 1; k <= m.nl + 1; ++k) {
        for (const auto* a : {&m.vt, &m.vb, &m.dz, &m.vst, &m.vsb, &m.rhot, &m.rhob}) {
            // A float widens to double without loss and %a prints it exactly, so the tests can
            // compare the values that come back with EXPECT_EQ.
            std::fprintf(f, "%a ", static_cast<double>((*a)[k]));
        }
        std::fprintf(f, "\n");
    }
    std::fclose(f);
}

// The inverse of dump_model. The arrays must be listed in the same order as there, since the text
// holds bare numbers without names.
layer_model undump_model(const std::string& text) {
    layer_model m;
    std::istringstream in(text);
    in >> m.nl;
    for (int k = 1; k <= m.nl + 1; ++k) {
        for (auto* a : {&m.vt, &m.vb, &m.dz, &m.vst, &m.vsb, &m.rhot, &m.rhob}) {
            // Each value is taken as a word and converted by strtof, which accepts the hexadecimal
            // form; stream extraction into a float does not do so reliably.
            std::string word;
            in >> word;
            (*a)[k] = std::strtof(word.c_str(), nullptr);
        }
    }
    return m;
}

// A scratch project (with its exchange directory) and a working directory for typed names.
class StrataSetup : public ::testing::Test {
  protected:
    // Declared first because project and work are initialised from it, and members are initialised
    // in order of declaration.
    scratch_directory root;
    std::string project = root.file("project");
    std::string work = root.file("work");

    void SetUp() override {
        std::filesystem::create_directory(project);
        std::filesystem::create_directory(work);
        std::filesystem::create_directory(root.file("exchange"));
        // The default for each test is to read the previous model; tests of the creation dialogue
        // call configure again with the two answers swapped.
        configure("yes  ", "no   ");
    }

    void configure(const std::string& previous_model, const std::string& new_model) {
        write_bytes(project + "/raykite.config", config_text(previous_model, new_model));
    }

    // Runs strata_setup once on the given input. A separate process lets each run have its own
    // standard streams, environment and working directory without changing those of the test
    // program. The results come back through files in root: stdout, stderr and, after a normal
    // return, the model.
    dialogue_result run(const std::string& input) {
        write_bytes(root.file("stdin"), input);
        // Output still buffered at the fork would be copied into the child, whose own flush would
        // then write it into the captured stdout file.
        std::fflush(nullptr);
        const pid_t child = ::fork();
        if (child == 0) {
            ::setenv("RAYKITE", project.c_str(), 1);
            ::setenv("RAYKITE_INVISIBLE", root.file("exchange").c_str(), 1);
            // Names typed in the dialogue are relative, so they land in work. The paths opened
            // below must be absolute, as they are used after this change of directory. Status 3
            // keeps a failure here apart from the 0 and 1 of the dialogue.
            if (::chdir(work.c_str()) != 0) ::_exit(3);
            const int in = ::open(root.file("stdin").c_str(), O_RDONLY);
            // O_TRUNC matters because several runs in one test reuse the same file names: a
            // shorter output would otherwise keep the tail of the one before.
            const int out = ::open(root.file("stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int err = ::open(root.file("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(in, 0);
            ::dup2(out, 1);
            ::dup2(err, 2);
            int code = 0;
            try {
                layer_model m;
                strata_setup(m.vt, m.vb, m.dz, m.vst, m.vsb, m.rhot, m.rhob, m.nl);
                // Reached only when strata_setup returns normally; after an exception no model is
                // written for this run.
                dump_model(m, root.file("model"));
            } catch (const raykite_error& e) {
                // The newline added here is why the tests that compare the whole of err end their
                // expected text with one.
                std::fprintf(stderr, "%s\n", e.what());
                code = 1;
            }
            // _exit flushes no buffers, so both kinds of stream are emptied by hand first. It is
            // used because exit would run the exit handlers and static destructors that the child
            // has inherited from the test program.
            std::cout.flush();
            std::fflush(nullptr);
            ::_exit(code);
        }
        // The output files are complete only once the child has ended, so the wait comes before
        // any of them is read.
        int status = 0;
        ::waitpid(child, &status, 0);
        dialogue_result result;
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.out = file_bytes(root.file("stdout"));
        result.err = file_bytes(root.file("stderr"));
        // Use the model only together with status 0. The file is written on success alone and
        // stays in root between the runs of one test.
        if (std::filesystem::exists(root.file("model"))) {
            result.model = undump_model(file_bytes(root.file("model")));
        }
        return result;
    }
};

// The final newline gives no extra empty line, while an empty line inside the text is kept as an
// empty string.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Compares whole lines, so a search for " LAYER  2" is not satisfied by " LAYER  25".
bool has_line(const std::string& text, const std::string& line) {
    for (const auto& l : lines_of(text)) {
        if (l == line) return true;
    }
    return false;
}

// Layers count from 1 and entry 0 is only padding. Entry 3 lies below the last layer: its -1 is
// the end mark, and the 9 and 7 beside it are there to show that this entry also comes through the
// model file unchanged.
layer_model two_layers() {
    layer_model m;
    m.nl = 2;
    m.vt = {0, 1.5f, 2.0f, -1.0f};
    m.vb = {0, 1.5f, 4.0f, 9.0f};
    m.dz = {0, 3.0f, 2.0f};
    m.vst = {0, 0.0f, 1.2f};
    m.vsb = {0, 0.0f, 2.2f};
    m.rhot = {0, 1.0f, 2.0f};
    m.rhob = {0, 1.0f, 2.5f, 7.0f};
    return m;
}

void expect_same_model(const layer_model& got, const layer_model& want) {
    // Stops before the loop when the layer counts differ, as the entries would then not
    // correspond. A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_EQ(got.nl, want.nl);
    for (int k = 1; k <= want.nl + 1; ++k) {
        EXPECT_EQ(got.vt[k], want.vt[k]) << k;
        EXPECT_EQ(got.vb[k], want.vb[k]) << k;
        EXPECT_EQ(got.dz[k], want.dz[k]) << k;
        EXPECT_EQ(got.vst[k], want.vst[k]) << k;
        EXPECT_EQ(got.vsb[k], want.vsb[k]) << k;
        EXPECT_EQ(got.rhot[k], want.rhot[k]) << k;
        EXPECT_EQ(got.rhob[k], want.rhob[k]) << k;
    }
}

const std::string listing_header =
    "   # VTOP(km/s)VBOTT DZ (km) ZBOTT   TWTT(s)   VSTOP  VSBOTT    RHOT    RHOB";

// Which configurations read the previous model, and what is said before the listing.
TEST_F(StrataSetup, ReadsThePreviousModelAndListsIt) {
    const std::string unexpected = " strata_setup, unexpected model answer";
    const std::vector<std::string> menu = {" 1- CREATE A GRADIENT VEL. MODEL (Binary FORMAT)",
                                           " 0- READ/MODIFY OLD MODEL [0]"};
    // Exactly "yes" then "no" reads the model at once. Equal answers, or "YES" in capitals, bring
    // the message but still lead to reading. "no" then "yes" opens the menu, where both a blank
    // line and 0 choose the old model.
    const struct {
        const char* previous;
        const char* fresh;
        const char* input;
        std::vector<std::string> said;
    } cases[] = {
        {"yes  ", "no   ", "", {}},           {"no   ", "no   ", "", {unexpected}},
        {"yes  ", "yes  ", "", {unexpected}}, {"YES  ", "no   ", "", {unexpected}},
        {"no   ", "yes  ", "\n", menu},   // the proposal, 0
        {"no   ", "yes  ", "0\n", menu},  //
    };
    write_model_file(project + "/raykite.out", two_layers(), model_write_mode::replace);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.previous) + "/" + c.fresh + "/" + c.input);
        configure(c.previous, c.fresh);
        const dialogue_result r = run(c.input);
        ASSERT_EQ(r.status, 0) << r.err;
        expect_same_model(r.model, two_layers());
        std::vector<std::string> expected = c.said;
        // ZBOTT and TWTT add up down the layers. Layer 1 takes 2 * 3 / 1.5 = 4 s; layer 2, with
        // its velocity rising from 2 to 4 km/s over 2 km, adds 2 * 2 * ln(4 / 2) / (4 - 2) =
        // 1.38629 s, which gives 5.38629.
        for (const std::string& line : {
                 std::string(),
                 listing_header,
                 std::string(),
                 std::string("   1 1.50000 1.50000 3.00000 3.00000 4.00000 0.00000 0.00000 "
                             "1.00000 1.00000"),
                 std::string("   2 2.00000 4.00000 2.00000 5.00000 5.38629 1.20000 2.20000 "
                             "2.00000 2.50000"),
                 std::string(),
             }) {
            expected.push_back(line);
        }
        EXPECT_EQ(lines_of(r.out), expected);
    }
}

TEST_F(StrataSetup, AsksForAnotherNameUntilTheFileExists) {
    write_model_file(work + "/old.mod", two_layers(), model_write_mode::replace);
    // Three answers: a missing file, an empty line, which is refused in the same way, and the
    // right name with trailing blanks, which do not count as part of it.
    const dialogue_result r = run("nothere.mod\n\nold.mod   \n");
    ASSERT_EQ(r.status, 0) << r.err;
    expect_same_model(r.model, two_layers());
    const auto lines = lines_of(r.out);
    const std::vector<std::string> dialogue = {
        " Default file raykite.out is missing!",
        " INPUT FILE NAME ?? ",
        " FILE DOES NOT EXIST, TRY AGAIN WITH A NEW NAME",
        " INPUT FILE NAME ?? ",
        " FILE DOES NOT EXIST, TRY AGAIN WITH A NEW NAME",
        " INPUT FILE NAME ?? ",
        "",
        listing_header,
    };
    // Guards the iterator arithmetic below, which needs at least eight lines. The rows of the
    // listing are left to the test above.
    ASSERT_GE(lines.size(), dialogue.size());
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 8), dialogue);
}

TEST_F(StrataSetup, CorruptPreviousModelStopsWithTheFileNamed) {
    // A record carries its length, 28 bytes for seven floats, both before and after the data.
    // Forty zero bytes are enough for one whole record of 36, so the failure comes from the
    // markers and not from a short file.
    write_bytes(project + "/raykite.out", std::string(40, '\0'));
    const dialogue_result r = run("");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, project + "/raykite.out: record 1 has length markers 0 and 0, not 28\n");
}

// The whole creation dialogue in depth mode, line by line, with the proposals it makes:
// the first layer as water, the bottom velocity as the top one, the next top velocity as
// the bottom one above, S velocities from the ratio and densities by Nafe and Drake.
TEST_F(StrataSetup, CreatesAModelByDepthsAndSavesItUnderANewName) {
    configure("no   ", "yes  ");
    // After the four opening answers each layer takes seven, in the order of the prompts in the
    // lambda below; an empty line accepts the proposal. One answer too few or too many shifts all
    // that follow.
    const std::string input =
        "1\n"                  // create
        "0\n"                  // depth mode
        "0.5\n"                // Vs/Vp
        "\n"                   // IOP 3
        "\n\n2\n\n\n\n\n"      // layer 1: 1.5, 1.5, depth 2 km, water
        "\n2.5\n5\n\n\n\n\n"   // layer 2: 1.5, 2.5, depth 5 km, proposals
        "3\n3\n4.5\n\n\n\n\n"  // layer 3: depth 4.5 km gives a thickness of -0.5 km
        "-1\n"                 // end
        "\n"                   // write it
        "new.mod\n";
    const dialogue_result r = run(input);
    ASSERT_EQ(r.status, 0) << r.err;

    layer_model want;
    // Depths are to the layer bottoms, so the thicknesses are 2, 5 - 2 = 3 and 4.5 - 5 = -0.5 km.
    // Below the water, S velocities are half the P velocities, and relation 3 gives for 2.5 km/s
    // (2.5 - 2.2) / 4 + 2 = 2.075 g/cc. Entry 4 holds the -1 that was typed, and zeros.
    want.nl = 3;
    want.vt = {0, 1.5f, 1.5f, 3.0f, -1.0f};
    want.vb = {0, 1.5f, 2.5f, 3.0f, 0.0f};
    want.dz = {0, 2.0f, 3.0f, -0.5f, 0.0f};
    want.vst = {0, 0.0f, 0.75f, 1.5f, 0.0f};
    want.vsb = {0, 0.0f, 1.25f, 1.5f, 0.0f};
    want.rhot = {0, 1.0f, 1.55f, 2.2f, 0.0f};
    want.rhob = {0, 1.0f, 2.075f, 2.2f, 0.0f};
    expect_same_model(r.model, want);
    // Saved as typed; the negative thickness makes the file one that raykite and the tools
    // refuse to read, naming the layer.
    EXPECT_EQ(file_bytes(work + "/new.mod").size(), 144u);
    layer_model saved;
    // Writing accepts the negative thickness and reading refuses it, so the read must throw; the
    // ADD_FAILURE is reached only if it does not.
    try {
        read_model_file(work + "/new.mod", saved);
        ADD_FAILURE() << "a layer of negative thickness was read";
    } catch (const raykite_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  work + "/new.mod: layer 3: the thickness -0.5 km is negative");
    }

    const std::string hang(19, ' ');
    std::vector<std::string> expected = {
        " 1- CREATE A GRADIENT VEL. MODEL (Binary FORMAT)",
        " 0- READ/MODIFY OLD MODEL [0]",
        " DEFINE THE MODEL USING :",
        " ",
        " 0-DEPTH,1-TWTT(P-WAVE),2-LAYER THICKNESS [2]",
        " ENTER P- WAVE VELOCITIES(KM/SEC) AND ACCORDING",
        " TO YOUR PREVIOUS CHOICE ENTER EITHER DEPTH(KM)",
        " OR 2-WAY TRAVEL TIME(SEC) TO THE BOTTOM OF",
        " THE LAYER OR THICKNESS(KM).",
        " *** GIVE VPTOP= NEGATIVE NUMBER TO END .***",
        " ",
        " INITIALLY THE SHEAR VELOCITIES WILL BE SET",
        " ACCORDING TO THE SPECIFIED VS/VP RATIO, AND THE",
        " DENSITIES BY:",
        " ",
        " ** IOP=1 **",
        " RHO=1.74*VP**0.25 ,GARDNER ET AL.,GEOPHYSICS 39,",
        " " + hang + "P 770-780,1974",
        " ** IOP=2 **",
        " RHO=1.85+0.165*VP ,CHRISTENSEN AND SHAW,GEOPHYS.J.R",
        " " + hang + "ASTR.SOC.,P 271-284,1970; BASALT",
        " " + hang + "SAMPLES AT 1 KBAR.",
        " ** IOP=3 **",
        "  NAFE AND DRAKE, THE SEA VOL.4,PART 1,WILEY-INTER-",
        " SCIENCES,NEW YORK,1970.",
        " ",
        " FOR THE FIRST LAYER VS=0.0, RHO=1.0",
        " ",
        " VS/VP RATIO TO DEFAULT VS? [0.]",
        "  IOP TO DEFINE DENSITIES ? [3]",
    };
    // Adds the lines for one layer. The number of proposals decides how many prompts are expected,
    // so the layer at which the input ends passes just one.
    const auto layer = [&](int i, const std::vector<std::string>& proposals) {
        const char* prompts[] = {
            " VPTOP (KM/SEC) ? [",
            " VPBOTTOM (KM/SEC) ? [",
            " DEPTH OR TWTT OR THICKNESS (KM OR SEC)? [",
            " VSTOP (KM/SEC)? (ENTER 0.0 TO DEFINE A FLUID) [",
            " VSBOTTOM (KM/SEC)? (ENTER 0.0 TO DEFINE A FLUID) [",
            " TOP DENSITY (G/CC) ? [",
            " BOTTOM DENSITY (G/CC) ? [",
        };
        expected.push_back(" LAYER  " + std::to_string(i));
        expected.push_back(" ");
        for (std::size_t k = 0; k < proposals.size(); ++k) {
            expected.push_back(prompts[k] + proposals[k] + "]");
        }
    };
    // Proposals follow the answers already given: layer 3 is offered 2.5, the bottom velocity of
    // layer 2, then 3., the top velocity just typed, then 5., the last depth typed. Whole numbers
    // are shown with a bare point.
    layer(1, {"1.5", "1.5", "1.", "0.", "0.", "1.", "1."});
    layer(2, {"1.5", "1.5", "2.", "0.75", "1.25", "1.55", "2.075"});
    layer(3, {"2.5", "3.", "5.", "1.5", "1.5", "2.2", "2.2"});
    layer(4, {"3."});
    // The whole output is compared, so this also checks that a created model is not listed and
    // that nothing follows the file name prompt.
    expected.push_back(" 1- WRITE MODEL IN FILE, 0- NO [1]");
    expected.push_back(" OUTPUT FILE NAME ?? ");
    EXPECT_EQ(lines_of(r.out), expected);
}

// Two-way times are typed cumulatively and each layer gets the interval below the layer
// above; thicknesses are typed as they are. Neither run is saved here.
TEST_F(StrataSetup, CreatesModelsByTwoWayTimeAndByThickness) {
    configure("no   ", "yes  ");
    const std::string by_time =
        "1\n1\n\n\n"
        "2\n2\n1\n\n\n\n\n"         // 1 s through 2 km/s: 1 km
        "\n4\n1.6931472\n\n\n\n\n"  // ln 2 s more from 2 to 4 km/s: 1 km
        "-1\n0\n";
    dialogue_result r = run(by_time);
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.model.nl, 2);
    EXPECT_EQ(r.model.dz[1], 1.0f);
    // The interval is a difference of typed times and the thickness involves a logarithm, so a few
    // roundings are allowed. Layer 1 has constant velocity, 2 * 1 / 2 = 1 km, and is compared
    // exactly.
    EXPECT_NEAR(r.model.dz[2], 1.0f, 8 * std::numeric_limits<float>::epsilon());
    EXPECT_EQ(r.model.vt[2], 2.0f);  // the proposal: the bottom velocity above

    const std::string by_thickness =
        "1\n\n0.25\n1\n"  // thickness mode, Vs/Vp 0.25, Gardner
        "1.5\n\n0.8\n\n\n\n\n"
        "0\n16\n\n\n\n\n\n"  // a top velocity of 0 is a layer; 0.8 km again
        "-2.5\n0\n";
    r = run(by_thickness);
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.model.nl, 2);
    EXPECT_EQ(r.model.dz[1], 0.8f);
    // The blank answer took the proposal, which in this mode is the thickness of the layer above.
    EXPECT_EQ(r.model.dz[2], 0.8f);
    EXPECT_EQ(r.model.vt[2], 0.0f);
    EXPECT_EQ(r.model.vsb[2], 4.0f);
    EXPECT_EQ(r.model.rhot[2], 0.0f);  // 1.74 * 0^0.25
    EXPECT_NEAR(r.model.rhob[2], 3.48f, 4 * std::numeric_limits<float>::epsilon() * 3.48f);
    // Any negative top velocity ends the input, not just -1, and it is stored as typed in the
    // entry below the last layer.
    EXPECT_EQ(r.model.vt[3], -2.5f);  // the answer that ended the input
    EXPECT_TRUE(std::filesystem::is_empty(work));
    EXPECT_EQ(r.out.find("OUTPUT FILE NAME"), std::string::npos);
}

// An output file name longer than its 40 characters is cut as before, and the cut is said.
TEST_F(StrataSetup, SaysWhenTheOutputFileNameIsCut) {
    configure("no   ", "yes  ");
    const std::string forty(40, 'm');
    // The shortest creation run: create, three proposals accepted, -1 at the first layer, and a
    // blank line to accept writing. The typed name has 44 characters, so the cut removes exactly
    // ".mod".
    const dialogue_result r = run("1\n\n\n\n-1\n\n" + forty + ".mod\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::filesystem::exists(work + "/" + forty));
    EXPECT_NE(r.out.find(" the output file name holds at most 40 characters: the name typed "
                         "is cut to " +
                         forty + "\n"),
              std::string::npos)
        << r.out;
}

// A model with no layers, saved under a name that exists already: what each answer to the
// overwrite question does to the files.
TEST_F(StrataSetup, OverwriteQuestion) {
    // Blank lines are passed over at this question instead of choosing a proposal, and blanks
    // around the 1 are ignored. A 0 leads back to the name prompt, and a name that is taken brings
    // the question again. An answer of 2 goes on to create the file, which fails because it
    // exists.
    const struct {
        const char* name;
        const char* answers;  // after the output file name "taken.mod"
        int status;
        const char* holds_model;  // the file written, or empty
        const char* error;        // start of the error line, or empty
    } cases[] = {
        {"overwrite", "1\n", 0, "taken.mod", ""},
        {"blank_lines_then_one", "\n  \n 1 \n", 0, "taken.mod", ""},
        {"try_again", "0\nother.mod\n", 0, "other.mod", ""},
        {"try_again_twice", "0\ntaken.mod\n0\nthird.mod\n", 0, "third.mod", ""},
        {"other_answer", "2\n", 1, "", "taken.mod: cannot be created: the file already exists"},
        {"not_a_number", "yes\n", 1, "", "strata_setup: \"yes\" is not a whole number"},
        {"end_of_input", "", 1, "", "strata_setup: standard input ended"},
    };
    configure("no   ", "yes  ");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case must start with taken.mod as the only file; a file saved by an earlier case
        // could bring up the question where none is expected.
        for (const auto& entry : std::filesystem::directory_iterator(work)) {
            std::filesystem::remove(entry.path());
        }
        write_bytes(work + "/taken.mod", "old contents");
        const dialogue_result r = run(std::string("1\n\n\n\n-1\n\ntaken.mod\n") + c.answers);
        EXPECT_EQ(r.status, c.status) << r.err;
        const std::string question =
            " FILE ALREADY EXISTS: 1- OVERWRITE IT,0- TRY AGAIN WITH A NEW NAME";
        EXPECT_NE(r.out.find(question), std::string::npos) << r.out;
        if (*c.holds_model != '\0') {
            EXPECT_EQ(r.model.nl, 0);
            // The lengths are given because the bytes contain zeros, at which a plain literal
            // would end. They add up to 8 + 24 + 4 = 36, the single record of a model without
            // layers.
            EXPECT_EQ(file_bytes(work + "/" + c.holds_model),
                      std::string("\x1c\0\0\0\0\0\x80\xbf", 8) + std::string(24, '\0') +
                          std::string("\x1c\0\0\0", 4));
        }
        // Holds for a new name and for the refused answers alike: only an explicit 1 may touch the
        // existing file.
        if (std::string(c.holds_model) != "taken.mod") {
            EXPECT_EQ(file_bytes(work + "/taken.mod"), "old contents");
        }
        if (*c.error != '\0') {
            EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
            // One line on stderr means that the error was reported once, with nothing printed
            // beside it.
            EXPECT_EQ(lines_of(r.err).size(), 1u) << r.err;
        }
    }
}

TEST_F(StrataSetup, OutputNameIsCutToFortyCharacters) {
    configure("no   ", "yes  ");
    const std::string name = "a_model_name_that_is_longer_than_40_characters.mod";
    const dialogue_result r = run("1\n\n\n\n-1\n1\n" + name + "\n");
    ASSERT_EQ(r.status, 0) << r.err;
    // The 50 characters typed end up as "a_model_name_that_is_longer_than_40_char". The size of 36
    // bytes shows that the complete record went into that file.
    EXPECT_EQ(file_bytes(work + "/" + name.substr(0, 40)).size(), 36u);
}

// An empty answer to the file name would otherwise lose the model just typed.
TEST_F(StrataSetup, EmptyOutputNameIsAskedAgain) {
    configure("no   ", "yes  ");
    const dialogue_result r = run("1\n\n\n\n-1\n1\n\n   \nkept.mod\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(file_bytes(work + "/kept.mod").size(), 36u);
    std::size_t prompts = 0;
    // The comparison adds 1 for each matching line: one prompt for the empty answer, one for the
    // blanks and one for kept.mod.
    for (const std::string& line : lines_of(r.out)) prompts += line == " OUTPUT FILE NAME ?? ";
    EXPECT_EQ(prompts, 3u);
}

TEST_F(StrataSetup, InputEndsAfterTwentyFourLayers) {
    configure("no   ", "yes  ");
    std::string input = "1\n\n\n\n";
    for (int i = 1; i <= 24; ++i) input += "2\n3\n1\n\n\n\n\n";
    // Answers the question about writing, as no negative velocity is needed after layer 24. If a
    // layer 25 were asked for, this 0 would be taken as its top velocity and the run would fail at
    // the end of the input.
    input += "0\n";
    const dialogue_result r = run(input);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.model.nl, 24);
    EXPECT_EQ(r.model.vb[24], 3.0f);
    // The end mark is supplied by strata_setup here, since none was typed.
    EXPECT_EQ(r.model.vt[25], -1.0f);
    for (const float zero : {r.model.vb[25], r.model.dz[25], r.model.vst[25], r.model.vsb[25],
                             r.model.rhot[25], r.model.rhob[25]}) {
        EXPECT_EQ(zero, 0.0f);
    }
    EXPECT_TRUE(has_line(r.out, " MODEL IS FULL: 24 LAYERS, INPUT ENDS"));
    EXPECT_FALSE(has_line(r.out, " LAYER  25"));
    EXPECT_TRUE(has_line(r.out, " 1- WRITE MODEL IN FILE, 0- NO [1]"));
}

TEST_F(StrataSetup, EndOfInputStopsTheDialogue) {
    // The end of the input is not the same as a blank line: even where a prompt has a proposal, as
    // in the first two cases, it is an error and the proposal is not taken.
    const struct {
        const char* name;
        const char* previous;
        const char* fresh;
        const char* input;
        const char* error;
    } cases[] = {
        {"menu", "no   ", "yes  ", "",
         "end of standard input at the prompt \"0- READ/MODIFY OLD MODEL\""},
        {"layer", "no   ", "yes  ", "1\n\n\n\n1.5\n",
         "end of standard input at the prompt \"VPBOTTOM (KM/SEC) ?\""},
        {"output_name", "no   ", "yes  ", "1\n\n\n\n-1\n\n",
         "strata_setup: standard input ended while waiting for the output file name"},
        {"model_name", "yes  ", "no   ", "nothere.mod\n",
         "strata_setup: standard input ended while waiting for a model file name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        configure(c.previous, c.fresh);
        const dialogue_result r = run(c.input);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, std::string(c.error) + "\n");
        EXPECT_TRUE(std::filesystem::is_empty(work));
    }
}

}  // namespace
}  // namespace raykite
