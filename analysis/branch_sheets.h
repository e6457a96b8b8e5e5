// A branch's arrivals at chosen offsets, each solved to round-off from the closed forms
// instead of read off sampled points: the misfit's way of timing picks. The rays of a family
// are cut once per model into sheets, stretches of the ray parameter along which x(p) is
// monotone (one for a crossing family; a turning family is cut at every caustic, found where
// dx/dp changes sign on the sampler's 64 first rays and then by bisection on dx/dp). An
// arrival at x is solved on each sheet that reaches x by Newton's method on x(p) = x, kept
// inside the sheet's bracket by bisection, starting from the ray the sheet last solved (its
// first step also takes x(p)'s curvature from the two rays solved last): picks taken in the
// order of their offsets need about one ray each.
#pragma once

#include <algorithm>
#include <limits>
#include <vector>

#include "analysis/analysis_model.h"
#include "analysis/branches.h"
#include "analysis/ray_family.h"

namespace raykite {

// How close a solved arrival is to the exact time: the Newton iteration stops once the time
// on the solved ray's tangent, t(p) + p (x - x(p)), is within this of t(x): |x - x(p)| times
// both the curve's (x - x(p)) / (2 |dx/dp|) and the last step in p.
constexpr double sheet_time_tolerance_s = 1e-10;

struct sheet_ray {
    double p_s_per_km = 0.0;
    double x_km = 0.0;
    double t_s = 0.0;
    double dx_dp = 0.0;
};

class branch_sheets {
  public:
    // The sheets of `family` over offsets up to max_km (an open end is cut where its rays
    // pass max_km, as complete_branches cuts it).
    branch_sheets(ray_family family, double max_km);

    branch_id id() const { return family_.id; }

    // Calls visit(arrival) once for each sheet that reaches x (x >= 0), in the order of the
    // ray parameter, unless worth(lo, hi) is false for the bounds lo <= t <= hi the sheet
    // gives its arrival before solving it. The solve starts from the ray the sheet solved
    // last, so calls in the order of growing x cost least; any order gives the same times to
    // the tolerance.
    template <class Worth, class Visit>
    void arrivals_at(double x_km, Worth worth, Visit visit) {
        if (family_.single_p) {
            if (x_km >= family_.x_start_km) {
                visit(arrival{family_.t_start_s + family_.p_min * (x_km - family_.x_start_km),
                              family_.p_min});
            }
            return;
        }
        for (sheet& s : sheets_) {
            if (x_km < s.lo_km || x_km > s.hi_km) continue;
            // Along a sheet dt/dx = p, and p stays between the sheet's ends: from the ray
            // solved last, t moves by between p_a and p_b times the offset's change.
            const double dx = x_km - s.last.x_km;
            const double a = s.a.p_s_per_km * dx;
            const double b = s.b.p_s_per_km * dx;
            if (worth(s.last.t_s + std::min(a, b), s.last.t_s + std::max(a, b))) visit(solve(s, x_km));
        }
    }

  private:
    struct sheet {
        sheet_ray a;  // the end at the smaller ray parameter
        sheet_ray b;
        double direction = 1.0;  // +1 when x grows with p
        double lo_km = 0.0;
        double hi_km = 0.0;
        sheet_ray last;  // the latest ray solved on it
        // The one solved before it (its slope and last's give x(p)'s curvature); none yet:
        // an infinite p, which makes the curvature 0/inf or NaN and unused.
        sheet_ray before{std::numeric_limits<double>::infinity(), 0.0, 0.0, 0.0};
        // The latest offset asked for and its arrival: picks at one distance (on both sides
        // of the shot) get the same time to the bit.
        double last_x_km = -1.0;
        arrival last_arrival;
    };

    sheet make_sheet(const sheet_ray& a, const sheet_ray& b) const;
    arrival solve(sheet& s, double x_km) const;

    ray_family family_;
    std::vector<sheet> sheets_;
};

}  // namespace raykite
