// The page's branch colours: the direct wave black, every layer's turning, reflected and
// head waves in one hue of the layer's own, the deepest layer as well as the first.
#include <gtest/gtest.h>

#include "analysis/branch_id.h"
#include "web/page_view.h"

namespace raykite::web {
namespace {

std::string colour_of(branch_kind kind, int layer) {
    return branch_colour(colour_index(branch_id{kind, layer}));
}

TEST(BranchColour, OneHuePerLayerAndTheDirectWaveBlack) {
    EXPECT_EQ(colour_of(branch_kind::direct, 0), "#000000");
    for (int layer : {1, 2, 12, 13, 23, 24}) {
        SCOPED_TRACE(layer);
        const std::string turning = colour_of(branch_kind::turning, layer);
        EXPECT_NE(turning, "#000000");
        EXPECT_EQ(colour_of(branch_kind::reflected, layer), turning);
        EXPECT_EQ(colour_of(branch_kind::head, layer), turning);
    }
    EXPECT_NE(colour_of(branch_kind::turning, 1), colour_of(branch_kind::turning, 2));
}

}  // namespace
}  // namespace raykite::web
