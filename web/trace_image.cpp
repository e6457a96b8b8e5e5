/*
 * Loads a trace panel and draws it as a gray PNG with transparent gaps. Loading checks the size
 * and reorders the samples so that each trace is contiguous. Drawing finds one trace for each
 * pixel column and one sample for each row, scales it by the clip, and hands the finished pixels
 * to libpng, which writes into a string.
 */
#include "web/trace_image.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <span>

#include "core/raykite_error.h"
#include "panel/load_trace_panel.h"

namespace raykite::web {
namespace {

constexpr int max_side = 4096;

void append_bytes(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::string*>(png_get_io_ptr(png));
    out->append(reinterpret_cast<const char*>(data), length);
}

void no_flush(png_structp) {}

// Gray and alpha rows, top row first.
std::string encode_gray_alpha(const std::vector<unsigned char>& pixels, int width, int height) {
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // One test covers both failures, since `info` stays null when `png` is null.
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        throw raykite_error("cannot start the PNG encoder");
    }
    // libpng reports an error by jumping back here. `out` is built before this point, so the jump
    // skips no destructor in this function.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw raykite_error("the PNG encoder failed");
    }
    png_set_write_fn(png, &out, append_bytes, no_flush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_GRAY_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 3);
    png_write_info(png, info);
    for (int row = 0; row < height; ++row) {
        png_write_row(png,
                      const_cast<png_bytep>(&pixels[static_cast<std::size_t>(row) * width * 2]));
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// What a picture row from time `a_s` to `b_s` (from the first sample; b below a when time
// runs upwards) shows of a trace: magnified, the sample nearest the row's middle; when the
// row spans several samples, the largest of them, so that no arrival falls between rows.
std::optional<float> row_sample(const float* samples, int ns, double dt_s, double a_s,
                                double b_s) {
    const double first = std::min(a_s, b_s) / dt_s, last = std::max(a_s, b_s) / dt_s;
    // Positions are in samples: with `dt_s` 0.01, a row from 0.021 to 0.024 s covers 2.1 to 2.4
    // and shows sample 2.
    if (last - first <= 1.0) {
        const long i = std::lround(0.5 * (first + last));
        if (i < 0 || i >= ns) return std::nullopt;
        return samples[i];
    }
    // The range excludes its end, so neighbouring rows neither share nor skip a sample: 2.5 to 5.0
    // takes samples 3 and 4, and 5.0 to 7.5 takes 5, 6 and 7.
    const long from = std::max(0L, static_cast<long>(std::ceil(first)));
    const long to = std::min(static_cast<long>(ns), static_cast<long>(std::ceil(last)));
    if (from >= to) return std::nullopt;
    float largest = samples[from];
    for (long i = from + 1; i < to; ++i) {
        // Compared by size but kept with its sign, so -0.8 wins over 0.5.
        if (std::fabs(samples[i]) > std::fabs(largest)) largest = samples[i];
    }
    return largest;
}

}  // namespace

trace_panel_data load_panel(const std::string& file, int ntr, int ns, double dt_s,
                            double first_offset_km, double trace_spacing_km, double first_time_s) {
    // Checked before the sizes are used to allocate. Written as `!(dt_s > 0.0)`, the test refuses
    // NaN too.
    if (ntr < 1 || ns < 1 || ntr > max_traces || ns > max_samples || !(dt_s > 0.0)) {
        throw raykite_error("the trace panel " + file + " has an unusable size or sample interval");
    }
    trace_panel_data panel{ntr, ns, dt_s, first_offset_km, trace_spacing_km, first_time_s, {}};
    // The reader's layout has the trace index fastest; the picture wants traces whole.
    std::vector<float> by_sample(static_cast<std::size_t>(ntr) * ns);
    load_trace_panel(file, ntr, ns, ntr, ns, std::span(by_sample));
    panel.amp.resize(by_sample.size());
    for (int k = 0; k < ntr; ++k) {
        for (int i = 0; i < ns; ++i) {
            // With 3 traces of 4 samples, sample 2 of trace 1 moves from index 1 + 2 * 3 = 7 to 1
            // * 4 + 2 = 6.
            panel.amp[static_cast<std::size_t>(k) * ns + i] =
                by_sample[static_cast<std::size_t>(k) + static_cast<std::size_t>(i) * ntr];
        }
    }
    return panel;
}

std::string traces_png(const trace_panel_data& panel, const image_frame& frame, double clip) {
    if (frame.width < 1 || frame.height < 1 || frame.width > max_side || frame.height > max_side) {
        throw raykite_error("a trace picture is 1 to 4096 pixels a side");
    }
    // Either range may run backwards, which mirrors the picture; only an empty or non-finite one
    // is refused.
    if (!(frame.xmax_km != frame.xmin_km) || !(frame.bottom_tr_s != frame.top_tr_s) ||
        !std::isfinite(frame.xmax_km - frame.xmin_km) ||
        !std::isfinite(frame.bottom_tr_s - frame.top_tr_s)) {
        throw raykite_error("a trace picture needs an offset and a time range");
    }
    if (!(clip > 0.0) || !std::isfinite(clip)) {
        throw raykite_error("the clip of a trace picture must be above zero");
    }
    // Zero alpha everywhere to start with: pixels that no sample reaches stay transparent.
    std::vector<unsigned char> pixels(static_cast<std::size_t>(frame.width) * frame.height * 2, 0);
    const double dx = (frame.xmax_km - frame.xmin_km) / frame.width;
    const double dtr = (frame.bottom_tr_s - frame.top_tr_s) / frame.height;
    for (int col = 0; col < frame.width; ++col) {
        const double x = frame.xmin_km + (col + 0.5) * dx;
        // The offset as a fractional trace index: with the first trace at 10 km and 0.5 km
        // spacing, 11.2 km gives 2.4, so trace 2. With zero spacing every column shows trace 0.
        const double trace = panel.trace_spacing_km != 0.0
                                 ? (x - panel.first_offset_km) / panel.trace_spacing_km
                                 : 0.0;
        const long k = std::lround(trace);
        if (k < 0 || k >= panel.ntr || std::fabs(trace - static_cast<double>(k)) > 0.5) continue;
        const float* samples = &panel.amp[static_cast<std::size_t>(k) * panel.ns];
        // Turns the picture's reduced time into time from the first sample. At 10 km, with a
        // slowness of 0.125 s/km and a first time of 0.5 s, the shift is 0.75 s, so a reduced time
        // of 1 s lies 1.75 s into the trace.
        const double shift_s = x * frame.reduction_slowness_s_per_km - panel.first_time_s;
        for (int row = 0; row < frame.height; ++row) {
            const std::optional<float> sample =
                row_sample(samples, panel.ns, panel.dt_s,
                           frame.top_tr_s + row * dtr + shift_s, frame.top_tr_s + (row + 1) * dtr + shift_s);
            if (!sample) continue;
            const double v = std::clamp(static_cast<double>(*sample) / clip, -1.0, 1.0);
            unsigned char* pixel = &pixels[(static_cast<std::size_t>(row) * frame.width + col) * 2];
            // An amplitude at `clip` or above gives 0 (black), zero gives 128, and `-clip` or
            // below gives 255 (white).
            pixel[0] = static_cast<unsigned char>(std::lround(127.5 - 127.5 * v));
            pixel[1] = 255;
        }
    }
    return encode_gray_alpha(pixels, frame.width, frame.height);
}

}  // namespace raykite::web
