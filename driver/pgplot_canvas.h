// The canvas that draws with PGPLOT on the library's current device.
#pragma once

#include "driver/canvas.h"

namespace raykite {

// Holds no data of its own: the drawing state lives in the library, so two objects would draw on
// the same device. pgbegin has to come before the drawing calls and pgend after them.
class pgplot_canvas final : public canvas {
  public:
    // Also changes the heap of the whole process: from this call on, malloc fills new blocks with
    // the complement of 0xff, which is zero.
    void pgbegin(int unit, const char* device, int nxsub, int nysub) override;
    void pgpaper(float width_in, float aspect) override;
    void pgask(bool ask) override;
    void pgpage() override;
    void pgvport(float xleft, float xright, float ybot, float ytop) override;
    void pgsch(float size) override;
    void pgwindow(float x1, float x2, float y1, float y2) override;
    void pgbox(const char* xopt, float xtick, int nxsub, const char* yopt, float ytick,
               int nysub) override;
    void pglabel(const char* xlbl, const char* ylbl, const char* toplbl) override;
    void pggray(std::span<const float> a, int idim, int jdim, int i1, int i2, int j1, int j2,
                float fg, float bg, const std::array<float, 6>& tr) override;
    void pgsci(int colour_index) override;
    void pgscr(int colour_index, float red, float green, float blue) override;
    void pgsls(int line_style) override;
    // Only the data pointers reach PGPLOT, so both spans must hold at least n values.
    void pgline(int n, std::span<const float> xpts, std::span<const float> ypts) override;
    void pgpoint(int n, std::span<const float> xpts, std::span<const float> ypts,
                 int symbol) override;
    void pgend() override;
};

}  // namespace raykite
