// A canvas that draws nothing and keeps every call: its name and arguments as one text such
// as pgvport(0.15,0.6,0.15,0.9), and copies of the arrays passed.
#pragma once

#include <string>
#include <vector>

#include "driver/canvas.h"

namespace raykite::testing {

struct drawing_call {
    std::string text;
    std::vector<float> xs;  // pgline/pgpoint x, or the used part of the pggray panel
    std::vector<float> ys;
};

class recording_canvas final : public canvas {
  public:
    std::vector<drawing_call> calls;

    // The texts of all calls, in order.
    std::vector<std::string> texts() const;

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
    void pgline(int n, std::span<const float> xpts, std::span<const float> ypts) override;
    void pgpoint(int n, std::span<const float> xpts, std::span<const float> ypts,
                 int symbol) override;
    void pgend() override;
};

}  // namespace raykite::testing
