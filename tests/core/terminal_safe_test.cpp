// What an input's bytes become in a line on the terminal: control bytes, C1 controls, the
// byte-order mark and broken UTF-8 shown as \xHH, so that none of them acts on the terminal
// or hides itself; printable text, UTF-8 included, as it is.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/terminal.h"

namespace raykite {
namespace {

TEST(TerminalSafe, ControlBytesAreShownEscapedAndTextStays) {
    struct row {
        std::string given, shown;
    };
    const std::vector<row> rows = {
        {"vtop_kmps", "vtop_kmps"},
        {"\x1b[31mRED\x1b]0;title\x07,vbase", "\\x1b[31mRED\\x1b]0;title\\x07,vbase"},
        {"line\nbreak\rreturn\ttab", "line\\x0abreak\\x0dreturn\\x09tab"},
        {std::string("nul\0byte", 8), "nul\\x00byte"},
        {"del\x7f", "del\\x7f"},
        {"back\\slash", "back\\\\slash"},           // an escape typed in the input stays told apart
        {"\xef\xbb\xbfvtop_kmps", "\\xef\\xbb\\xbfvtop_kmps"},  // byte-order mark
        {"\xc2\x9b" "31m", "\\xc2\\x9b31m"},        // C1 CSI in UTF-8
        {"\x9b" "31m", "\\x9b31m"},                 // a lone 8-bit CSI
        {"km/s \xc2\xb5s Gr\xc3\xbc\xc3\x9f \xe2\x86\x92", "km/s \xc2\xb5s Gr\xc3\xbc\xc3\x9f \xe2\x86\x92"},
        {"\xc3", "\\xc3"},                          // cut sequence
        {"\xe0\x80\xaf", "\\xe0\\x80\\xaf"},        // overlong
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},        // surrogate
    };
    for (const row& r : rows) EXPECT_EQ(terminal_safe(r.given), r.shown) << r.shown;
}

}  // namespace
}  // namespace raykite
