// The drawing calls the program makes, one method per PGPLOT routine with its arguments in
// PGPLOT's order. The program draws through this interface so that tests can record the
// calls; pgplot_canvas passes them to the library. Texts are C strings, so that drawing a
// page builds no string objects.
#pragma once

#include <array>
#include <span>

namespace raykite {

class canvas {
  public:
    virtual ~canvas() = default;

    virtual void pgbegin(int unit, const char* device, int nxsub, int nysub) = 0;
    virtual void pgpaper(float width_in, float aspect) = 0;
    virtual void pgask(bool ask) = 0;
    virtual void pgpage() = 0;
    virtual void pgvport(float xleft, float xright, float ybot, float ytop) = 0;
    virtual void pgsch(float size) = 0;
    virtual void pgwindow(float x1, float x2, float y1, float y2) = 0;
    virtual void pgbox(const char* xopt, float xtick, int nxsub, const char* yopt, float ytick,
                       int nysub) = 0;
    virtual void pglabel(const char* xlbl, const char* ylbl, const char* toplbl) = 0;
    // a holds idim x jdim values, first index fastest; i1..i2, j1..j2 are 1-based.
    virtual void pggray(std::span<const float> a, int idim, int jdim, int i1, int i2, int j1,
                        int j2, float fg, float bg, const std::array<float, 6>& tr) = 0;
    virtual void pgsci(int colour_index) = 0;
    // The colour of an index (0 to 1 each) and the line style (1 solid, 2 dashed, 4 dotted):
    // only the complete curves use them; a canvas may leave them out.
    virtual void pgscr(int colour_index, float red, float green, float blue) {
        (void)colour_index, (void)red, (void)green, (void)blue;
    }
    virtual void pgsls(int line_style) { (void)line_style; }
    virtual void pgline(int n, std::span<const float> xpts, std::span<const float> ypts) = 0;
    virtual void pgpoint(int n, std::span<const float> xpts, std::span<const float> ypts,
                         int symbol) = 0;
    virtual void pgend() = 0;
};

}  // namespace raykite
