// Legs in a layer with velocity linear in depth, v = va + g z, for ray parameter p and
// u = p v, c = sqrt(1 - u^2):
//   crossing from va to vb over h:  x = p h (va + vb) / (ca + cb),
//                                   t = (h / dv) [ln(vb / va) + ln((1 + ca) / (1 + cb))],
//   written with log1p and ca - cb = p^2 dv (va + vb) / (ca + cb) so that nothing cancels
//   for small gradients or small p; a constant layer gives x = p h v / c, t = h / (v c);
//   turning below va:               x = ca / (p g),  t = atanh(ca) / g.
#include "analysis/ray_family.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace raykite {
namespace {

struct leg {
    double x_km = 0.0;
    double t_s = 0.0;
    double dx_dp = 0.0;
};

constexpr double infinite = std::numeric_limits<double>::infinity();

double cosine(double u) { return std::sqrt(std::max(0.0, (1.0 - u) * (1.0 + u))); }

leg crossing_leg(double p, const ray_piece& piece, bool with_slope, bool with_time = true) {
    const double va = piece.v_top_kmps;
    const double vb = piece.v_base_kmps;
    const double h = piece.h_km;
    const double ca = cosine(p * va);
    const double cb = cosine(p * vb);
    const double c_sum = ca + cb;
    if (c_sum == 0.0) return {infinite, infinite, infinite};
    leg out;
    const double v_sum = va + vb;
    const double hv = h * v_sum / c_sum;
    out.x_km = p * hv;
    // d(ca + cb)/dp = -p (va^2 / ca + vb^2 / cb)
    if (with_slope) {
        out.dx_dp = ca == 0.0 || cb == 0.0
                        ? infinite
                        : hv + p * p * hv * (va * va / ca + vb * vb / cb) / c_sum;
    }
    if (!with_time) return out;
    if (va == vb) {
        out.t_s = h / (va * ca);
    } else {
        const double dv = vb - va;
        out.t_s = piece.h_per_dv_s *
                  (piece.ln_v_ratio + std::log1p(p * p * dv * v_sum / (c_sum * (1.0 + cb))));
    }
    return out;
}

leg turning_leg(double p, double va, double g, bool with_time = true) {
    const double ca = cosine(p * va);
    const double dx_dp = ca == 0.0 ? -infinite : -1.0 / (ca * p * p * g);
    return {ca / (p * g), with_time ? std::atanh(ca) / g : 0.0, dx_dp};
}

struct shot_span {
    double upper_km;
    double lower_km;
};

shot_span span_of(const analysis_model& model) {
    const double zs = model.geometry.source_depth_km;
    const double zr = model.geometry.receiver_depth_km;
    return {std::min(zs, zr), std::max(zs, zr)};
}

double velocity_at(const analysis_layer& layer, double depth_km) {
    if (layer.dz_km == 0.0) return layer.vt_kmps;
    const double f = (depth_km - layer.top_km) / layer.dz_km;
    return layer.vt_kmps + (layer.vb_kmps - layer.vt_kmps) * f;
}

// The pieces of the layers between depths z0 < z1, each crossed `passes` times.
void add_pieces(const analysis_model& model, double z0, double z1, int passes,
                std::vector<ray_piece>& pieces) {
    if (!(z1 > z0)) return;
    for (const analysis_layer& layer : model.layers) {
        const double top = std::max(layer.top_km, z0);
        const double base = std::min(layer.base_km(), z1);
        if (!(base > top)) continue;
        const double v_top = top == layer.top_km ? layer.vt_kmps : velocity_at(layer, top);
        const double v_base = layer.constant()          ? v_top
                              : base == layer.base_km() ? layer.vb_kmps
                                                        : velocity_at(layer, base);
        pieces.push_back(make_piece(v_top, v_base, base - top, passes));
    }
}

double fastest(const std::vector<ray_piece>& pieces) {
    double v = 0.0;
    for (const ray_piece& piece : pieces) v = std::max({v, piece.v_top_kmps, piece.v_base_kmps});
    return v;
}

// True when a constant piece runs at velocity v: rays at p = 1/v never leave it.
bool runs_along(const std::vector<ray_piece>& pieces, double v) {
    return std::any_of(pieces.begin(), pieces.end(), [v](const ray_piece& piece) {
        return piece.v_top_kmps == v && piece.v_base_kmps == v;
    });
}

// The layer holding depth z: the one whose top is at or above it and base below it.
const analysis_layer& layer_at(const analysis_model& model, double z) {
    for (const analysis_layer& layer : model.layers) {
        if (z < layer.base_km()) return layer;
    }
    return model.layers.back();
}

// A family crossing `pieces` for p from 0 to the slowness of the fastest piece.
ray_family crossing_family(branch_id id, std::vector<ray_piece> pieces) {
    ray_family family;
    family.id = id;
    family.pieces = std::move(pieces);
    const double v_max = fastest(family.pieces);
    family.p_min = 0.0;
    family.p_max = 1.0 / v_max;
    family.open_end = runs_along(family.pieces, v_max);
    return family;
}

std::optional<ray_family> direct_family(const analysis_model& model) {
    const shot_span span = span_of(model);
    std::vector<ray_piece> pieces;
    add_pieces(model, span.upper_km, span.lower_km, 1, pieces);
    if (!pieces.empty()) return crossing_family({branch_kind::direct, 0}, std::move(pieces));
    // Source and receiver at one depth: only a constant layer carries a ray between them
    // (horizontally); in a gradient the rays from there turn and belong to that layer.
    const analysis_layer& layer = layer_at(model, span.upper_km);
    if (!layer.constant()) return std::nullopt;
    ray_family family;
    family.id = {branch_kind::direct, 0};
    family.single_p = true;
    family.p_min = family.p_max = 1.0 / layer.vt_kmps;
    return family;
}

std::optional<ray_family> turning_family(const analysis_model& model, int k) {
    const analysis_layer& layer = model.layer(k);
    const shot_span span = span_of(model);
    if (!(layer.vb_kmps > layer.vt_kmps) || !(layer.dz_km > 0.0) ||
        !(layer.base_km() > span.lower_km)) {
        return std::nullopt;
    }
    const double turn_top = std::max(layer.top_km, span.lower_km);
    ray_family family;
    family.id = {branch_kind::turning, k};
    add_pieces(model, span.upper_km, span.lower_km, 1, family.pieces);
    add_pieces(model, span.lower_km, turn_top, 2, family.pieces);
    family.turns = true;
    family.turn_v_top_kmps = velocity_at(layer, turn_top);
    family.turn_gradient_per_s = (layer.vb_kmps - layer.vt_kmps) / layer.dz_km;
    const double v_cap = std::max(fastest(family.pieces), family.turn_v_top_kmps);
    if (!(layer.vb_kmps > v_cap)) return std::nullopt;  // shadowed by a faster layer above
    family.p_min = 1.0 / layer.vb_kmps;
    family.p_max = 1.0 / v_cap;
    family.open_end = runs_along(family.pieces, v_cap);
    return family;
}

std::optional<ray_family> reflected_family(const analysis_model& model, int k) {
    const analysis_layer& layer = model.layer(k);
    const shot_span span = span_of(model);
    if (!layer.reflector_at_base || !(layer.base_km() > span.lower_km)) return std::nullopt;
    std::vector<ray_piece> pieces;
    add_pieces(model, span.upper_km, span.lower_km, 1, pieces);
    add_pieces(model, span.lower_km, layer.base_km(), 2, pieces);
    return crossing_family({branch_kind::reflected, k}, std::move(pieces));
}

// Beyond the end of a turning branch whose layer lies on a slower one: the ray that grazes
// the layer's base (p = 1/vb) continues along it, t = t_end + (x - x_end) / vb, into the
// shadow the slower layer below leaves. It is what a stack of thin constant layers gives
// there (the head wave of its fastest, deepest slab).
std::optional<ray_family> base_head_family(const analysis_model& model, int k) {
    const int nl = static_cast<int>(model.layers.size());
    if (k >= nl) return std::nullopt;
    const analysis_layer& layer = model.layer(k);
    if (!(model.layer(k + 1).vt_kmps < layer.vb_kmps)) return std::nullopt;
    std::optional<ray_family> turning = turning_family(model, k);
    if (!turning) return std::nullopt;
    ray_family family = std::move(*turning);
    family.id = {branch_kind::head, k};
    family.single_p = true;
    family.open_end = false;
    family.p_max = family.p_min;  // 1 / vb
    const ray_point end = trace(family, family.p_min);
    family.x_start_km = end.x_km;
    family.t_start_s = end.t_s;
    return family;
}

// Along the top of a layer that is constant or slows with depth: where the velocity grows
// below the interface the turning wave of that layer starts at the critical distance on the
// head wave's line and arrives before it everywhere beyond; such a layer's head wave is the
// one along its base (base_head_family).
std::optional<ray_family> head_family(const analysis_model& model, int k) {
    if (model.layer(k).vb_kmps > model.layer(k).vt_kmps) return base_head_family(model, k);
    if (k < 2) return std::nullopt;
    const analysis_layer& above = model.layer(k - 1);
    const analysis_layer& layer = model.layer(k);
    const shot_span span = span_of(model);
    if (!above.reflector_at_base || !(layer.vt_kmps > above.vb_kmps) ||
        layer.vb_kmps > layer.vt_kmps || span.lower_km > layer.top_km) {
        return std::nullopt;
    }
    ray_family family;
    family.id = {branch_kind::head, k};
    add_pieces(model, span.upper_km, span.lower_km, 1, family.pieces);
    add_pieces(model, span.lower_km, layer.top_km, 2, family.pieces);
    if (!(fastest(family.pieces) < layer.vt_kmps)) return std::nullopt;
    family.single_p = true;
    family.p_min = family.p_max = 1.0 / layer.vt_kmps;
    const ray_point critical = trace(family, family.p_min);
    family.x_start_km = critical.x_km;
    family.t_start_s = critical.t_s;
    return family;
}

}  // namespace

ray_piece make_piece(double v_top_kmps, double v_base_kmps, double h_km, int passes) {
    ray_piece piece;
    piece.v_top_kmps = v_top_kmps;
    piece.v_base_kmps = v_base_kmps;
    piece.h_km = h_km;
    piece.passes = passes;
    if (v_top_kmps != v_base_kmps) {
        const double dv = v_base_kmps - v_top_kmps;
        piece.h_per_dv_s = h_km / dv;
        piece.ln_v_ratio = std::log1p(dv / v_top_kmps);
    }
    return piece;
}

piece_leg crossing_leg_at(double p, const ray_piece& piece) {
    const leg l = crossing_leg(p, piece, false);
    return {l.x_km, l.t_s};
}

namespace {

ray_point sum_legs(const ray_family& family, double p, bool with_slope, bool with_time) {
    ray_point point;
    if (!with_slope) point.dx_dp = infinite;
    for (const ray_piece& piece : family.pieces) {
        const leg l = crossing_leg(p, piece, with_slope, with_time);
        point.x_km += piece.passes * l.x_km;
        point.t_s += piece.passes * l.t_s;
        point.dx_dp += piece.passes * l.dx_dp;
    }
    if (family.turns) {
        const leg l = turning_leg(p, family.turn_v_top_kmps, family.turn_gradient_per_s, with_time);
        point.x_km += 2.0 * l.x_km;
        point.t_s += 2.0 * l.t_s;
        point.dx_dp += 2.0 * l.dx_dp;
    }
    return point;
}

}  // namespace

ray_point trace(const ray_family& family, double p) {
    // Crossing legs all grow with p: only a turning leg can make x turn back.
    return sum_legs(family, p, family.turns, true);
}

ray_point trace_with_slope(const ray_family& family, double p) {
    return sum_legs(family, p, true, true);
}

ray_point offset_with_slope(const ray_family& family, double p) {
    return sum_legs(family, p, true, false);
}

double last_ray_p(const ray_family& family, double max_km) {
    if (!family.open_end) return family.p_max;
    double gap = 0.5 * (family.p_max - family.p_min);
    double p = family.p_max - gap;
    for (int k = 0; k < 80 && trace(family, p).x_km <= max_km; ++k) {
        gap *= 0.5;
        const double next = family.p_max - gap;
        if (!(next < family.p_max)) break;
        p = next;
    }
    return p;
}

std::vector<ray_family> ray_families(const analysis_model& model) {
    std::vector<ray_family> families;
    if (auto direct = direct_family(model)) families.push_back(std::move(*direct));
    const int nl = static_cast<int>(model.layers.size());
    for (int k = 1; k <= nl; ++k) {
        if (auto f = turning_family(model, k)) families.push_back(std::move(*f));
        if (auto f = reflected_family(model, k)) families.push_back(std::move(*f));
        if (auto f = head_family(model, k)) families.push_back(std::move(*f));
    }
    return families;
}

std::optional<ray_family> ray_family_of(const analysis_model& model, branch_id id) {
    const int nl = static_cast<int>(model.layers.size());
    if (id.kind != branch_kind::direct && (id.layer < 1 || id.layer > nl)) return std::nullopt;
    switch (id.kind) {
        case branch_kind::direct:
            return direct_family(model);
        case branch_kind::turning:
            return turning_family(model, id.layer);
        case branch_kind::reflected:
            return reflected_family(model, id.layer);
        case branch_kind::head:
            return head_family(model, id.layer);
    }
    return std::nullopt;
}

}  // namespace raykite
