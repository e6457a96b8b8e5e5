#include "analysis/branch_sheets.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace raykite {
namespace {

// As many first rays as complete_branches samples a turning family with, so that the two
// see the same caustics.
constexpr int first_intervals = 64;

int sign_of(double v) { return v > 0.0 ? 1 : (v < 0.0 ? -1 : 0); }

sheet_ray full_ray(const ray_family& family, double p) {
    const ray_point r = trace_with_slope(family, p);
    return {p, r.x_km, r.t_s, r.dx_dp};
}

// The caustic between rays a (where dx/dp has sign `direction`) and b (the other sign): the
// last ray of a's sign, to round-off in p; x there is the extreme to round-off, since x(p)
// is stationary at the caustic.
double caustic_between(const ray_family& family, double a, double b, int direction) {
    for (int k = 0; k < 200; ++k) {
        const double m = 0.5 * (a + b);
        if (!(m > a && m < b)) break;
        const int d = sign_of(offset_with_slope(family, m).dx_dp);
        if (d == 0) return m;
        (d == direction ? a : b) = m;
    }
    return a;
}

}  // namespace

branch_sheets::branch_sheets(ray_family family, double max_km) : family_(std::move(family)) {
    if (family_.single_p) return;
    const double lo = family_.p_min;
    const double hi = last_ray_p(family_, max_km);
    if (!(hi >= lo)) return;
    if (!family_.turns || hi == lo) {
        // Crossing legs all grow with p: one sheet.
        sheets_.push_back(make_sheet(full_ray(family_, lo), full_ray(family_, hi)));
        return;
    }
    sheet_ray start = full_ray(family_, lo);
    int direction = sign_of(start.dx_dp);
    double last_p = lo;  // the latest first ray whose dx/dp has `direction`'s sign
    for (int j = 1; j <= first_intervals; ++j) {
        const double p = j == first_intervals ? hi : lo + (hi - lo) * j / first_intervals;
        const int d = sign_of(offset_with_slope(family_, p).dx_dp);
        if (d == 0) continue;
        if (direction != 0 && d != direction) {
            const sheet_ray caustic = full_ray(family_, caustic_between(family_, last_p, p, direction));
            sheets_.push_back(make_sheet(start, caustic));
            start = caustic;
        }
        direction = d;
        last_p = p;
    }
    sheets_.push_back(make_sheet(start, full_ray(family_, hi)));
}

branch_sheets::sheet branch_sheets::make_sheet(const sheet_ray& a, const sheet_ray& b) const {
    sheet s;
    s.a = a;
    s.b = b;
    s.direction = b.x_km >= a.x_km ? 1.0 : -1.0;
    s.lo_km = std::min(a.x_km, b.x_km);
    s.hi_km = std::max(a.x_km, b.x_km);
    s.last = s.direction > 0.0 ? a : b;  // picks come in the order of growing offset
    return s;
}

arrival branch_sheets::solve(sheet& s, double x_km) const {
    if (x_km == s.a.x_km) return {s.a.t_s, s.a.p_s_per_km};
    if (x_km == s.b.x_km) return {s.b.t_s, s.b.p_s_per_km};
    if (x_km == s.last_x_km) return s.last_arrival;
    // The ray lies in (low, high): direction * (x(p) - x) is below 0 at low, above at high.
    double low = s.a.p_s_per_km;
    double high = s.b.p_s_per_km;
    sheet_ray r = s.last;
    sheet_ray before = s.before;  // the ray solved before r, when there is one
    double step = std::numeric_limits<double>::infinity();  // |p - the ray before|
    for (int k = 0; k < 200; ++k) {
        const double f = r.x_km - x_km;
        if (f == 0.0) break;
        if (r.p_s_per_km > low && r.p_s_per_km < high) {
            (s.direction * f < 0.0 ? low : high) = r.p_s_per_km;
        }
        // The tangent's error is |f| times how far p still is from the ray's: by the curve
        // there, f / (2 dx/dp); by the last step, which Newton's convergence bounds it by.
        // Both hold only where dx/dp is what it was over the last step: near a sheet's end
        // it changes fast (it grows without bound at a ray that grazes a layer's top), and
        // there the iteration goes on.
        const double secant = (r.x_km - before.x_km) / (r.p_s_per_km - before.p_s_per_km);
        if (std::isfinite(r.dx_dp) && r.dx_dp != 0.0 &&
            std::fabs(secant - r.dx_dp) <= 0.25 * std::fabs(r.dx_dp) &&
            std::fabs(f) * std::max(0.5 * std::fabs(f / r.dx_dp), step) <= sheet_time_tolerance_s) {
            break;
        }
        double newton = -f / r.dx_dp;
        // The first step from the ray of the pick before also takes x(p)'s curvature, from
        // the slopes of the two rays solved last: one ray per pick where picks are dense.
        const double curvature = (r.dx_dp - before.dx_dp) / (r.p_s_per_km - before.p_s_per_km);
        if (k == 0 && std::isfinite(curvature)) newton -= 0.5 * curvature * newton * newton / r.dx_dp;
        double next = r.p_s_per_km + newton;
        if (!(next > low && next < high)) next = 0.5 * (low + high);
        if (!(next > low && next < high)) break;  // the bracket is down to round-off
        step = std::fabs(next - r.p_s_per_km);
        before = r;
        r = full_ray(family_, next);
    }
    s.before = before;
    s.last = r;
    s.last_x_km = x_km;
    s.last_arrival = {r.t_s + r.p_s_per_km * (x_km - r.x_km), r.p_s_per_km};
    return s.last_arrival;
}

}  // namespace raykite
