/*
 * Decodes a PNG held in memory into packed 8-bit RGB through libpng's simplified API.
 */
#include "tests/web/support/rgb_png.h"

#include <png.h>

namespace raykite::testing {

rgb_png decode_rgb(const std::string& bytes) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    rgb_png result;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return result;
    image.format = PNG_FORMAT_RGB;
    result.rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, result.rgb.data(), 0, nullptr)) return {};
    // The size is filled in last, so a failure at either step returns width 0.
    result.width = static_cast<int>(image.width);
    result.height = static_cast<int>(image.height);
    return result;
}

}  // namespace raykite::testing
