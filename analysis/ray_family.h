// The rays of one branch as a function of the ray parameter p, in closed form. The path of
// every ray of a branch crosses the same pieces of layers (between the shallower and the
// deeper of source and receiver once, below that down and up again) and, for a turning
// wave, turns in one layer; x(p) and t(p) are sums of the exact linear-gradient legs.
#pragma once

#include <optional>
#include <vector>

#include "analysis/analysis_model.h"
#include "analysis/branch_id.h"

namespace raykite {

// A depth interval inside one layer, crossed `passes` times (1 or 2).
struct ray_piece {
    double v_top_kmps = 0.0;
    double v_base_kmps = 0.0;
    double h_km = 0.0;
    int passes = 1;
    // h / (v_base - v_top) and ln(v_base / v_top), the same for every ray; 0 when constant.
    double h_per_dv_s = 0.0;
    double ln_v_ratio = 0.0;
};

// The piece from v_top to v_base over h_km, with its constant terms.
ray_piece make_piece(double v_top_kmps, double v_base_kmps, double h_km, int passes);

struct ray_family {
    branch_id id;
    std::vector<ray_piece> pieces;
    // Turning waves: the velocity where the turning part of the layer starts and its
    // gradient (1/s), crossed down and up.
    bool turns = false;
    double turn_v_top_kmps = 0.0;
    double turn_gradient_per_s = 0.0;
    // Rays exist for p in [p_min, p_max]; with `open_end` x grows without bound as p nears
    // p_max (the ray runs along a constant-velocity piece at 1/p_max) and p_max itself is
    // excluded.
    double p_min = 0.0;
    double p_max = 0.0;
    bool open_end = false;
    // Head waves and the horizontal direct wave in a constant layer: one ray parameter,
    // t = t_start + p (x - x_start) from x_start on. A head wave along the base of a
    // gradient layer (beyond its turning branch) keeps that turning family's legs (`turns`)
    // and p = 1/vb.
    bool single_p = false;
    double x_start_km = 0.0;
    double t_start_s = 0.0;
};

struct ray_point {
    double x_km = 0.0;
    double t_s = 0.0;
    double dx_dp = 0.0;  // km per s/km, its sign changes at a caustic; +inf without a turning leg
};

// Offset and time of the ray with parameter p (for a single-p family: of its first ray).
ray_point trace(const ray_family& family, double p);
// The same with dx/dp for a crossing family too (a Newton step on x(p) needs it).
ray_point trace_with_slope(const ray_family& family, double p);
// Offset and dx/dp only (t_s is 0): the cheaper sum for finding where x(p) turns.
ray_point offset_with_slope(const ray_family& family, double p);

// The largest ray parameter the analysis uses on a family: p_max, or for an open end the
// first of p_max - span/2, p_max - span/4, ... whose ray reaches beyond max_km.
double last_ray_p(const ray_family& family, double max_km);

// Offset and time of one pass through a piece of a crossing family at p.
struct piece_leg {
    double x_km = 0.0;
    double t_s = 0.0;
};
piece_leg crossing_leg_at(double p, const ray_piece& piece);

// Every family the model has for its source and receiver, in a fixed order: direct, then by
// layer turn-k, refl-k, head-k.
std::vector<ray_family> ray_families(const analysis_model& model);

// The family of one identity, if the model has it.
std::optional<ray_family> ray_family_of(const analysis_model& model, branch_id id);

}  // namespace raykite
