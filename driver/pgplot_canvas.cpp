#include "driver/pgplot_canvas.h"

#include <cpgplot.h>
#include <malloc.h>

namespace raykite {

// The status of cpgbeg is not checked: PGPLOT reports a device it cannot open itself.
void pgplot_canvas::pgbegin(int unit, const char* device, int nxsub, int nysub) {
    // PGPLOT's PNG driver never clears an error flag in the record it allocates; on a heap
    // that has been used (a loaded trace panel) it can find it set and silently write no
    // picture. From here on, newly allocated memory starts as zero bytes.
    mallopt(M_PERTURB, 0xff);
    cpgbeg(unit, device, nxsub, nysub);
}

void pgplot_canvas::pgpaper(float width_in, float aspect) { cpgpap(width_in, aspect); }

void pgplot_canvas::pgask(bool ask) { cpgask(ask ? 1 : 0); }

void pgplot_canvas::pgpage() { cpgpage(); }

void pgplot_canvas::pgvport(float xleft, float xright, float ybot, float ytop) {
    cpgsvp(xleft, xright, ybot, ytop);
}

void pgplot_canvas::pgsch(float size) { cpgsch(size); }

void pgplot_canvas::pgwindow(float x1, float x2, float y1, float y2) { cpgswin(x1, x2, y1, y2); }

void pgplot_canvas::pgbox(const char* xopt, float xtick, int nxsub, const char* yopt, float ytick,
                          int nysub) {
    cpgbox(xopt, xtick, nxsub, yopt, ytick, nysub);
}

void pgplot_canvas::pglabel(const char* xlbl, const char* ylbl, const char* toplbl) {
    cpglab(xlbl, ylbl, toplbl);
}

void pgplot_canvas::pggray(std::span<const float> a, int idim, int jdim, int i1, int i2, int j1,
                           int j2, float fg, float bg, const std::array<float, 6>& tr) {
    cpggray(a.data(), idim, jdim, i1, i2, j1, j2, fg, bg, tr.data());
}

void pgplot_canvas::pgsci(int colour_index) { cpgsci(colour_index); }

void pgplot_canvas::pgscr(int colour_index, float red, float green, float blue) {
    cpgscr(colour_index, red, green, blue);
}

void pgplot_canvas::pgsls(int line_style) { cpgsls(line_style); }

void pgplot_canvas::pgline(int n, std::span<const float> xpts, std::span<const float> ypts) {
    cpgline(n, xpts.data(), ypts.data());
}

void pgplot_canvas::pgpoint(int n, std::span<const float> xpts, std::span<const float> ypts,
                            int symbol) {
    cpgpt(n, xpts.data(), ypts.data(), symbol);
}

void pgplot_canvas::pgend() { cpgend(); }

}  // namespace raykite
