// The analysis against the program's single-precision sweep: at every point the sweep emits,
// the analysis branch of the same wave has the same time at that offset, within the
// rounding of the sweep's float arithmetic.
//
// The tolerance: each float leg of gradient_leg carries a few roundings of relative size
// 2^-24 in x and t, and the sweep adds up to nl legs in float. The analysis time at the
// sweep's offset is t_a(p) + p (x_s - x_a(p)) (dt/dx = p; the next term is of the order of
// the squared offset error and negligible), so an error of the sweep that amounts to a
// shifted ray parameter cancels, and what is left is bounded by a few units of
// 2^-24 (t + p x) per leg. We allow 4 units per layer of the model and 16 more (the largest
// seen, printed by the test, is 2.4 per layer on the 24-layer model and 1 per layer on SIL).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <vector>

#include "analysis/analysis_model.h"
#include "analysis/branches.h"
#include "analysis/ray_family.h"
#include "bench/reference_models.h"
#include "engine/prepare_sweep.h"
#include "engine/sweep_rays.h"

namespace raykite {
namespace {

void expect_sweep_agrees(layer_model model, const char* label) {
    const analysis_model prepared = prepare_analysis_model(model, {});
    std::vector<int> ila(max_ray_points);
    std::vector<float> p(max_ray_points), x(max_ray_points), t(max_ray_points);
    layer_flags irefl{};
    int npts = 0;
    sweep_for_refresh(model, model.nl, 0.0f, 0.0f, irefl, npts, ila, p, x, t);
    ASSERT_GT(npts, 1000);

    double x_max = 0.0;
    for (int k = 0; k < npts; ++k) x_max = std::max(x_max, static_cast<double>(x[k]));
    std::vector<branch_id> present;
    for (const branch& b : complete_branches(prepared, {0.0, x_max})) present.push_back(b.id);

    std::vector<std::optional<ray_family>> turning(model.nl + 1), reflected(model.nl + 1);
    for (int i = 1; i <= model.nl; ++i) {
        turning[i] = ray_family_of(prepared, {branch_kind::turning, i});
        reflected[i] = ray_family_of(prepared, {branch_kind::reflected, i});
    }
    const double unit = std::ldexp(1.0, -24);
    double worst_ratio = 0.0;
    int failures = 0;
    for (int k = 0; k < npts && failures < 10; ++k) {
        const int i = std::abs(ila[k]);
        // As gradient_leg decides it: the ray turns in layer i when p >= 1/vb(i).
        const bool turned = model.vt[i] != model.vb[i] && p[k] >= 1.0f / model.vb[i];
        const std::optional<ray_family>& family = turned ? turning[i] : reflected[i];
        if (!family) {
            ADD_FAILURE() << label << ": no analysis branch for sweep point " << k << " layer "
                          << ila[k];
            ++failures;
            continue;
        }
        const double pk = p[k];
        const ray_point a = trace(*family, pk);
        const double at_offset = a.t_s + pk * (x[k] - a.x_km);
        const double scale = unit * (t[k] + pk * x[k]);
        const double ratio = std::fabs(t[k] - at_offset) / scale;
        worst_ratio = std::max(worst_ratio, ratio);
        if (ratio > 4.0 * model.nl + 16.0) {
            ADD_FAILURE() << label << ": point " << k << " layer " << ila[k] << " p " << p[k]
                          << " x " << x[k] << " t " << t[k] << " analysis " << at_offset;
            ++failures;
        }
        if (k == 0 || ila[k] != ila[k - 1]) {
            EXPECT_NE(std::find(present.begin(), present.end(), family->id), present.end())
                << label << " " << branch_name(family->id);
        }
    }
    std::printf("%s: %d sweep points, largest |t_sweep - t_analysis| = %.2f x 2^-24 (t + p x)\n",
                label, npts, worst_ratio);
}

TEST(SweepAgreement, SouthIcelandLowlandCrust) {
    expect_sweep_agrees(reference_models::sil_crust(), "SIL");
}

TEST(SweepAgreement, TwentyFourLayerReflectorStack) {
    expect_sweep_agrees(reference_models::reflector_stack(), "24 layers");
}

}  // namespace
}  // namespace raykite
