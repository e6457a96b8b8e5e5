/*
 * Turns each drawing call into a text and, where arrays or colours are passed, copies of the
 * numbers, appended to one list in call order. The small helpers above the methods fix how
 * arguments are written, so expected texts in tests depend on them. Nothing is drawn, and the
 * copies stay valid after the caller's arrays change.
 */
#include "recording_canvas.h"

#include <initializer_list>

#include "core/terminal.h"

namespace raykite::testing {
namespace {

// Adds the quotes without escaping, so a quote inside a label appears as it is.
std::string quoted(const std::string& text) { return '"' + text + '"'; }

// Shortens the number text from free_real for whole values, so a test can write 1 for 1.0. The
// size check keeps a text that is just a point from becoming empty.
std::string real(float value) {
    std::string text = free_real(value);
    if (text.size() > 1 && text.back() == '.') text.pop_back();  // 1 rather than 1.
    return text;
}

// Joins the arguments with commas and no blanks; expected texts must match this exactly, as in
// pgpaper(10.75,0.75).
std::string call(const char* name, std::initializer_list<std::string> arguments) {
    std::string text = name;
    text += '(';
    bool first = true;
    for (const auto& argument : arguments) {
        if (!first) text += ',';
        text += argument;
        first = false;
    }
    return text + ')';
}

// Takes the first n values, which may be fewer than the span holds. A zero or negative n gives an
// empty copy; a positive n must not exceed the span's size, as nothing checks it here.
std::vector<float> copy(std::span<const float> values, int n) {
    if (n <= 0) return {};
    return {values.begin(), values.begin() + n};
}

}  // namespace

// Leaves out the recorded arrays; a test that needs them goes to calls directly.
std::vector<std::string> recording_canvas::texts() const {
    std::vector<std::string> result;
    for (const auto& c : calls) result.push_back(c.text);
    return result;
}

void recording_canvas::pgbegin(int unit, const char* device, int nxsub, int nysub) {
    calls.push_back({call("pgbegin", {std::to_string(unit), quoted(device), std::to_string(nxsub),
                                      std::to_string(nysub)}),
                     {},
                     {}});
}

void recording_canvas::pgpaper(float width_in, float aspect) {
    calls.push_back({call("pgpaper", {real(width_in), real(aspect)}), {}, {}});
}

void recording_canvas::pgask(bool ask) {
    // Written as a word, because the flag would otherwise need a number form of its own in the
    // expected texts.
    calls.push_back({call("pgask", {ask ? "true" : "false"}), {}, {}});
}

void recording_canvas::pgpage() { calls.push_back({"pgpage()", {}, {}}); }

void recording_canvas::pgvport(float xleft, float xright, float ybot, float ytop) {
    calls.push_back({call("pgvport", {real(xleft), real(xright), real(ybot), real(ytop)}), {}, {}});
}

void recording_canvas::pgsch(float size) { calls.push_back({call("pgsch", {real(size)}), {}, {}}); }

void recording_canvas::pgwindow(float x1, float x2, float y1, float y2) {
    calls.push_back({call("pgwindow", {real(x1), real(x2), real(y1), real(y2)}), {}, {}});
}

void recording_canvas::pgbox(const char* xopt, float xtick, int nxsub, const char* yopt,
                             float ytick, int nysub) {
    calls.push_back({call("pgbox", {quoted(xopt), real(xtick), std::to_string(nxsub), quoted(yopt),
                                    real(ytick), std::to_string(nysub)}),
                     {},
                     {}});
}

void recording_canvas::pglabel(const char* xlbl, const char* ylbl, const char* toplbl) {
    calls.push_back({call("pglabel", {quoted(xlbl), quoted(ylbl), quoted(toplbl)}), {}, {}});
}

// Keeps the part of the panel that is drawn, trace index fastest.
void recording_canvas::pggray(std::span<const float> a, int idim, int jdim, int i1, int i2, int j1,
                              int j2, float fg, float bg, const std::array<float, 6>& tr) {
    drawing_call recorded;
    // The text begins with the size of the whole array, so a test can also see how much was
    // passed, not just the part drawn.
    recorded.text =
        call("pggray", {std::to_string(a.size()), std::to_string(idim), std::to_string(jdim),
                        std::to_string(i1), std::to_string(i2), std::to_string(j1),
                        std::to_string(j2), real(fg), real(bg), real(tr[0]), real(tr[1]),
                        real(tr[2]), real(tr[3]), real(tr[4]), real(tr[5])});
    // Both ranges include their ends and count from 1, as in PGPLOT; a range whose end lies before
    // its start records no values.
    for (int j = j1; j <= j2; ++j) {
        for (int i = i1; i <= i2; ++i) {
            // Element (i, j) lies at (i - 1) + (j - 1) * idim: with idim 4, element (2, 3) is at 1
            // + 8 = 9. The casts come before the multiplication, so a large panel does not
            // overflow int.
            recorded.xs.push_back(
                a[static_cast<std::size_t>(i - 1) +
                  static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(idim)]);
        }
    }
    calls.push_back(std::move(recorded));
}

void recording_canvas::pgsci(int colour_index) {
    calls.push_back({call("pgsci", {std::to_string(colour_index)}), {}, {}});
}

void recording_canvas::pgscr(int colour_index, float red, float green, float blue) {
    // The colour parts go into xs as floats, so the text holds just the index and a test can
    // compare the parts with a tolerance.
    calls.push_back({call("pgscr", {std::to_string(colour_index)}), {red, green, blue}, {}});
}

void recording_canvas::pgsls(int line_style) {
    calls.push_back({call("pgsls", {std::to_string(line_style)}), {}, {}});
}

void recording_canvas::pgline(int n, std::span<const float> xpts, std::span<const float> ypts) {
    // The text holds just the point count; the coordinates are in xs and ys.
    calls.push_back({call("pgline", {std::to_string(n)}), copy(xpts, n), copy(ypts, n)});
}

void recording_canvas::pgpoint(int n, std::span<const float> xpts, std::span<const float> ypts,
                               int symbol) {
    // The symbol joins the count in the text, so the same points drawn with another symbol give a
    // different text.
    calls.push_back({call("pgpoint", {std::to_string(n), std::to_string(symbol)}), copy(xpts, n),
                     copy(ypts, n)});
}

void recording_canvas::pgend() { calls.push_back({"pgend()", {}, {}}); }

}  // namespace raykite::testing
