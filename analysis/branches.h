// Complete travel-time branches of a model: every branch the source and receiver have,
// sampled adaptively in the ray parameter so that inside the offsets asked for consecutive
// points are at most max_offset_step_km apart and the straight line between them is within
// max_chord_error_s of the exact curve.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "analysis/analysis_model.h"
#include "analysis/branch_id.h"

namespace raykite {

constexpr double max_offset_step_km = 0.25;
constexpr double max_chord_error_s = 0.0005;  // half the 1 ms promised, for safety

struct branch_point {
    double p_s_per_km = 0.0;
    double x_km = 0.0;
    double t_s = 0.0;
};

// Points first..last of a branch, along which x never turns back.
struct branch_run {
    std::size_t first = 0;
    std::size_t last = 0;
    bool rising = true;  // x grows from first to last
    double lo_km = 0.0;
    double hi_km = 0.0;
};

struct branch {
    branch_id id;
    std::vector<branch_point> points;  // in order of the ray parameter
    std::vector<branch_run> runs;      // one, or several at a triplication; none for one point
};

struct offset_range {
    double min_km = 0.0;
    double max_km = 100.0;
};

// Offsets beyond this are no 1-D Earth (and would only fill memory with points).
constexpr double max_analysis_offset_km = 20000.0;

// The branches with at least one point in `range`, in the order of ray_families. Points
// outside the range are kept only next to it, so every offset of the range a branch
// reaches lies between two of its points. Throws raykite_error for a range that is not
// 0 <= min_km <= max_km <= max_analysis_offset_km.
std::vector<branch> complete_branches(const analysis_model& model, offset_range range);

struct arrival {
    double t_s = 0.0;
    double p_s_per_km = 0.0;  // the slope dt/dx there
};

// Every arrival of `b` at offset x (one per sheet of a triplication): the time interpolated
// with the exact slopes dt/dx = p of the neighbouring points, p linearly; empty when the
// branch does not reach x.
std::vector<arrival> arrivals_at(const branch& b, double x_km);

// The arrival at x (between a.x_km and c.x_km) on the interval from point a to point c.
arrival arrival_between(const branch_point& a, const branch_point& c, double x_km);

// Of the arrivals of `b` at x, the one nearest in time to t_s, and the earliest.
std::optional<arrival> nearest_arrival(const branch& b, double x_km, double t_s);
std::optional<arrival> earliest_arrival(const branch& b, double x_km);

struct first_arrival {
    std::size_t branch_index = 0;
    arrival at;
};

// The earliest arrival of all `branches` at x, and whose it is.
std::optional<first_arrival> first_arrival_at(std::span<const branch> branches, double x_km);

// Arrivals of `b` at x with the ray parameter solved to round-off (for checks against other
// computations; arrivals_at is what the misfit uses).
std::vector<double> exact_arrivals_at(const analysis_model& model, const branch& b, double x_km);

}  // namespace raykite
