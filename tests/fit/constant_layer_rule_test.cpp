// The sweep, the analysis and the fit share one rule for a constant layer. At the rule's
// boundary a rule in double precision and one in single precision disagree; the layer below
// has velocities that differ by 1.00000002e-5 km/s exactly, which single precision rounds
// to the threshold itself (velocities this small are the only ones where the two can
// disagree: near 1 km/s the difference of two floats is exact).
#include <gtest/gtest.h>

#include <vector>

#include "analysis/analysis_model.h"
#include "engine/prepare_sweep.h"
#include "fit/fit_parameters.h"
#include "fit/fit_request.h"

namespace raykite {
namespace {

layer_model boundary_model(float vt2, float vb2) {
    layer_model m;
    m.nl = 3;
    const float vt[] = {1.5f, vt2, 5.0f}, vb[] = {2.0f, vb2, 6.0f};
    for (int i = 1; i <= 3; ++i) {
        m.vt[i] = vt[i - 1];
        m.vb[i] = vb[i - 1];
        m.dz[i] = 1.0f;
    }
    return m;
}

TEST(ConstantLayerRule, TheSweepTheAnalysisAndTheFitAgreeAtItsBoundary) {
    const struct {
        float vt, vb;
        bool constant;
    } cases[] = {
        {1.30000008e-05f, 3.00000056e-06f, true},  // within the threshold in single precision
        {1.30000017e-05f, 3.00000056e-06f, false}, // one float further
        {2.0f, 2.0f, true},
        {2.0f, 2.0001f, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.vt << " " << c.vb);
        layer_model swept = boundary_model(c.vt, c.vb);
        snap_constant_layers(3, swept);
        EXPECT_EQ(swept.vb[2] == swept.vt[2], c.constant) << "the sweep";

        const analysis_model analysed = prepare_analysis_model(boundary_model(c.vt, c.vb), {});
        EXPECT_EQ(analysed.layer(2).vb_kmps == analysed.layer(2).vt_kmps, c.constant)
            << "the analysis";

        fit_request request;
        request.layers = {2};
        request.fit_dz = false;
        request.min_speed_kmps = 0.0;
        const std::vector<free_parameter> chosen =
            choose_parameters(boundary_model(c.vt, c.vb), {}, request).parameters;
        // A constant layer's velocities move as one parameter.
        EXPECT_EQ(chosen.size() == 1 && chosen[0].kind == fit_parameter_kind::v, c.constant)
            << "the fit";
    }
}

}  // namespace
}  // namespace raykite
