// The one comma splitter of the command-line lists: every piece kept as written, empty ones
// too, so that a caller can refuse them by name.
#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "core/text_field.h"

namespace raykite {
namespace {

TEST(CommaItems, CutsAtEveryCommaAndKeepsEachPieceAsWritten) {
    const struct {
        std::string_view text;
        std::vector<std::string_view> items;
    } cases[] = {
        {"", {""}},
        {"vt", {"vt"}},
        {"3,4,10", {"3", "4", "10"}},
        {"a,,b,", {"a", "", "b", ""}},
        {",", {"", ""}},
        {" vt , dz", {" vt ", " dz"}},
    };
    for (const auto& c : cases) EXPECT_EQ(comma_items(c.text), c.items) << '"' << c.text << '"';
}

}  // namespace
}  // namespace raykite
