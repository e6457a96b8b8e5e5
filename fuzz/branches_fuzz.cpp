// The travel-time analysis (complete_branches over 0..100 km) on a small model made from the
// bytes: 1..6 layers of 0.1..20 km/s and 0..50 km, with constant layers, layers of no
// thickness, interfaces without a jump and a source and receiver anywhere in the model.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <set>
#include <span>
#include <vector>

#include "analysis/analysis_model.h"
#include "analysis/branches.h"
#include "core/raykite_error.h"
#include "fuzz/fuzz_support.h"

namespace {

using raykite::fuzz::check;

constexpr raykite::offset_range range{0.0, 100.0};
constexpr int most_layers = 6;

// The input read from the front, two bytes at a time; zeros once it is used up.
class byte_reader {
  public:
    explicit byte_reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::uint8_t byte() { return at_ < bytes_.size() ? bytes_[at_++] : 0; }
    // A value from `low` to `high` in 65536 steps.
    float value(double low, double high) {
        const unsigned word = static_cast<unsigned>(byte()) << 8 | byte();
        return static_cast<float>(low + (high - low) * word / 65535.0);
    }

  private:
    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
};

raykite::layer_model model_of(byte_reader& in) {
    raykite::layer_model model;
    model.nl = 1 + in.byte() % most_layers;
    for (int i = 1; i <= model.nl; ++i) {
        const std::uint8_t shape = in.byte();
        model.vt[i] = (shape & 1) != 0 && i > 1 ? model.vb[i - 1] : in.value(0.1, 20.0);
        model.vb[i] = (shape & 2) != 0 ? model.vt[i] : in.value(0.1, 20.0);
        model.dz[i] = (shape & 4) != 0 ? 0.0f : in.value(0.0, 50.0);
    }
    model.vt[model.nl + 1] = -1.0f;
    return model;
}

bool touches_range(const raykite::branch_point& a, const raykite::branch_point& b) {
    return std::max(a.x_km, b.x_km) >= range.min_km && std::min(a.x_km, b.x_km) <= range.max_km;
}

bool inside_range(const raykite::branch_point& a) {
    return a.x_km >= range.min_km && a.x_km <= range.max_km;
}

void check_branch(const raykite::branch& b) {
    check(raykite::branch_of_name(raykite::branch_name(b.id)) == b.id,
          "a branch's name gives back its identity");
    const std::vector<raykite::branch_point>& points = b.points;
    check(!points.empty(), "every branch given has a point");
    for (const raykite::branch_point& point : points) {
        check(std::isfinite(point.x_km) && std::isfinite(point.t_s) &&
                  std::isfinite(point.p_s_per_km),
              "every point of a branch is finite");
        check(point.t_s >= 0.0 && point.p_s_per_km >= 0.0,
              "every point's time and ray parameter are 0 or more");
    }
    // Points outside the range only next to it: the first and last intervals reach into it.
    if (points.size() == 1) {
        check(inside_range(points[0]), "a branch of one point has it inside the range");
    } else {
        check(touches_range(points[0], points[1]) &&
                  touches_range(points[points.size() - 2], points.back()),
              "a branch begins and ends with an interval reaching into the range");
    }
    for (std::size_t k = 0; k + 1 < points.size(); ++k) {
        check(points[k].p_s_per_km <= points[k + 1].p_s_per_km,
              "a branch's points are in order of the ray parameter");
        // Where x grows faster than the ray parameter can resolve (a ray all but horizontal),
        // neighbouring rays may lie further apart: no ray lies between them to sample.
        const double dp = points[k + 1].p_s_per_km - points[k].p_s_per_km;
        const bool resolvable = dp > 1e-15 * std::max(1.0, points[k].p_s_per_km);
        if (resolvable && inside_range(points[k]) && inside_range(points[k + 1])) {
            check(std::fabs(points[k + 1].x_km - points[k].x_km) <=
                      raykite::max_offset_step_km + 1e-9,
                  "inside the range consecutive points are at most the offset step apart");
        }
    }
    // The runs along which x never turns back cover the points in order, each following on
    // where the last ended, and their offset bounds are those of their points.
    if (points.size() == 1) {
        check(b.runs.empty(), "a branch of one point has no run");
        return;
    }
    check(!b.runs.empty() && b.runs.front().first == 0 && b.runs.back().last == points.size() - 1,
          "the runs cover the branch from its first point to its last");
    for (std::size_t r = 0; r < b.runs.size(); ++r) {
        const raykite::branch_run& run = b.runs[r];
        check(run.first < run.last && run.last < points.size(), "a run has at least two points");
        if (r > 0) check(run.first == b.runs[r - 1].last, "a run starts where the last ended");
        for (std::size_t k = run.first; k < run.last; ++k) {
            const double step = points[k + 1].x_km - points[k].x_km;
            check(run.rising ? step >= 0.0 : step <= 0.0, "x never turns back inside a run");
            check(points[k].x_km >= run.lo_km && points[k].x_km <= run.hi_km,
                  "a run's offsets lie within its bounds");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    byte_reader in(std::span(data, size));
    const raykite::layer_model model = model_of(in);
    double base_km = 0.0;
    for (int i = 1; i <= model.nl; ++i) base_km += model.dz[i];
    const std::uint8_t depths = in.byte();
    raykite::shot_geometry geometry;
    geometry.source_depth_km = (depths & 1) != 0 ? in.value(0.0, 1.0) * base_km : 0.0;
    geometry.receiver_depth_km = (depths & 2) != 0 ? in.value(0.0, 1.0) * base_km : 0.0;
    geometry.source_depth_km = std::min(geometry.source_depth_km, base_km);
    geometry.receiver_depth_km = std::min(geometry.receiver_depth_km, base_km);

    raykite::analysis_model prepared;
    try {
        prepared = raykite::prepare_analysis_model(model, geometry);
    } catch (const raykite::raykite_error&) {
        check(false, "a model of velocities above 0 with the shot inside it is analysed");
    }
    const std::vector<raykite::branch> branches = raykite::complete_branches(prepared, range);
    std::set<raykite::branch_id> seen;
    for (const raykite::branch& b : branches) {
        check(seen.insert(b.id).second, "every branch appears once");
        check_branch(b);
    }
    for (const double x_km : {0.0, 0.5, 10.0, 99.75}) {
        const auto first = raykite::first_arrival_at(branches, x_km);
        if (first) {
            check(first->branch_index < branches.size() && std::isfinite(first->at.t_s) &&
                      first->at.t_s >= 0.0,
                  "a first arrival is a finite time of 0 or more on a branch given");
        }
    }
    return 0;
}
