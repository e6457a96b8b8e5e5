// Travel times of picks on a chosen branch with their exact partial derivatives with respect
// to the top velocity, base velocity and thickness of every layer, in double precision.
//
// At a fixed offset x the ray parameter p is stationary: t(x) = tau(p) + p x with
// dtau/dp = -x(p), so dt/dm at fixed x is dtau/dm at fixed p. tau is the sum over the pieces a
// ray crosses of h/(vb - va) [G(vb) - G(va)], G(v) = c - atanh(c), c = sqrt(1 - p^2 v^2), and
// of the turning part (atanh(ca) - ca)/g; their derivatives with respect to the piece's
// velocities and height are closed forms (dtau/dh = tau/h, dtau/dvb = (h/dv)(eta(vb) - tau/h),
// dtau/dva = (h/dv)(tau/h - eta(va)), eta = c/v; for the turning part dtau/dva = -eta(va)/g and
// dtau/dg = -tau/g). The chain to the layers follows the depth of each piece's ends: a layer's
// top moves with the thickness of every layer above it, a source or receiver depth does not.
// A head wave's p = 1/vt of its refractor moves with that velocity, adding (x - x(p)) dp/dvt.
#pragma once

#include <optional>
#include <vector>

#include "analysis/analysis_model.h"
#include "analysis/branch_id.h"

namespace raykite {

// Layer values in double precision, layer i at index i - 1 (km/s, km).
struct layer_values {
    std::vector<double> vt_kmps;
    std::vector<double> vb_kmps;
    std::vector<double> dz_km;

    int layers() const { return static_cast<int>(dz_km.size()); }
};

// The analysis model of double-precision layers, with the rules prepare_analysis_model
// applies to stored ones (a layer whose velocities differ by at most same_speed_kmps is
// constant, an interface whose velocity jumps by more is a reflector). Throws raykite_error
// as prepare_analysis_model does.
analysis_model prepare_analysis_model(const layer_values& layers, shot_geometry geometry);

// Index of a layer value in the derivative vectors: 3 (i - 1) + 0 for vt, 1 for vb, 2 for dz.
constexpr int derivative_index(int layer, int which) { return 3 * (layer - 1) + which; }

struct timed_pick {
    double t_s = 0.0;
    double p_s_per_km = 0.0;  // the ray's parameter (for the next call's hint)
    // False when the branch does not reach x: the time is then on the tangent at the end of
    // the branch nearest in offset, t = t_end + p_end (x - x_end), and so are its derivatives.
    bool covered = true;
    std::vector<double> dt_dm;  // 3 per layer, derivative_index order
};

// The time of `id` at offset x (km, its distance from the shot) with its derivatives; the
// ray parameter is solved from p_hint (a ray parameter near the wanted one, such as the
// branch's slope there). Nothing when the model has no such branch.
std::optional<timed_pick> time_with_derivatives(const analysis_model& model, branch_id id,
                                                double x_km, double p_hint);

}  // namespace raykite
