#include "analysis/branch_colour.h"

#include <cstdio>

#include "model/layer_model.h"

namespace raykite {

std::array<int, 3> branch_rgb(int colour_index) {
    // Hues far apart for neighbouring layers, dark enough on the gray traces.
    static constexpr std::array<std::array<int, 3>, 12> palette{{{0x1f, 0x77, 0xb4},
                                                                  {0xd6, 0x27, 0x28},
                                                                  {0x2c, 0xa0, 0x2c},
                                                                  {0x94, 0x67, 0xbd},
                                                                  {0xff, 0x7f, 0x0e},
                                                                  {0x17, 0xbe, 0xcf},
                                                                  {0x8c, 0x56, 0x4b},
                                                                  {0xe3, 0x77, 0xc2},
                                                                  {0xbc, 0xbd, 0x22},
                                                                  {0x39, 0x3b, 0x79},
                                                                  {0x63, 0x79, 0x39},
                                                                  {0x84, 0x3c, 0x39}}};
    // The direct wave is black; a layer's turning, reflected and head waves (indices k,
    // 24 + k and 48 + k) share its hue, layer 24 included.
    if (colour_index <= 0) return {0, 0, 0};
    const int layer = (colour_index - 1) % max_layers + 1;
    return palette[static_cast<std::size_t>(layer - 1) % palette.size()];
}

std::string branch_hex(int colour_index) {
    const std::array<int, 3> rgb = branch_rgb(colour_index);
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", rgb[0], rgb[1], rgb[2]);
    return text;
}

}  // namespace raykite
