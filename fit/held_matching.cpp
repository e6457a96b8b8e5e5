/*
 * Computes how far each pick lies from the branch it was matched to, and how that changes with the
 * fit's parameters. held_picks freezes a matching into a list, and evaluate_held then takes that
 * list with any number of parameter vectors. Each evaluation builds its model anew from the fit's
 * start values and p, so nothing carries over from one call to the next. Residuals follow the
 * order of the picks, and Jacobian columns the order of the parameters.
 */
#include "fit/held_matching.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace raykite {
namespace {

// d t / d parameter from the derivatives with respect to the layer values.
double parameter_slope(const std::vector<double>& dt_dm, const free_parameter& p) {
    // For each layer the derivatives are taken as 0 for vt, 1 for vb and 2 for dz.
    auto at = [&](int which) {
        return dt_dm[static_cast<std::size_t>(derivative_index(p.layer, which))];
    };
    switch (p.kind) {
        case fit_parameter_kind::vt:
            return at(0);
        case fit_parameter_kind::vb:
            return at(1);
        case fit_parameter_kind::v:
            // One velocity moves both ends of the layer, so by the chain rule the slopes add: -0.3
            // and -0.2 give -0.5.
            return at(0) + at(1);
        case fit_parameter_kind::dz:
            return at(2);
    }
    return 0.0;
}

held_evaluation residuals_at(const fit_parameters& parameters, std::span<const held_pick> picks,
                             std::span<const double> p, bool derivatives) {
    const analysis_model model = prepare_analysis_model(
        with_parameters(parameters.start, parameters.parameters, p), parameters.geometry);
    const int n = static_cast<int>(picks.size());
    const int m = static_cast<int>(parameters.parameters.size());
    held_evaluation out;
    out.residuals.resize(n);
    if (derivatives) out.jacobian = Eigen::MatrixXd::Zero(n, m);
    for (int j = 0; j < n; ++j) {
        const held_pick& h = picks[static_cast<std::size_t>(j)];
        const std::optional<timed_pick> t =
            time_with_derivatives(model, h.branch, h.pick.x_km, h.p_hint);
        if (!t) {
            // The pick's Jacobian row stays at the zeros set above: the charge is constant and
            // gives the solver no direction.
            out.residuals[j] = lost_branch_residual;
            ++out.lost;
            continue;
        }
        // Only counted: a pick timed beyond its branch still gets its residual and derivatives
        // below.
        if (!t->covered) ++out.off_branch;
        const double sigma = h.pick.uncertainty_s;
        // An observed 2.10 s against a computed 2.05 s with an uncertainty of 0.02 s gives 2.5.
        // The uncertainty must not be zero.
        out.residuals[j] = (h.pick.t_s - t->t_s) / sigma;
        if (!derivatives) continue;
        for (int k = 0; k < m; ++k) {
            // Negative because the computed time is subtracted in the residual: a parameter that
            // lengthens the time lowers the residual.
            out.jacobian(j, k) =
                -parameter_slope(t->dt_dm, parameters.parameters[static_cast<std::size_t>(k)]) /
                sigma;
        }
    }
    return out;
}

}  // namespace

std::vector<held_pick> held_picks(const misfit_result& matching) {
    std::vector<held_pick> held;
    for (const pick_residual& r : matching.residuals) {
        // Picks without a branch are left out, so an index into the result is not an index into
        // the matching's residuals.
        if (r.branch) held.push_back({r.pick, *r.branch, r.p_s_per_km});
    }
    return held;
}

held_evaluation evaluate_held(const fit_parameters& parameters, std::span<const held_pick> picks,
                              std::span<const double> p, bool derivatives,
                              bool finite_differences) {
    // finite_differences has no effect unless derivatives are asked for. Differencing costs one
    // evaluation at p and up to two more per parameter.
    if (!derivatives || !finite_differences) return residuals_at(parameters, picks, p, derivatives);
    held_evaluation out = residuals_at(parameters, picks, p, false);
    const int m = static_cast<int>(p.size());
    out.jacobian.resize(out.residuals.size(), m);
    std::vector<double> q(p.begin(), p.end());
    for (int k = 0; k < m; ++k) {
        const free_parameter& par = parameters.parameters[static_cast<std::size_t>(k)];
        // Double precision throughout: a step of 1e-6 of the value's scale is far above the
        // rounding of the times and keeps the truncation error small.
        const double h = 1e-6 * std::max(std::fabs(p[k]), par.scale);
        // One-sided next to a bound, so that no step leaves the models the analysis takes.
        const double up_step = p[k] + h <= par.upper ? h : 0.0;
        // At an upper bound of 6.4 the upward step is 0, and the slope becomes (r(6.4) - r(6.4 -
        // h)) / h.
        const double down_step = p[k] - h >= par.lower ? h : 0.0;
        // No room on either side, as for a held value with equal bounds. The zero column avoids
        // dividing by zero and shows the solver no effect.
        if (up_step + down_step == 0.0) {
            out.jacobian.col(k).setZero();
            continue;
        }
        q[k] = p[k] + up_step;
        const Eigen::VectorXd up = residuals_at(parameters, picks, q, false).residuals;
        q[k] = p[k] - down_step;
        const Eigen::VectorXd down = residuals_at(parameters, picks, q, false).residuals;
        // Put back before the next column, so that each difference moves one parameter only.
        q[k] = p[k];
        out.jacobian.col(k) = (up - down) / (up_step + down_step);
    }
    return out;
}

}  // namespace raykite
