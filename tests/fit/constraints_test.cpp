// Bounds, held values and orders of velocity that a user sets on a fit, read from the texts
// the tools take.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "bench/reference_models.h"
#include "core/raykite_error.h"
#include "fit/fit_layers.h"
#include "fit/fit_parameters.h"

namespace raykite {
namespace {

// Fits synthetic first arrivals of a known five-layer model and checks that the limits a user puts
// on a fit are read, obeyed or refused. Constraint texts go through add_fit_constraint into a
// fit_request, fit_layers runs from a start near or at the truth, and the report is searched for
// the parameter in question. This one value, in seconds, is both the uncertainty given to the
// picks and the spread of their noise, so the weights match the scatter.
constexpr double sigma_s = 0.01;

misfit_options first_arrivals() {
    misfit_options options;
    options.first_arrivals = true;
    return options;
}

// First arrivals of `model` every 0.25 km to 30 km with seeded noise.
std::vector<table_pick> picks_of(const layer_model& model, unsigned seed) {
    // The picks first get a time of 0 as a placeholder: misfit_of_model needs their offsets to
    // compute the times that replace it below.
    std::vector<table_pick> picks;
    for (int k = 1; k <= 120; ++k) picks.push_back({0.25 * k, 0.0, sigma_s, 1});
    const misfit_result exact = misfit_of_model(model, {}, picks, first_arrivals());
    // A fixed seed repeats the same noise on every run with one standard library; the sequence
    // normal_distribution draws may differ between libraries.
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0.0, sigma_s);
    // Relies on the residuals standing in the order of the picks, one for each.
    for (std::size_t k = 0; k < picks.size(); ++k)
        picks[k].t_s = exact.residuals[k].computed_s + noise(random);
    return picks;
}

// Each row is vt and vb in km/s, then dz in km. Velocity never falls with depth here, and the
// tests depend on the numbers: 3.6 is where layer 3's vt stops, 2.8 appears in a refusal as 2800
// m/s, and 10.0 is the last layer's default lower bound.
layer_model truth() {
    return reference_models::model_of(
        {{1.8f, 2.4f, 0.6f}, {2.8f, 3.6f, 1.2f}, {4.0f, 4.8f, 2.0f}, {5.2f, 6.0f, 4.0f},
         {6.5f, 6.5f, 10.0f}});
}

// The reference points into the report, so it must not outlive it. A parameter missing from the
// report throws, which fails the test instead of comparing some other value.
const fit_parameter_change& change_of(const fit_report& r, int layer, fit_parameter_kind kind) {
    for (const fit_parameter_change& p : r.parameters)
        if (p.layer == layer && p.kind == kind) return p;
    throw std::runtime_error("no such parameter in the report");
}

// Texts give metres and m/s while the request holds km and km/s, so 5800 becomes 5.8 and 1500
// becomes 1.5. One request takes all the texts, which shows that they add up and do not reset each
// other.
TEST(FitConstraints, TextsOfTheToolsSetTheRequest) {
    fit_request r;
    add_fit_constraint("bound=3.vt:5800:6400", r);
    add_fit_constraint("bound=2.dz::1500", r);
    add_fit_constraint("fixed=4.dz", r);
    add_fit_constraint("constant=5", r);
    add_fit_constraint("no-decrease=2", r);
    add_fit_constraint("loss=huber:2", r);
    add_fit_constraint("restarts=0", r);
    add_fit_constraint("map=5.dz,4.vb:11", r);
    ASSERT_EQ(r.limits.size(), 2u);
    EXPECT_EQ(r.limits[0].key, (parameter_key{3, fit_parameter_kind::vt}));
    EXPECT_DOUBLE_EQ(r.limits[0].lower, 5.8);
    EXPECT_DOUBLE_EQ(r.limits[0].upper, 6.4);
    // A side left empty in the text is stored as infinity, meaning no limit of the user's on that
    // side.
    EXPECT_TRUE(std::isinf(r.limits[1].lower) && r.limits[1].lower < 0);
    EXPECT_DOUBLE_EQ(r.limits[1].upper, 1.5);
    EXPECT_EQ(r.fixed, (std::vector<parameter_key>{{4, fit_parameter_kind::dz}}));
    EXPECT_EQ(r.constant_layers, std::vector<int>{5});
    EXPECT_EQ(r.no_decrease_below, std::vector<int>{2});
    EXPECT_EQ(r.loss, fit_loss::huber);
    EXPECT_DOUBLE_EQ(r.loss_scale, 2.0);
    EXPECT_EQ(r.restarts, 0);
    ASSERT_TRUE(r.map_pair);
    EXPECT_EQ(r.map_pair->second, (parameter_key{4, fit_parameter_kind::vb}));
    EXPECT_EQ(r.map_points, 11);
    add_fit_constraint("no-decrease=all", r);
    add_fit_constraint("inversions", r);
    EXPECT_TRUE(r.no_decrease_anywhere && r.allow_inversions);
    set_fit_layers("all", r);
    EXPECT_TRUE(r.all_layers);
    // Among the refused texts are bounds in reverse order, a parameter that does not exist, a loss
    // scale of 0, a map of one parameter or of only 2 points, and a value given to a word that
    // takes none.
    for (const char* bad : {"bound=3.vt:6400:5800", "bound=3.vt:x:", "bound=3.vs:1:2", "bound=3.vt",
                            "fixed=3", "constant=x", "no-decrease=", "loss=l1", "loss=huber:0",
                            "restarts=-1", "map=5.dz", "map=5.dz,5.vb:2", "inversions=1", "vt"}) {
        EXPECT_THROW(add_fit_constraint(bad, r), raykite_error) << bad;
    }
}

TEST(FitConstraints, BoundsHeldValuesAndOrdersHold) {
    const layer_model model = truth();
    const std::vector<table_pick> picks = picks_of(model, 5);
    layer_model start = model;
    // The start has to lie inside the bound set below, or the fit would refuse it: 2.6 is between
    // 2.5 and 2.7.
    start.vt[2] = 2.6f;
    start.vb[2] = 3.8f;
    start.dz[2] = 1.4f;
    fit_request request;
    request.layers = {2};
    // The true 2.8 km/s lies above the bound: vt ends on it, exactly, and says so.
    add_fit_constraint("bound=2.vt:2500:2700", request);
    add_fit_constraint("fixed=2.dz", request);
    const fit_report r = fit_layers(start, {}, picks, first_arrivals(), request);
    EXPECT_FLOAT_EQ(r.model.vt[2], 2.7f);
    EXPECT_TRUE(change_of(r, 2, fit_parameter_kind::vt).at_bound);
    // vb is reported at its bound exactly when it ends on layer 3's vt (no inversion there).
    EXPECT_LE(r.model.vb[2], r.model.vt[3]);
    EXPECT_EQ(change_of(r, 2, fit_parameter_kind::vb).at_bound,
              std::fabs(r.model.vb[2] - r.model.vt[3]) < 1e-6)
        << r.model.vb[2];
    // Compared exactly: a held thickness must come back as the same float, although the true value
    // is 1.2 and the picks pull towards it.
    EXPECT_EQ(r.model.dz[2], 1.4f);
    EXPECT_TRUE(change_of(r, 2, fit_parameter_kind::dz).held);
    EXPECT_LT(r.chi2_after, r.chi2_before);
    EXPECT_DOUBLE_EQ(change_of(r, 2, fit_parameter_kind::vt).upper, 2.7);
}

TEST(FitConstraints, NoInversionUnlessTheStartHasOneOrTheUserAllowsIt) {
    // Picks of a model whose layer 3 starts slower (3.2 km/s) than layer 2 ends: fitted from
    // a start without that inversion, layer 3's vt stops at layer 2's vb by default.
    layer_model inverted = truth();
    inverted.vt[3] = 3.2f;
    const std::vector<table_pick> picks = picks_of(inverted, 6);
    layer_model start = truth();
    start.vt[3] = 3.9f;
    fit_request request;
    request.layers = {3};
    set_fit_params("vt", request);
    const fit_report kept = fit_layers(start, {}, picks, first_arrivals(), request);
    EXPECT_GE(kept.model.vt[3], kept.model.vb[2]);
    EXPECT_TRUE(change_of(kept, 3, fit_parameter_kind::vt).at_bound);
    EXPECT_NEAR(kept.model.vt[3], 3.6f, 1e-5);

    // The same request is used again, so this word is the only difference between the two fits.
    // With the order lifted, vt can pass below 3.6 towards the 3.2 the picks were made with, and
    // the misfit drops further.
    add_fit_constraint("inversions", request);
    const fit_report free = fit_layers(start, {}, picks, first_arrivals(), request);
    EXPECT_LT(free.model.vt[3], 3.6f);
    EXPECT_FALSE(change_of(free, 3, fit_parameter_kind::vt).at_bound);
    EXPECT_LT(free.chi2_after, kept.chi2_after);
}

// Nothing lies below the last layer: thinner, it would only cut its turning rays short of
// picks. By default its thickness may grow but not shrink; a bound a user sets replaces that.
TEST(FitConstraints, TheLastLayerThinsOnlyWithinABoundTheUserSets) {
    const layer_model model = truth();
    const std::vector<table_pick> picks = picks_of(model, 8);
    // Runs a whole fit but returns only the lower bound reported for one thickness. Starting at
    // the true model is enough, since the end values are not looked at.
    auto lower_of = [&](const std::vector<std::string>& texts, int layer) {
        fit_request request;
        request.layers = {4, 5};
        set_fit_params("dz", request);
        for (const std::string& t : texts) add_fit_constraint(t, request);
        return change_of(fit_layers(model, {}, picks, first_arrivals(), request), layer,
                         fit_parameter_kind::dz)
            .lower;
    };
    // The default lower bound of the last layer is its starting thickness, 10 km; layer 4, with a
    // layer beneath it, may thin to 0.
    EXPECT_DOUBLE_EQ(lower_of({}, 5), 10.0);
    EXPECT_DOUBLE_EQ(lower_of({}, 4), 0.0);
    EXPECT_DOUBLE_EQ(lower_of({"bound=5.dz:1000:"}, 5), 1.0);
    // Setting only an upper bound still replaces the default whole: the lower one falls from 10 to
    // 0, not to minus infinity.
    EXPECT_DOUBLE_EQ(lower_of({"bound=5.dz::20000"}, 5), 0.0);
    EXPECT_DOUBLE_EQ(lower_of({"bound=4.dz:1000:"}, 4), 1.0);
}

TEST(FitConstraints, AStartOutsideItsBoundsOrConstraintsIsRefused) {
    const layer_model model = truth();
    const std::vector<table_pick> picks = picks_of(model, 7);
    // Returns the refusal's message, or a fixed text when the fit runs, so that a missing refusal
    // shows up as a plain mismatch of strings. Only layers 2 and 3 move, which is why texts naming
    // layers 4 and 5 are refused.
    auto refusal = [&](const std::vector<std::string>& texts, layer_model start) {
        fit_request request;
        request.layers = {2, 3};
        for (const std::string& t : texts) add_fit_constraint(t, request);
        try {
            fit_layers(start, {}, picks, first_arrivals(), request);
        } catch (const raykite_error& e) {
            return std::string(e.what());
        }
        return std::string("no refusal");
    };
    // The text gives no upper side, so the message shows the fit's own limit of 12000 m/s there.
    EXPECT_EQ(refusal({"bound=2.vt:3000:"}, model),
              "fit: layer 2 vt starts at 2800 m/s, outside its bounds 3000 m/s to 12000 m/s");
    EXPECT_EQ(refusal({"bound=5.dz:1:"}, model),
              "fit: a bound names layer 5 dz, which the fit does not move");
    layer_model slow = model;
    // Puts layer 3's top at 3.0, under layer 2's bottom at 3.6. The number in no-decrease=2 names
    // the upper layer of the pair.
    slow.vt[3] = 3.0f;
    EXPECT_EQ(refusal({"no-decrease=2"}, slow),
              "fit: the starting model breaks the constraint vt of layer 3 >= vb of layer 2");
    EXPECT_EQ(refusal({"constant=4"}, model), "fit: constant=4 names a layer the fit does not move");
}

}  // namespace
}  // namespace raykite
