// The tools' error lines quote bytes of their input: they reach the terminal escaped, so a
// file cannot recolour the terminal, set its title or hide a character in the message.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/common/exchange_scratch.h"
#include "tests/common/programs.h"

namespace raykite::testing {
namespace {

bool has_control_byte(const std::string& text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && byte != '\n') || byte == 0x7f || (byte >= 0x80 && byte < 0xa0)) {
            return true;
        }
    }
    return false;
}

TEST(TerminalSafeErrors, AnInputsBytesInAnErrorLineAreEscaped) {
    struct row {
        const char* name;
        std::string program;
        std::string content;
        std::vector<std::string> args;  // the input file is added first
        std::string shown;              // in the error line
    };
    const std::vector<row> rows = {
        {"escape sequences in a model's header", "tools/raykite-model",
         "\x1b[31mRED\x1b]0;title\x07,vbase_kmps\n", {"-o", "x.out"}, "\\x1b[31mRED\\x1b]0;title\\x07"},
        {"a byte-order mark before the first column", "tools/raykite-model",
         "\xef\xbb\xbfvtop_kmps,vbot_kmps,dz_km\n1,2,3\n", {"-o", "x.out", "--format", "csv"},
         "\\xef\\xbb\\xbfvtop_kmps"},
    };
    for (const row& r : rows) {
        scratch_directory scratch;
        const std::string input = scratch.file("input.csv");
        write_file(input, r.content);
        std::vector<std::string> args{"import", input};
        for (const std::string& a : r.args) args.push_back(a == "x.out" ? scratch.file(a) : a);
        const program_result result = run_program(built_program(r.program), args);
        EXPECT_EQ(result.status, 1) << r.name;
        EXPECT_FALSE(has_control_byte(result.err)) << r.name << ": " << result.err;
        EXPECT_NE(result.err.find(r.shown), std::string::npos) << r.name << ": " << result.err;
    }
}

}  // namespace
}  // namespace raykite::testing
