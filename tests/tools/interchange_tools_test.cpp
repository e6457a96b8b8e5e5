// raykite-model, raykite-picks and raykite-ctl init --model run as programs.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "model/model_file.h"
#include "tests/tools/support/programs.h"

namespace raykite::testing {
namespace {

// Drives the model, picks and ctl programs through their command lines and judges them by exit
// status, printed text and the files left behind. Each test has its own scratch directory, where
// the output file of one run is often the input of the next, so the order of runs within a test
// matters. Refusals are checked by status 1 and, for several of them, by the absence of the file
// that would have been written.
const std::string data_dir = RAYKITE_TEST_DATA;
// Static initialization follows the order of definition within a source file, so this has to stay
// below data_dir, which it reads.
const std::string prem_nd = data_dir + "/prem_crust_upper_mantle.nd";

// No call here sets dir, because the files are named by paths already joined to a scratch or data
// directory.
program_result model_tool(const std::vector<std::string>& args, const std::string& dir = "") {
    return run_program(built_program("tools/raykite-model"), args, {}, "", dir);
}

program_result picks_tool(const std::vector<std::string>& args, const std::string& dir = "") {
    return run_program(built_program("tools/raykite-picks"), args, {}, "", dir);
}

TEST(ModelTool, ImportsExportsAndShowsEveryForm) {
    const scratch_directory scratch;
    const std::string binary = scratch.file("prem.out");
    const program_result imported = model_tool({"import", prem_nd, "-o", binary});
    ASSERT_EQ(imported.status, 0) << imported.err;
    EXPECT_EQ(imported.out, " wrote " + binary + ": 8 layers\n");
    // The listing of the binary file is the one of the .nd it came from.
    const program_result shown = model_tool({"show", binary});
    ASSERT_EQ(shown.status, 0) << shown.err;
    EXPECT_EQ(model_tool({"show", prem_nd}).out, shown.out);
    // The table has fields of eight columns with five decimals and no separator, so 55.60000 and
    // 80.00000 fill theirs and run into the number before. The search text has to keep them
    // joined.
    EXPECT_NE(shown.out.find("\n   4 8.11061 8.0768855.6000080.00000"), std::string::npos)
        << shown.out;

    // Through CSV and back to a binary file of the same bytes.
    const std::string csv = scratch.file("prem.csv");
    ASSERT_EQ(model_tool({"export", binary, "--format", "csv", "-o", csv}).status, 0);
    ASSERT_EQ(model_tool({"import", csv, "-o", scratch.file("again.out")}).status, 0);
    EXPECT_EQ(read_file(scratch.file("again.out")), read_file(binary));
    // The table cannot hold PREM's 140 km layer; nothing is written.
    const program_result table =
        model_tool({"export", binary, "--format", "table", "-o", scratch.file("t.txt")});
    EXPECT_EQ(table.status, 1);
    // At five decimals 140 becomes 140.00000, nine characters for a field of eight.
    EXPECT_NE(table.err.find("layer 5 holds 140., too wide"), std::string::npos) << table.err;
    EXPECT_FALSE(file_exists(scratch.file("t.txt")));

    // A model of more digits than the table's five decimals: written, with a note.
    write_file(csv,
               "vtop_kmps,vbase_kmps,thickness_km,vstop_kmps,vsbase_kmps,rhotop_gcc,rhobase_gcc\n"
               "1.5,1.5,0.123456,0,0,1,1\n");
    ASSERT_EQ(model_tool({"import", csv, "-o", scratch.file("digits.out")}).status, 0);
    const program_result rounded =
        model_tool({"export", scratch.file("digits.out"), "--format", "table"});
    EXPECT_EQ(rounded.status, 0) << rounded.err;
    // The thickness 0.123456 rounds up to 0.12346, and the depth column after it repeats the value
    // because this is the first layer.
    EXPECT_NE(rounded.out.find("   1 1.50000 1.50000 0.12346 0.12346"), std::string::npos)
        << rounded.out;
    // The note goes to standard error, so standard output holds the table alone and can be
    // redirected.
    EXPECT_NE(rounded.err.find("note: the table's 5 decimals round"), std::string::npos)
        << rounded.err;
    // The binary file still holds PREM, and the nd form brings no rounding note.
    EXPECT_EQ(model_tool({"export", binary, "--format", "nd"}).err, "");
}

TEST(ModelTool, RefusesToOverwriteWithoutForceAndNamesBadLines) {
    const scratch_directory scratch;
    const std::string binary = scratch.file("m.out");
    write_file(binary, "keep");
    const program_result kept = model_tool({"import", prem_nd, "-o", binary});
    EXPECT_EQ(kept.status, 1);
    EXPECT_EQ(read_file(binary), "keep");
    // The same command with --force replaces the text "keep", and reading the file back proves
    // that a real model took its place.
    EXPECT_EQ(model_tool({"import", prem_nd, "-o", binary, "--force"}).status, 0);
    layer_model model;
    read_model_file(binary, model);
    EXPECT_EQ(model.nl, 8);

    write_file(scratch.file("bad.nd"), "0 5 3 2.5\n4 6 3.5 2.6\n3 7 4 3\n");
    const program_result bad =
        model_tool({"import", scratch.file("bad.nd"), "-o", scratch.file("b.out")});
    EXPECT_EQ(bad.status, 1);
    // Comparing the whole of standard error also proves that nothing else was printed.
    EXPECT_EQ(bad.err, "raykite-model: " + scratch.file("bad.nd") +
                           ":3: depth 3 km lies above the node before it\n");
    EXPECT_FALSE(file_exists(scratch.file("b.out")));
    // The file now holds PREM again, whose 140 km layer is refused on standard output just as it
    // is for a named file.
    const program_result mixed = model_tool({"export", binary, "--format", "table"});
    EXPECT_EQ(mixed.status, 1);
}

TEST(ModelTool, CtlInitTakesTheStartingModelInAnyForm) {
    const scratch_directory scratch;
    const std::string csv = scratch.file("m.csv");
    write_file(csv,
               "vtop_kmps,vbase_kmps,thickness_km,vstop_kmps,vsbase_kmps,rhotop_gcc,rhobase_gcc\n"
               "1.5,1.5,1.2,0,0,1.03,1.03\n5.5,6.1,8,3.2,3.5,2.6,2.7\n");
    // The first element spells out the pair type, from which the list's type is deduced; the plain
    // braces after it then convert to the same type.
    for (const auto& [args, layers] :
         {std::pair<std::vector<std::string>, int>{{"--model", prem_nd}, 8},
          {{"--model", csv}, 2},
          {{"--model", csv, "--model-format", "csv"}, 2}}) {
        // The layer count and argument count together give each run a fresh project: 8-2, 2-2 and
        // 2-4.
        const std::string project =
            scratch.file(std::to_string(layers) + "-" + std::to_string(args.size()));
        std::vector<std::string> init = {"init", project};
        init.insert(init.end(), args.begin(), args.end());
        const program_result run = run_program(built_program("tools/raykite-ctl"), init,
                                               {{"RAYKITE_INVISIBLE", project + "/.raykite"}});
        ASSERT_EQ(run.status, 0) << run.err;
        layer_model model;
        read_model_file(project + "/raykite.out", model);
        EXPECT_EQ(model.nl, layers);
    }
    const program_result wrong =
        run_program(built_program("tools/raykite-ctl"),
                    {"init", scratch.file("q"), "--model", csv, "--model-format", "nd"},
                    {{"RAYKITE_INVISIBLE", scratch.file("q/.raykite")}});
    EXPECT_EQ(wrong.status, 1);
    EXPECT_NE(wrong.err.find(csv + ":1: "), std::string::npos) << wrong.err;
    // The model is refused before the project receives its configuration.
    EXPECT_FALSE(file_exists(scratch.file("q/raykite.config")));
}

TEST(PicksTool, OneShotOfAMultiShotTable) {
    const scratch_directory scratch;
    const std::string table = data_dir + "/two_shot_picks.txt";
    const program_result list = picks_tool({table, "--list"});
    // Shot 1 has two picks to the left and three to the right, the five from which the runs below
    // select.
    EXPECT_EQ(list.out, "shot xshot_km picks_left picks_right\n1 10 2 3\n2 40 0 1\n");
    const program_result both = picks_tool({table, "--shot", "1", "--codes", "1,3"});
    ASSERT_EQ(both.status, 0) << both.err;
    // Codes 1 and 3 leave three of the five picks. The one at 4 km lies left of the shot, yet its
    // offset is written without a sign.
    EXPECT_EQ(both.out, "4 0.8 0.02 1\n2 0.5 0.02 1\n20 3.6 0.05 3\n");
    // The picks take standard output here, so the summary goes to standard error.
    EXPECT_EQ(both.err, "raykite-picks: 3 picks of shot 1 at 10 km, both sides, codes 1 3\n");
    const std::string out = scratch.file("picks.csv");
    // Position 10 km selects the same shot as number 1 above.
    const program_result left =
        picks_tool({table, "--shot-x", "10", "--side", "left", "--format", "csv", "-o", out});
    ASSERT_EQ(left.status, 0) << left.err;
    EXPECT_EQ(read_file(out), "offset_km,time_s,uncertainty_s,code\n4,0.8,0.02,1\n8,1.4,0.04,2\n");
    EXPECT_EQ(picks_tool({table, "--shot", "2", "-o", out}).status, 1);  // no overwrite
    // With two shots in the table and no choice between them, the program refuses rather than
    // taking the first.
    const program_result ambiguous = picks_tool({table});
    EXPECT_EQ(ambiguous.status, 1);
    EXPECT_NE(ambiguous.err.find("holds 2 shots"), std::string::npos) << ambiguous.err;
}

TEST(PicksTool, TheRealCrustalPicksAsAPlainTable) {
    const std::string real = std::string(RAYKITE_SHARED_DATA) + "/crustal_shot_picks.txt";
    if (!std::filesystem::exists(real)) {
        GTEST_SKIP() << "shared data not found at " << real << "; the real picks are not tested";
    }
    const scratch_directory scratch;
    const program_result all = picks_tool({real, "-o", scratch.file("all.txt")});
    ASSERT_EQ(all.status, 0) << all.err;
    // With -o the summary moves to standard output, unlike the runs that print their picks there.
    EXPECT_NE(all.out.find(": 323 of 323 picks, both sides"), std::string::npos) << all.out;
    // The Pg picks (code 1), with the static of a shot 0.86 km below the datum in rock of
    // 5.57 km/s: 0.86 / 5.57 = 0.15439856 s added.
    const program_result pg = picks_tool(
        {real, "--codes", "1", "--shot-depth-km", "0.86", "--static-velocity-kmps", "5.57"});
    ASSERT_EQ(pg.status, 0) << pg.err;
    EXPECT_NE(pg.err.find("97 of 323 picks"), std::string::npos) << pg.err;
    // Taking the static off again gives the time as picked: 0.19739856 - 0.15439856 = 0.043 s.
    EXPECT_EQ(pg.out.substr(0, pg.out.find('\n')), "0.129 0.19739856 0.025 1");
    std::size_t lines = 0, longest = 0;
    // Each step jumps just past a newline, so the walk relies on the output ending with one; the
    // lengths leave the newline out.
    for (std::size_t at = 0; at < pg.out.size();) {
        const std::size_t end = pg.out.find('\n', at);
        longest = std::max(longest, end - at);
        ++lines;
        at = end + 1;
    }
    EXPECT_EQ(lines, 97u);
    EXPECT_LE(longest, 40u);  // the program's picks reader reads 40 columns
}

}  // namespace
}  // namespace raykite::testing
