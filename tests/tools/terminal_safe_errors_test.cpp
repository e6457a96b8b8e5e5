// The tools' error lines quote bytes of their input: they reach the terminal escaped, once,
// so that a file cannot recolour the terminal, set its title or hide a character in the
// message, and the user reads the bytes the file holds (\x1b, not \\x1b).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/common/exchange_scratch.h"
#include "tests/common/programs.h"

namespace raykite::testing {
namespace {

using namespace std::string_literals;

const std::string csv_header =
    "layer,vtop_kmps,vbase_kmps,thickness_km,vstop_kmps,vsbase_kmps,rhotop_gcc,rhobase_gcc\n";

// Every occurrence of "INPUT" in `text` replaced by `path`.
std::string with_input(std::string text, const std::string& path) {
    for (std::size_t at = text.find("INPUT"); at != std::string::npos;
         at = text.find("INPUT", at + path.size())) {
        text.replace(at, 5, path);
    }
    return text;
}

TEST(TerminalSafeErrors, AnInputsBytesAreShownEscapedOnceInTheErrorLine) {
    struct row {
        const char* name;
        std::string program;
        std::string content;            // of the input file INPUT
        std::vector<std::string> args;  // "INPUT" is the input file, "OUT" a file beside it
        std::string line;               // the whole of standard error, INPUT its path
    };
    const std::vector<row> rows = {
        {"escape sequences in a model's header", "tools/raykite-model",
         "\x1b[31mRED\x1b]0;title\x07,vbase_kmps\n", {"import", "INPUT", "-o", "OUT"},
         "raykite-model: INPUT:1: unknown column \"\\x1b[31mRED\\x1b]0;title\\x07\"\n"},
        {"escape and bell in a model's value", "tools/raykite-model",
         csv_header + "1,\x1b[31m5\x07,6,2,3,3,2,2\n", {"import", "INPUT", "-o", "OUT"},
         "raykite-model: INPUT:2: \"\\x1b[31m5\\x07\" is not a number\n"},
        {"a NUL in a model's value, the rest of the value still shown", "tools/raykite-model",
         csv_header + "1,5\0"s + "6,6,2,3,3,2,2\n", {"import", "INPUT", "-o", "OUT"},
         "raykite-model: INPUT:2: \"5\\x006\" is not a number\n"},
        {"a byte-order mark before the first column", "tools/raykite-model",
         "\xef\xbb\xbfvtop_kmps,vbot_kmps,dz_km\n1,2,3\n",
         {"import", "INPUT", "-o", "OUT", "--format", "csv"},
         "raykite-model: INPUT:1: unknown column \"\\xef\\xbb\\xbfvtop_kmps\"\n"},
        {"a backslash in the input stays told apart from an escape", "tools/raykite-model",
         csv_header + "1,\\x1b,6,2,3,3,2,2\n", {"import", "INPUT", "-o", "OUT"},
         "raykite-model: INPUT:2: \"\\\\x1b\" is not a number\n"},
        {"binary input to the picks reader", "tools/raykite-picks",
         "\x7f" "ELF\x02\x01\x01\0\x1b[2J\x9b\xff\xfe\n\x01\x02"s, {"INPUT"},
         "raykite-picks: INPUT:1: unknown column "
         "\"\\x7fELF\\x02\\x01\\x01\\x00\\x1b[2J\\x9b\\xff\\xfe\"\n"},
        {"an escape sequence in a command's value", "tools/raykite-ctl", "",
         {"vtop", "\x1b[31m5"}, "raykite-ctl: vtop: \"\\x1b[31m5\" is not a number\n"},
    };
    for (const row& r : rows) {
        scratch_directory scratch;
        const std::string input = scratch.file("input.csv");
        write_file(input, r.content);
        std::vector<std::string> args;
        for (const std::string& a : r.args) {
            args.push_back(a == "INPUT" ? input : a == "OUT" ? scratch.file("x.out") : a);
        }
        const program_result result =
            run_program(built_program(r.program), args, {}, "", scratch.path());
        EXPECT_EQ(result.status, 1) << r.name;
        EXPECT_EQ(result.err, with_input(r.line, input)) << r.name;
    }
}

}  // namespace
}  // namespace raykite::testing
