#include "analysis/travel_time_derivatives.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <sstream>

#include "analysis/ray_family.h"
#include "core/raykite_error.h"
#include "engine/prepare_sweep.h"

namespace raykite {
namespace {

double cosine(double u) { return std::sqrt(std::max(0.0, (1.0 - u) * (1.0 + u))); }

// A piece of one layer between two depths; an end is the layer's own boundary (it moves with
// the thicknesses above) or a source or receiver depth (it stays).
struct piece {
    int layer = 0;
    double z0_km = 0.0;
    double z1_km = 0.0;
    bool z0_at_top = false;
    bool z1_at_base = false;
    int passes = 1;
};

struct layer_pieces {
    std::vector<piece> pieces;
    // The turning part of a turning wave.
    bool turns = false;
    int turn_layer = 0;
    double turn_z_km = 0.0;
    bool turn_at_top = false;
};

void add_pieces(const analysis_model& model, double z0, double z1, int passes,
                std::vector<piece>& out) {
    if (!(z1 > z0)) return;
    for (std::size_t k = 0; k < model.layers.size(); ++k) {
        const analysis_layer& layer = model.layers[k];
        const double top = std::max(layer.top_km, z0);
        const double base = std::min(layer.base_km(), z1);
        if (!(base > top)) continue;
        out.push_back({static_cast<int>(k) + 1, top, base, top == layer.top_km,
                       base == layer.base_km(), passes});
    }
}

layer_pieces pieces_of(const analysis_model& model, const ray_family& family) {
    const double upper = std::min(model.geometry.source_depth_km, model.geometry.receiver_depth_km);
    const double lower = std::max(model.geometry.source_depth_km, model.geometry.receiver_depth_km);
    layer_pieces out;
    add_pieces(model, upper, lower, 1, out.pieces);
    const int k = family.id.layer;
    switch (family.id.kind) {
        case branch_kind::direct:
            break;
        case branch_kind::turning: {
            const analysis_layer& layer = model.layer(k);
            const double turn_top = std::max(layer.top_km, lower);
            add_pieces(model, lower, turn_top, 2, out.pieces);
            out.turns = true;
            out.turn_layer = k;
            out.turn_z_km = turn_top;
            out.turn_at_top = turn_top == layer.top_km;
            break;
        }
        case branch_kind::reflected:
            add_pieces(model, lower, model.layer(k).base_km(), 2, out.pieces);
            break;
        case branch_kind::head:
            add_pieces(model, lower, model.layer(k).top_km, 2, out.pieces);
            break;
    }
    return out;
}

// Velocity at a depth of a layer as the analysis reads it (a constant layer has vt only).
struct depth_velocity {
    double v = 0.0;
    double f = 0.0;  // (z - top) / dz
};
depth_velocity velocity_at(const analysis_layer& layer, double z_km) {
    const double f = layer.dz_km > 0.0 ? (z_km - layer.top_km) / layer.dz_km : 0.0;
    return {layer.vt_kmps + (layer.vb_kmps - layer.vt_kmps) * f, f};
}

struct ray_sums {
    double x_km = 0.0;
    double tau_s = 0.0;
    double dx_dp = 0.0;
};

// x, tau and dx/dp of one pass through a piece from va to vb over h.
ray_sums crossing(double p, double va, double vb, double h) {
    const double ca = cosine(p * va);
    const double cb = cosine(p * vb);
    const double c_sum = ca + cb;
    ray_sums out;
    if (c_sum == 0.0) {
        out.x_km = out.dx_dp = std::numeric_limits<double>::infinity();
        return out;
    }
    const double hv = h * (va + vb) / c_sum;
    out.x_km = p * hv;
    out.dx_dp = ca == 0.0 || cb == 0.0 ? std::numeric_limits<double>::infinity()
                                       : hv + p * p * hv * (va * va / ca + vb * vb / cb) / c_sum;
    if (va == vb) {
        out.tau_s = h * ca / va;
    } else {
        const double dv = vb - va;
        const double w = p * p * (va + vb) / c_sum;  // (ca - cb) / dv
        out.tau_s = h / dv * (std::log1p(dv / va) + std::log1p(dv * w / (1.0 + cb))) - h * w;
    }
    return out;
}

// dtau/dva and dtau/dvb of one pass (tau of that pass given).
std::array<double, 2> crossing_slopes(double p, double va, double vb, double h, double tau) {
    const double dv = vb - va;
    const double ca = cosine(p * va);
    const double cb = cosine(p * vb);
    if (std::fabs(dv) > 1e-3 * std::max(va, vb) || std::min(ca, cb) < 0.05) {
        if (dv == 0.0) {
            const double half = -h / (va * va * ca) / 2.0;
            return {half, half};
        }
        return {h / dv * (tau / h - ca / va), h / dv * (cb / vb - tau / h)};
    }
    // Nearly constant: dtau/dva = h int_0^1 eta'(v(s)) (1 - s) ds, dtau/dvb with s, eta' =
    // -1 / (v^2 c), by eight-point Gauss-Legendre (the integrand is smooth here).
    static constexpr std::array<double, 4> nodes = {0.1834346424956498, 0.5255324099163290,
                                                    0.7966664774136267, 0.9602898564975363};
    static constexpr std::array<double, 4> weights = {0.3626837833783620, 0.3137066458778873,
                                                      0.2223810344533745, 0.1012285362903763};
    double a = 0.0;
    double b = 0.0;
    for (std::size_t k = 0; k < nodes.size(); ++k) {
        for (const double sign : {-1.0, 1.0}) {
            const double s = 0.5 * (1.0 + sign * nodes[k]);
            const double v = va + dv * s;
            const double d = -1.0 / (v * v * cosine(p * v)) * 0.5 * weights[k];
            a += d * (1.0 - s);
            b += d * s;
        }
    }
    return {h * a, h * b};
}

struct ray_eval {
    ray_sums sums;
    std::vector<double> dtau_dm;
};

// x, tau, dx/dp at p; with derivatives of tau at fixed p when asked.
ray_eval evaluate(const analysis_model& model, const layer_pieces& lp, double p, bool derive) {
    ray_eval out;
    const int nl = static_cast<int>(model.layers.size());
    std::vector<double> shift;  // d tau / d (top of layer i), per layer
    if (derive) {
        out.dtau_dm.assign(static_cast<std::size_t>(3 * nl), 0.0);
        shift.assign(static_cast<std::size_t>(nl + 1), 0.0);
    }
    for (const piece& pc : lp.pieces) {
        const analysis_layer& layer = model.layer(pc.layer);
        const depth_velocity a = velocity_at(layer, pc.z0_km);
        const depth_velocity b = velocity_at(layer, pc.z1_km);
        const double va = pc.z0_at_top ? layer.vt_kmps : a.v;
        const double vb = layer.constant() ? va : (pc.z1_at_base ? layer.vb_kmps : b.v);
        const double h = pc.z1_km - pc.z0_km;
        const ray_sums s = crossing(p, va, vb, h);
        out.sums.x_km += pc.passes * s.x_km;
        out.sums.tau_s += pc.passes * s.tau_s;
        out.sums.dx_dp += pc.passes * s.dx_dp;
        if (!derive) continue;
        const std::array<double, 2> slope = crossing_slopes(p, va, vb, h, s.tau_s);
        const double A = pc.passes * slope[0];
        const double B = pc.passes * slope[1];
        const double H = pc.passes * s.tau_s / h;
        const double dv = layer.vb_kmps - layer.vt_kmps;
        const double D = layer.dz_km;
        const double f0 = pc.z0_at_top ? 0.0 : a.f;
        const double f1 = pc.z1_at_base ? 1.0 : b.f;
        double* g = &out.dtau_dm[static_cast<std::size_t>(3 * (pc.layer - 1))];
        g[0] += A * (1.0 - f0) + B * (1.0 - f1);
        g[1] += A * f0 + B * f1;
        // A fixed depth sees the layer's velocity move as the layer stretches or shifts.
        const double va_dD = pc.z0_at_top ? 0.0 : -dv * f0 / D;
        const double va_dS = pc.z0_at_top ? 0.0 : -dv / D;
        const double vb_dD = pc.z1_at_base ? 0.0 : -dv * f1 / D;
        const double vb_dS = pc.z1_at_base ? 0.0 : -dv / D;
        const double h_dD = pc.z1_at_base ? 1.0 : 0.0;
        const double h_dS = (pc.z1_at_base ? 1.0 : 0.0) - (pc.z0_at_top ? 1.0 : 0.0);
        g[2] += A * va_dD + B * vb_dD + H * h_dD;
        shift[static_cast<std::size_t>(pc.layer)] += A * va_dS + B * vb_dS + H * h_dS;
    }
    if (lp.turns) {
        const analysis_layer& layer = model.layer(lp.turn_layer);
        const depth_velocity at = velocity_at(layer, lp.turn_z_km);
        const double va = lp.turn_at_top ? layer.vt_kmps : at.v;
        const double gradient = (layer.vb_kmps - layer.vt_kmps) / layer.dz_km;
        const double ca = cosine(p * va);
        const double tau1 = (std::atanh(ca) - ca) / gradient;
        out.sums.x_km += 2.0 * ca / (p * gradient);
        out.sums.tau_s += 2.0 * tau1;
        out.sums.dx_dp += ca == 0.0 ? -std::numeric_limits<double>::infinity()
                                    : -2.0 / (ca * p * p * gradient);
        if (derive) {
            const double A = -2.0 * ca / (va * gradient);  // d tau / d va
            const double G = -2.0 * tau1 / gradient;       // d tau / d g
            const double D = layer.dz_km;
            const double dv = layer.vb_kmps - layer.vt_kmps;
            const double f = lp.turn_at_top ? 0.0 : at.f;
            double* g = &out.dtau_dm[static_cast<std::size_t>(3 * (lp.turn_layer - 1))];
            g[0] += A * (1.0 - f) - G / D;
            g[1] += A * f + G / D;
            g[2] += (lp.turn_at_top ? 0.0 : A * (-dv * f / D)) - G * gradient / D;
            if (!lp.turn_at_top) shift[static_cast<std::size_t>(lp.turn_layer)] += A * (-dv / D);
        }
    }
    if (derive) {
        // The top of layer i moves with the thickness of every layer above it.
        double below = 0.0;
        for (int i = nl; i >= 1; --i) {
            out.dtau_dm[static_cast<std::size_t>(derivative_index(i, 2))] += below;
            below += shift[static_cast<std::size_t>(i)];
        }
    }
    return out;
}

timed_pick finish(ray_eval e, double p, double x_km, bool covered) {
    timed_pick out;
    out.t_s = e.sums.tau_s + p * x_km;
    out.p_s_per_km = p;
    out.covered = covered;
    out.dt_dm = std::move(e.dtau_dm);
    return out;
}

}  // namespace

analysis_model prepare_analysis_model(const layer_values& values, shot_geometry geometry) {
    const int nl = values.layers();
    if (nl < 1 || nl > max_layers || values.vt_kmps.size() != values.dz_km.size() ||
        values.vb_kmps.size() != values.dz_km.size()) {
        throw raykite_error("the model has " + std::to_string(nl) +
                            " layers; the analysis needs 1 to " + std::to_string(max_layers));
    }
    analysis_model prepared;
    prepared.geometry = geometry;
    double top_km = 0.0;
    for (int i = 0; i < nl; ++i) {
        const std::size_t k = static_cast<std::size_t>(i);
        const double vt = values.vt_kmps[k];
        const double vb_stored = values.vb_kmps[k];
        const double vb = std::fabs(vt - vb_stored) <= same_speed_kmps ? vt : vb_stored;
        if (!(vt > 0.0) || !(vb_stored > 0.0) || !(values.dz_km[k] >= 0.0) ||
            !std::isfinite(vt + vb_stored + values.dz_km[k])) {
            std::ostringstream line;
            line << "layer " << i + 1 << " (vt " << vt << " km/s, vb " << vb_stored
                 << " km/s, dz " << values.dz_km[k] * 1000.0
                 << " m) needs velocities above 0 and a thickness of 0 or more";
            throw raykite_error(line.str());
        }
        analysis_layer layer;
        layer.vt_kmps = vt;
        layer.vb_kmps = vb;
        layer.dz_km = values.dz_km[k];
        layer.top_km = top_km;
        layer.reflector_at_base =
            i + 1 < nl && std::fabs(values.vt_kmps[k + 1] - vb) > same_speed_kmps;
        top_km += layer.dz_km;
        prepared.layers.push_back(layer);
    }
    check_shot_depths(prepared);
    return prepared;
}

namespace {

// What time_with_derivatives needs of a family.
struct family_shape {
    branch_id id;
    bool single_p = false;
    bool turns = false;
    bool open_end = false;
    double p_min = 0.0;
    double p_max = 0.0;
    double x_start_km = 0.0;
    bool virtual_branch = false;  // the model lacks it; its limit is timed instead
};

// The limit of a branch the model has lost while the fit moves it, so that the time stays
// continuous: a reflection whose interface no longer jumps is timed at that interface, a
// head wave whose refractor no longer is the fastest or jumps is the line at p = 1/vt of
// that layer, and a turning wave whose layer no longer grows faster with depth is that
// line too (its rays' limit as the gradient vanishes).
std::optional<family_shape> shape_of(const analysis_model& model, branch_id id) {
    if (const std::optional<ray_family> f = ray_family_of(model, id)) {
        return family_shape{f->id, f->single_p, f->turns, f->open_end, f->p_min, f->p_max,
                            f->x_start_km, false};
    }
    const int nl = static_cast<int>(model.layers.size());
    if (id.layer < 1 || id.layer > nl) return std::nullopt;
    const double lower = std::max(model.geometry.source_depth_km, model.geometry.receiver_depth_km);
    const analysis_layer& layer = model.layer(id.layer);
    double fastest = 0.0;
    const double reach = id.kind == branch_kind::reflected ? layer.base_km() : layer.top_km;
    if (!(reach > lower) && id.kind == branch_kind::reflected) return std::nullopt;
    if (id.kind != branch_kind::reflected && lower > layer.top_km) return std::nullopt;
    for (const analysis_layer& above : model.layers) {
        if (above.top_km >= reach) break;
        fastest = std::max({fastest, above.vt_kmps, above.vb_kmps});
    }
    family_shape shape;
    shape.id = id;
    shape.virtual_branch = true;
    if (id.kind == branch_kind::reflected) {
        shape.p_max = 1.0 / fastest;
        return shape;
    }
    if (id.kind == branch_kind::direct) return std::nullopt;
    if (!(layer.vt_kmps > fastest)) return std::nullopt;
    shape.single_p = true;
    shape.p_min = shape.p_max = 1.0 / layer.vt_kmps;
    shape.x_start_km = std::numeric_limits<double>::infinity();  // never covered
    return shape;
}

}  // namespace

std::optional<timed_pick> time_with_derivatives(const analysis_model& model, branch_id id,
                                                double x_km, double p_hint) {
    const std::optional<family_shape> family = shape_of(model, id);
    if (!family) return std::nullopt;
    ray_family pieces_family;
    pieces_family.id = id;
    if (family->single_p && id.kind == branch_kind::turning) pieces_family.id.kind = branch_kind::head;
    // The head wave along a gradient layer's base follows the turning ray that grazes it.
    const bool along_base = family->single_p && family->turns;
    if (along_base) pieces_family.id.kind = branch_kind::turning;
    const layer_pieces lp = pieces_of(model, pieces_family);
    x_km = std::fabs(x_km);
    if (family->single_p) {
        // A head wave, or the horizontal direct wave: p is the slowness of the refractor.
        const double p = family->p_min;
        ray_eval e = evaluate(model, lp, p, true);
        const int k = id.kind != branch_kind::direct ? id.layer : 0;
        if (k > 0) {
            e.dtau_dm[static_cast<std::size_t>(derivative_index(k, along_base ? 1 : 0))] +=
                (x_km - e.sums.x_km) * (-p * p);
        } else {
            // The horizontal ray in the constant layer at the shot's depth.
            const double z = model.geometry.source_depth_km;
            for (int i = 1; i <= static_cast<int>(model.layers.size()); ++i) {
                if (z < model.layer(i).base_km() || i == static_cast<int>(model.layers.size())) {
                    e.dtau_dm[static_cast<std::size_t>(derivative_index(i, 0))] += -x_km * p * p;
                    break;
                }
            }
        }
        return finish(std::move(e), p, x_km, x_km >= family->x_start_km);
    }
    // Newton on x(p) = x inside (p_min, p_max), safeguarded by bisection once a sign change
    // brackets the ray (x(p) can be steep: a nearly constant layer turns rays over a long way).
    const double lo = family->p_min;
    const double hi = family->p_max;
    const double inside = 1e-14 * hi;
    double p = std::clamp(p_hint, lo + (family->turns ? inside : 0.0), hi - inside);
    bool converged = false;
    bool bracketed = false;
    double a = lo;  // f(a) and f(b) of opposite signs once bracketed
    double b = hi;
    double fa = 0.0;
    for (int iteration = 0; iteration < 200; ++iteration) {
        const ray_sums s = evaluate(model, lp, p, false).sums;
        const double f = s.x_km - x_km;
        if (std::fabs(f) <= 1e-12 * (1.0 + x_km)) {
            converged = true;
            break;
        }
        // Keep the bracket: a is the side where f has the sign of fa.
        if (iteration == 0) {
            a = b = p;
            fa = f;
        } else if (!bracketed) {
            if ((f < 0.0) != (fa < 0.0)) {
                bracketed = true;
                b = p;
            } else {
                a = p;
                fa = f;
            }
        } else if ((f < 0.0) == (fa < 0.0)) {
            a = p;
            fa = f;
        } else {
            b = p;
        }
        if (bracketed && std::fabs(b - a) <= 4e-16 * std::fabs(p)) {
            converged = std::fabs(f) <= 1e-6 * (1.0 + x_km);
            break;
        }
        double next = p - f / s.dx_dp;
        if (bracketed) {
            const double low = std::min(a, b);
            const double high = std::max(a, b);
            if (!std::isfinite(next) || next <= low || next >= high) next = 0.5 * (a + b);
        } else if (!std::isfinite(next) || next <= lo || next >= hi) {
            next = next >= hi || !std::isfinite(next) ? 0.5 * (p + hi) : 0.5 * (p + lo);
        }
        if (next == p) {
            converged = std::fabs(f) <= 1e-9 * (1.0 + x_km);
            break;
        }
        p = next;
    }
    if (converged) return finish(evaluate(model, lp, p, true), p, x_km, !family->virtual_branch);
    // Beyond the branch: the tangent at the end ray nearest in offset.
    const double p_hi = family->open_end ? hi * (1.0 - 1e-9) : hi;
    const ray_sums s_lo = evaluate(model, lp, lo, false).sums;
    const ray_sums s_hi = evaluate(model, lp, p_hi, false).sums;
    const bool use_lo = std::fabs(s_lo.x_km - x_km) <= std::fabs(s_hi.x_km - x_km);
    const double pe = use_lo ? lo : p_hi;
    ray_eval e = evaluate(model, lp, pe, true);
    if (use_lo && family->turns && id.kind == branch_kind::turning) {
        // The deepest ray, p = 1/vb of the turning layer, moves with that velocity.
        e.dtau_dm[static_cast<std::size_t>(derivative_index(id.layer, 1))] +=
            (x_km - e.sums.x_km) * (-pe * pe);
    }
    return finish(std::move(e), pe, x_km, false);
}

}  // namespace raykite
