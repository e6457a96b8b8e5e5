#include "analysis/branches.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "analysis/ray_family.h"

namespace raykite {
namespace {

constexpr int initial_intervals = 64;
constexpr int max_depth = 60;

struct sampler {
    const ray_family& family;
    offset_range range;
    std::vector<branch_point> points;

    branch_point at(double p) const {
        const ray_point r = trace(family, p);
        return {p, r.x_km, r.t_s};
    }

    bool touches_range(const branch_point& a, const branch_point& b) const {
        return std::max(a.x_km, b.x_km) >= range.min_km && std::min(a.x_km, b.x_km) <= range.max_km;
    }

    // Adds the points strictly between a and b that the sampling rule needs.
    void refine(const branch_point& a, const branch_point& b, int depth) {
        if (depth >= max_depth || !touches_range(a, b)) return;
        const branch_point m = at(0.5 * (a.p_s_per_km + b.p_s_per_km));
        const double lo = std::min(a.x_km, b.x_km);
        const double hi = std::max(a.x_km, b.x_km);
        const double dx = b.x_km - a.x_km;
        const double chord_t = dx == 0.0 ? a.t_s : a.t_s + (b.t_s - a.t_s) * (m.x_km - a.x_km) / dx;
        const bool inside = m.x_km >= lo - 1e-12 && m.x_km <= hi + 1e-12;
        if (hi - lo <= max_offset_step_km && inside &&
            std::fabs(m.t_s - chord_t) <= max_chord_error_s) {
            return;
        }
        refine(a, m, depth + 1);
        points.push_back(m);
        refine(m, b, depth + 1);
    }
};

// The largest ray parameter sampled on a family whose offsets grow without bound: the first
// of p_max - span/2, p_max - span/4, ... whose ray reaches beyond the range.
double last_sampled_p(const ray_family& family, offset_range range) {
    double gap = 0.5 * (family.p_max - family.p_min);
    double p = family.p_max - gap;
    for (int k = 0; k < 80 && trace(family, p).x_km <= range.max_km; ++k) {
        gap *= 0.5;
        const double next = family.p_max - gap;
        if (!(next < family.p_max)) break;
        p = next;
    }
    return p;
}

std::vector<branch_point> sample_single_p(const ray_family& family, offset_range range) {
    std::vector<branch_point> points;
    const double p = family.p_min;
    const double x0 = family.x_start_km;
    if (x0 > range.max_km) return points;
    const double first = std::floor((std::max(range.min_km, x0) - x0) / max_offset_step_km);
    const double last = std::ceil((range.max_km - x0) / max_offset_step_km);
    for (double j = first; j <= std::max(first, last); j += 1.0) {
        const double x = x0 + j * max_offset_step_km;
        points.push_back({p, x, family.t_start_s + p * (x - x0)});
    }
    return points;
}

std::vector<branch_point> sample_family(const ray_family& family, offset_range range) {
    if (family.single_p) return sample_single_p(family, range);
    const double p_hi = family.open_end ? last_sampled_p(family, range) : family.p_max;
    sampler s{family, range, {}};
    branch_point previous = s.at(family.p_min);
    s.points.push_back(previous);
    for (int j = 1; j <= initial_intervals; ++j) {
        const double p = j == initial_intervals
                             ? p_hi
                             : family.p_min + (p_hi - family.p_min) * j / initial_intervals;
        const branch_point next = s.at(p);
        s.refine(previous, next, 0);
        s.points.push_back(next);
        previous = next;
    }
    // Keep the stretch from the first to the last interval that reaches into the range.
    std::size_t first = s.points.size();
    std::size_t last = 0;
    for (std::size_t k = 0; k + 1 < s.points.size(); ++k) {
        if (!s.touches_range(s.points[k], s.points[k + 1])) continue;
        first = std::min(first, k);
        last = k + 1;
    }
    if (first > last) {
        // A single ray inside the range (a branch no longer than a point) still counts.
        if (s.points.size() == 1 && s.points[0].x_km >= range.min_km &&
            s.points[0].x_km <= range.max_km) {
            return s.points;
        }
        return {};
    }
    return {s.points.begin() + static_cast<std::ptrdiff_t>(first),
            s.points.begin() + static_cast<std::ptrdiff_t>(last) + 1};
}

std::vector<std::size_t> runs_of(const std::vector<branch_point>& points) {
    std::vector<std::size_t> starts{0};
    int direction = 0;
    for (std::size_t k = 1; k < points.size(); ++k) {
        const double dx = points[k].x_km - points[k - 1].x_km;
        const int d = dx > 0.0 ? 1 : (dx < 0.0 ? -1 : 0);
        if (d == 0) continue;
        if (direction != 0 && d != direction) starts.push_back(k - 1);
        direction = d;
    }
    return starts;
}

// Cubic Hermite interpolation in x between two points, with the slopes dt/dx = p.
double hermite(const branch_point& a, const branch_point& b, double x) {
    const double h = b.x_km - a.x_km;
    const double s = (x - a.x_km) / h;
    const double s2 = s * s;
    const double s3 = s2 * s;
    return (2 * s3 - 3 * s2 + 1) * a.t_s + (s3 - 2 * s2 + s) * h * a.p_s_per_km +
           (-2 * s3 + 3 * s2) * b.t_s + (s3 - s2) * h * b.p_s_per_km;
}

void add_time(std::vector<double>& times, double t) {
    for (double known : times) {
        if (std::fabs(known - t) <= 1e-9) return;
    }
    times.push_back(t);
}

void add_arrival(std::vector<arrival>& arrivals, arrival a) {
    for (const arrival& known : arrivals) {
        if (std::fabs(known.t_s - a.t_s) <= 1e-9) return;
    }
    arrivals.push_back(a);
}

// Calls visit(a, b) for the interval of each run of `b` that holds x.
template <class Visit>
void for_each_interval_at(const branch& b, double x, Visit visit) {
    const std::vector<branch_point>& pts = b.points;
    if (pts.size() == 1) {
        if (pts[0].x_km == x) visit(pts[0], pts[0]);
        return;
    }
    for (std::size_t r = 0; r < b.run_starts.size(); ++r) {
        const std::size_t first = b.run_starts[r];
        const std::size_t last = r + 1 < b.run_starts.size() ? b.run_starts[r + 1] : pts.size() - 1;
        if (last <= first) continue;
        const bool rising = pts[last].x_km >= pts[first].x_km;
        const double lo = rising ? pts[first].x_km : pts[last].x_km;
        const double hi = rising ? pts[last].x_km : pts[first].x_km;
        if (x < lo || x > hi) continue;
        // The first point of the run at or past x in the run's direction.
        std::size_t a = first;
        std::size_t c = last;
        while (c - a > 1) {
            const std::size_t m = (a + c) / 2;
            const bool before = rising ? pts[m].x_km < x : pts[m].x_km > x;
            (before ? a : c) = m;
        }
        visit(pts[a], pts[c]);
    }
}

}  // namespace

std::vector<branch> complete_branches(const analysis_model& model, offset_range range) {
    std::vector<branch> branches;
    for (const ray_family& family : ray_families(model)) {
        branch b;
        b.id = family.id;
        b.points = sample_family(family, range);
        if (b.points.empty()) continue;
        b.run_starts = runs_of(b.points);
        branches.push_back(std::move(b));
    }
    return branches;
}

std::vector<arrival> arrivals_at(const branch& b, double x_km) {
    std::vector<arrival> arrivals;
    for_each_interval_at(b, x_km, [&](const branch_point& a, const branch_point& c) {
        if (a.x_km == c.x_km) {
            add_arrival(arrivals, {a.t_s, a.p_s_per_km});
        } else {
            const double f = (x_km - a.x_km) / (c.x_km - a.x_km);
            add_arrival(arrivals,
                        {hermite(a, c, x_km), a.p_s_per_km + f * (c.p_s_per_km - a.p_s_per_km)});
        }
    });
    return arrivals;
}

std::optional<first_arrival> first_arrival_at(std::span<const branch> branches, double x_km) {
    std::optional<first_arrival> first;
    for (std::size_t k = 0; k < branches.size(); ++k) {
        for (const arrival& a : arrivals_at(branches[k], x_km)) {
            if (!first || a.t_s < first->at.t_s) first = first_arrival{k, a};
        }
    }
    return first;
}

std::vector<double> exact_arrivals_at(const analysis_model& model, const branch& b, double x_km) {
    std::vector<double> times;
    const std::optional<ray_family> family = ray_family_of(model, b.id);
    if (!family) return times;
    if (family->single_p) {
        if (x_km >= family->x_start_km) {
            times.push_back(family->t_start_s + family->p_min * (x_km - family->x_start_km));
        }
        return times;
    }
    for_each_interval_at(b, x_km, [&](const branch_point& a, const branch_point& c) {
        if (a.x_km == x_km || c.x_km == x_km) {
            add_time(times, a.x_km == x_km ? a.t_s : c.t_s);
            return;
        }
        // Bisection in p on x(p) - x, which changes sign between a and c.
        double pa = a.p_s_per_km;
        double pc = c.p_s_per_km;
        const double sign_a = a.x_km - x_km;
        for (int k = 0; k < 200 && pa != pc; ++k) {
            const double pm = 0.5 * (pa + pc);
            if (pm == pa || pm == pc) break;
            const ray_point mid = trace(*family, pm);
            const double f = mid.x_km - x_km;
            if (f == 0.0) {
                pa = pc = pm;
                break;
            }
            ((f < 0.0) == (sign_a < 0.0) ? pa : pc) = pm;
        }
        // The last step's small offset error moves t by the slope p times it.
        const double p = 0.5 * (pa + pc);
        const ray_point r = trace(*family, p);
        add_time(times, r.t_s + p * (x_km - r.x_km));
    });
    return times;
}

}  // namespace raykite
