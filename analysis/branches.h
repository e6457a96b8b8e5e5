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
constexpr double max_chord_error_s = 0.0005;

struct branch_point {
    double p_s_per_km = 0.0;
    double x_km = 0.0;
    double t_s = 0.0;
};

struct branch {
    branch_id id;
    std::vector<branch_point> points;  // in order of the ray parameter
    // Starts of the runs of points along which x never turns back (a triplication has
    // several); the last run ends at the last point.
    std::vector<std::size_t> run_starts;
};

struct offset_range {
    double min_km = 0.0;
    double max_km = 100.0;
};

// The branches with at least one point in `range`, in the order of ray_families. Points
// outside the range are kept only next to it, so every offset of the range a branch
// reaches lies between two of its points.
std::vector<branch> complete_branches(const analysis_model& model, offset_range range);

struct arrival {
    double t_s = 0.0;
    double p_s_per_km = 0.0;  // the slope dt/dx there
};

// Every arrival of `b` at offset x (one per sheet of a triplication): the time interpolated
// with the exact slopes dt/dx = p of the neighbouring points, p linearly; empty when the
// branch does not reach x.
std::vector<arrival> arrivals_at(const branch& b, double x_km);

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
