// The ray-parameter sweep: rays shot from the surface for pr = pmin, pmin + dp, ... (the
// running value accumulated in single precision), followed down layer by layer with
// gradient_leg, a point emitted where a ray turns or meets a reflector. The sums are formed
// in single precision in a fixed order (product with the pass count first, then the sum).
// Exceptions to a straight transcription, neither of which changes an emitted point:
// - the sweep stops once the layer bound has fallen to 0: the bound is never raised again,
//   so every later ray would visit no layer and emit nothing;
// - points beyond the capacity of the output spans are not written; the sweep then stops
//   and reports it, keeping the first points exactly as an unbounded sweep emits them.
#include "engine/sweep_rays.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "engine/gradient_leg.h"

namespace raykite {
namespace {

// The program's sweep counts nothing and always stops early; the counting one is the same
// loop with its counters.
struct no_count {
    bool stop_early() const { return true; }
    void ray() {}
    void leg() {}
};

struct counting {
    sweep_count& count;
    bool early;
    bool stop_early() const { return early; }
    void ray() { ++count.rays; }
    void leg() { ++count.legs; }
};

template <class Counter>
bool sweep_loop(int nl, const layer_array& vt, const layer_array& vb, const layer_array& dz,
                float pmin, float pmax, float dp, const layer_flags& irefl,
                const layer_flags& npass, int& npts, std::span<int> ila, std::span<float> p,
                std::span<float> x, std::span<float> t, Counter counter) {
    const std::size_t capacity = std::min({ila.size(), p.size(), x.size(), t.size()});
    std::size_t count = 0;
    npts = 0;

    // Lowered when a ray cannot enter a layer; holds for every later ray of the call.
    int nlay = nl;
    float pr = pmin;
    do {
        if (nlay > 0) counter.ray();
        const float p_abs = std::fabs(pr);
        float x_sum = 0.0f;
        float t_sum = 0.0f;
        for (int i = 1; i <= nlay; ++i) {
            float t_leg;
            float x_leg;
            int leg_case;
            gradient_leg(p_abs, vt[i], vb[i], dz[i], t_leg, x_leg, leg_case);
            counter.leg();
            if (leg_case == leg_not_entered) {
                nlay = i - 1;
                break;
            }
            if (pr < 0.0f) {
                x_leg = -x_leg;
            }
            const float passes = static_cast<float>(npass[i]);
            x_sum = x_leg * passes + x_sum;
            t_sum = t_leg * passes + t_sum;

            const bool turned = leg_case == leg_turned;
            if (irefl[i] == 1 || turned) {
                if (count == capacity) {
                    npts = static_cast<int>(count);
                    return false;
                }
                int layer = i;
                // Below the critical ray parameter the ray could also pass into layer i+1.
                if (!turned && 1.0f / vt[i + 1] > p_abs) {
                    layer = -i;
                }
                ila[count] = layer;
                p[count] = pr;
                x[count] = x_sum;
                t[count] = t_sum;
                ++count;
                if (turned) {
                    break;
                }
            }
        }
        if (nlay == 0 && counter.stop_early()) {
            break;
        }
        pr = pr + dp;
    } while (!(pr > pmax));

    npts = static_cast<int>(count);
    return true;
}

}  // namespace

bool sweep_rays(int nl, const layer_array& vt, const layer_array& vb, const layer_array& dz,
                float pmin, float pmax, float dp, const layer_flags& irefl,
                const layer_flags& npass, int& npts, std::span<int> ila, std::span<float> p,
                std::span<float> x, std::span<float> t) {
    return sweep_loop(nl, vt, vb, dz, pmin, pmax, dp, irefl, npass, npts, ila, p, x, t, no_count{});
}

sweep_count sweep_rays_counted(int nl, const layer_array& vt, const layer_array& vb,
                               const layer_array& dz, float pmin, float pmax, float dp,
                               const layer_flags& irefl, const layer_flags& npass,
                               std::span<int> ila, std::span<float> p, std::span<float> x,
                               std::span<float> t, bool stop_early) {
    sweep_count count;
    count.complete = sweep_loop(nl, vt, vb, dz, pmin, pmax, dp, irefl, npass, count.npts, ila, p, x,
                                t, counting{count, stop_early});
    return count;
}

}  // namespace raykite
