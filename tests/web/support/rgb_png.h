// A PNG's pixels as RGB rows, for tests that look at pictures.
#pragma once

#include <string>
#include <vector>

namespace raykite::testing {

struct rgb_png {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
    const unsigned char* at(int col, int row) const { return &rgb[3 * (row * width + col)]; }
};

// The picture the bytes of a PNG file hold; width 0 when they hold none.
rgb_png decode_rgb(const std::string& bytes);

}  // namespace raykite::testing
