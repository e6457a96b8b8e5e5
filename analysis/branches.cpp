#include "analysis/branches.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "analysis/ray_family.h"
#include "analysis/shared_legs.h"
#include "core/raykite_error.h"

namespace raykite {
namespace {

constexpr int initial_intervals = 64;
constexpr int max_depth = 60;

// How far m lies from the straight line between a and b, in time (m's offset outside
// theirs counts as far).
double chord_error(const branch_point& a, const branch_point& b, const branch_point& m) {
    const double lo = std::min(a.x_km, b.x_km);
    const double hi = std::max(a.x_km, b.x_km);
    const double dx = b.x_km - a.x_km;
    if (m.x_km < lo || m.x_km > hi || dx == 0.0) {
        return std::fabs(m.x_km - a.x_km) + std::fabs(m.t_s - a.t_s);
    }
    return std::fabs(m.t_s - (a.t_s + (b.t_s - a.t_s) * (m.x_km - a.x_km) / dx));
}

// A point with the sign of dx/dp there, which tells whether a caustic lies between two.
struct sample {
    branch_point point;
    int direction = 0;
};

struct sampler {
    const ray_family& family;
    offset_range range;
    shared_legs* legs;  // when it serves the family
    std::vector<branch_point> points;

    sample at(double p) const {
        const ray_point r = legs ? legs->trace(p, family.pieces.size()) : trace(family, p);
        return {{p, r.x_km, r.t_s}, r.dx_dp > 0.0 ? 1 : (r.dx_dp < 0.0 ? -1 : 0)};
    }

    bool touches_range(const branch_point& a, const branch_point& b) const {
        return std::max(a.x_km, b.x_km) >= range.min_km && std::min(a.x_km, b.x_km) <= range.max_km;
    }

    // Adds the points strictly between a and b that the sampling rule needs. Families with
    // shared legs halve an interval in p, so that they meet at the same rays. Between two
    // rays with no caustic between them t(x) is convex or concave with a slope p that moves
    // monotonically from pa to pb, so the straight line is within |pb - pa| |xb - xa| / 4
    // of it: no ray between them needs to be traced to know the interval is fine.
    void refine(const sample& a, const sample& b, int depth) {
        if (depth >= max_depth || !touches_range(a.point, b.point)) return;
        const double dx = std::fabs(b.point.x_km - a.point.x_km);
        const double dp = std::fabs(b.point.p_s_per_km - a.point.p_s_per_km);
        const bool short_enough = dx <= max_offset_step_km;
        if (short_enough && a.direction == b.direction && 0.25 * dp * dx <= max_chord_error_s) {
            return;
        }
        if (!short_enough && !legs) {
            // Rays evenly in p, as many as the offset step asks for if x(p) were straight;
            // each piece is refined further where it is not.
            const int pieces =
                static_cast<int>(std::min(64.0, std::ceil(dx / (0.95 * max_offset_step_km))));
            sample previous = a;
            for (int k = 1; k < pieces; ++k) {
                const double p =
                    a.point.p_s_per_km + (b.point.p_s_per_km - a.point.p_s_per_km) * k / pieces;
                const sample next = at(p);
                refine(previous, next, depth + 1);
                points.push_back(next.point);
                previous = next;
            }
            refine(previous, b, depth + 1);
            return;
        }
        const sample m = at(0.5 * (a.point.p_s_per_km + b.point.p_s_per_km));
        // At a caustic the slope bound does not hold; there the ray between decides.
        if (short_enough && a.direction != b.direction &&
            chord_error(a.point, b.point, m.point) <= max_chord_error_s) {
            return;
        }
        refine(a, m, depth + 1);
        points.push_back(m.point);
        refine(m, b, depth + 1);
    }
};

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

// The largest ray parameter sampled on a family.
double sampled_p_max(const ray_family& family, offset_range range) {
    return last_ray_p(family, range.max_km);
}

// The first rays of a family: with shared legs (crossing families, which have no caustic)
// the rays of one grid from 0 to grid_p_max that lie in its range, so that the families
// meet at the same rays; otherwise rays evenly over its own range.
std::vector<double> first_rays(const ray_family& family, double p_hi, bool shared,
                               double grid_p_max) {
    std::vector<double> rays{family.p_min};
    for (int j = 1; j < initial_intervals; ++j) {
        const double p = shared ? grid_p_max * j / initial_intervals
                                : family.p_min + (p_hi - family.p_min) * j / initial_intervals;
        if (p > family.p_min && p < p_hi) rays.push_back(p);
    }
    if (p_hi > family.p_min) rays.push_back(p_hi);
    return rays;
}

std::vector<branch_point> sample_family(const ray_family& family, offset_range range,
                                        shared_legs* legs, double grid_p_max) {
    if (family.single_p) return sample_single_p(family, range);
    const double p_hi = sampled_p_max(family, range);
    sampler s{family, range, legs, {}};
    const std::vector<double> rays = first_rays(family, p_hi, legs != nullptr, grid_p_max);
    sample previous = s.at(rays.front());
    s.points.push_back(previous.point);
    for (std::size_t j = 1; j < rays.size(); ++j) {
        const sample next = s.at(rays[j]);
        s.refine(previous, next, 0);
        s.points.push_back(next.point);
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

std::vector<branch_run> runs_of(const std::vector<branch_point>& points) {
    std::vector<std::size_t> starts{0};
    int direction = 0;
    for (std::size_t k = 1; k < points.size(); ++k) {
        const double dx = points[k].x_km - points[k - 1].x_km;
        const int d = dx > 0.0 ? 1 : (dx < 0.0 ? -1 : 0);
        if (d == 0) continue;
        if (direction != 0 && d != direction) starts.push_back(k - 1);
        direction = d;
    }
    std::vector<branch_run> runs;
    if (points.size() < 2) return runs;
    for (std::size_t r = 0; r < starts.size(); ++r) {
        branch_run run;
        run.first = starts[r];
        run.last = r + 1 < starts.size() ? starts[r + 1] : points.size() - 1;
        run.rising = points[run.last].x_km >= points[run.first].x_km;
        run.lo_km = std::min(points[run.first].x_km, points[run.last].x_km);
        run.hi_km = std::max(points[run.first].x_km, points[run.last].x_km);
        runs.push_back(run);
    }
    return runs;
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
    for (const branch_run& run : b.runs) {
        if (x < run.lo_km || x > run.hi_km) continue;
        const bool rising = run.rising;
        // The first point of the run at or past x in the run's direction.
        std::size_t a = run.first;
        std::size_t c = run.last;
        while (c - a > 1) {
            const std::size_t m = (a + c) / 2;
            const bool before = rising ? pts[m].x_km < x : pts[m].x_km > x;
            (before ? a : c) = m;
        }
        visit(pts[a], pts[c]);
    }
}

}  // namespace

arrival arrival_between(const branch_point& a, const branch_point& c, double x_km) {
    if (a.x_km == c.x_km) return {a.t_s, a.p_s_per_km};
    const double f = (x_km - a.x_km) / (c.x_km - a.x_km);
    return {hermite(a, c, x_km), a.p_s_per_km + f * (c.p_s_per_km - a.p_s_per_km)};
}

namespace {

template <class Better>
std::optional<arrival> best_arrival(const branch& b, double x_km, Better better) {
    std::optional<arrival> best;
    for_each_interval_at(b, x_km, [&](const branch_point& a, const branch_point& c) {
        const arrival candidate = arrival_between(a, c, x_km);
        if (!best || better(candidate, *best)) best = candidate;
    });
    return best;
}

}  // namespace

std::vector<branch> complete_branches(const analysis_model& model, offset_range range) {
    if (!(range.min_km >= 0.0 && range.min_km <= range.max_km &&
          range.max_km <= max_analysis_offset_km)) {
        throw raykite_error("offsets " + std::to_string(range.min_km) + " to " +
                            std::to_string(range.max_km) + " km: the analysis takes 0 to " +
                            std::to_string(max_analysis_offset_km) + " km");
    }
    const std::vector<ray_family> families = ray_families(model);
    // The crossing families share the legs of the longest one's pieces; sampled from the
    // longest down, each ray is traced in full by the deepest family that needs it.
    std::vector<std::size_t> order(families.size());
    std::vector<ray_piece> chain;
    for (std::size_t k = 0; k < families.size(); ++k) {
        order[k] = k;
        const ray_family& f = families[k];
        if (!f.turns && !f.single_p && f.pieces.size() > chain.size()) chain = f.pieces;
    }
    shared_legs legs(std::move(chain));
    std::vector<char> served(families.size());
    double grid_p_max = 0.0;
    for (std::size_t k = 0; k < families.size(); ++k) {
        served[k] = legs.serves(families[k]);
        if (served[k]) grid_p_max = std::max(grid_p_max, sampled_p_max(families[k], range));
    }
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return families[a].pieces.size() > families[b].pieces.size();
    });
    std::vector<branch> sampled(families.size());
    for (std::size_t k : order) {
        sampled[k].id = families[k].id;
        sampled[k].points =
            sample_family(families[k], range, served[k] ? &legs : nullptr, grid_p_max);
    }
    std::vector<branch> branches;
    for (branch& b : sampled) {
        if (b.points.empty()) continue;
        b.runs = runs_of(b.points);
        branches.push_back(std::move(b));
    }
    return branches;
}

std::vector<arrival> arrivals_at(const branch& b, double x_km) {
    std::vector<arrival> arrivals;
    for_each_interval_at(b, x_km, [&](const branch_point& a, const branch_point& c) {
        add_arrival(arrivals, arrival_between(a, c, x_km));
    });
    return arrivals;
}

std::optional<arrival> nearest_arrival(const branch& b, double x_km, double t_s) {
    return best_arrival(b, x_km, [t_s](const arrival& candidate, const arrival& best) {
        return std::fabs(candidate.t_s - t_s) < std::fabs(best.t_s - t_s);
    });
}

std::optional<arrival> earliest_arrival(const branch& b, double x_km) {
    return best_arrival(b, x_km, [](const arrival& candidate, const arrival& best) {
        return candidate.t_s < best.t_s;
    });
}

std::optional<first_arrival> first_arrival_at(std::span<const branch> branches, double x_km) {
    std::optional<first_arrival> first;
    for (std::size_t k = 0; k < branches.size(); ++k) {
        const std::optional<arrival> a = earliest_arrival(branches[k], x_km);
        if (a && (!first || a->t_s < first->at.t_s)) first = first_arrival{k, *a};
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
