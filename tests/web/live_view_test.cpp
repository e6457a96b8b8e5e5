// The page's live view: a replaced state file reaches an open event stream at once, with
// the curves of the new model and the picks' residuals; the trace picture shows each
// trace's samples at the pixel's reduced time, with the chosen gain.
#include <httplib.h>
#include <png.h>

#include <chrono>
#include <fstream>
#include <future>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "analysis/misfit.h"
#include "interchange/model_text.h"
#include "panel/trace_panel_format.h"
#include "tests/web/support/web_fixture.h"

namespace raykite::testing {
namespace {

using nlohmann::json;

class live_view_test : public web_fixture {
  protected:
    httplib::Headers token_headers() const { return {{"X-Raykite-Token", token()}}; }
};

// The views of the next `count` events of the stream.
std::vector<json> next_events(httplib::Client& client, const std::string& token, int count) {
    std::vector<json> views;
    std::string buffer;
    client.Get("/api/events?token=" + token, [&](const char* data, std::size_t size) {
        buffer.append(data, size);
        for (auto end = buffer.find("\n\n"); end != std::string::npos; end = buffer.find("\n\n")) {
            const std::string message = buffer.substr(0, end);
            buffer.erase(0, end + 2);
            const auto data_at = message.find("data: ");
            if (message.starts_with("event: view") && data_at != std::string::npos) {
                views.push_back(json::parse(message.substr(data_at + 6)));
            }
        }
        return static_cast<int>(views.size()) < count;
    });
    return views;
}

TEST_F(live_view_test, ReplacedStateIsPushedWithTheNewCurves) {
    live_state first = example_state(1);
    write_state(first);
    httplib::Client client("127.0.0.1", server->port());
    client.set_read_timeout(10, 0);
    auto events = std::async(std::launch::async, [&] { return next_events(client, token(), 2); });
    // The second state once the first has surely been sent.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    live_state second = example_state(2);
    second.model.vt[2] = 2.6f;
    write_state(second);
    ASSERT_EQ(events.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    const std::vector<json> views = events.get();
    ASSERT_EQ(views.size(), 2u);
    EXPECT_EQ(views[0]["state"]["sequence"], 1);
    EXPECT_EQ(views[1]["state"]["sequence"], 2);
    EXPECT_EQ(views[1]["state"]["model"]["layers"][1]["vt_kmps"].get<float>(), 2.6f);
    // The same branches in the same colours; those through layer 2 moved with its velocity,
    // the wave turning in layer 1 did not.
    const auto by_name = [](const json& view) {
        std::map<std::string, json> branches;
        for (const json& b : view["branches"]) branches[b["name"]] = b;
        return branches;
    };
    auto before = by_name(views[0]);
    auto after = by_name(views[1]);
    for (const char* name : {"turn-1", "turn-2", "refl-2", "turn-3"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(before.count(name) && after.count(name));
        EXPECT_EQ(before[name]["colour"], after[name]["colour"]);
    }
    EXPECT_EQ(before["turn-1"]["t_s"], after["turn-1"]["t_s"]);
    EXPECT_NE(before["turn-2"]["t_s"], after["turn-2"]["t_s"]);
    EXPECT_EQ(before["turn-2"]["colour"], before["refl-2"]["colour"]);
    EXPECT_NE(before["turn-2"]["colour"], before["turn-3"]["colour"]);
}

TEST_F(live_view_test, PicksCarryTheResidualsAndMisfitOfTheAnalysis) {
    live_state state = example_state(1);
    std::ofstream(project + "/picks.txt") << "1.0 0.6 0.02\n3.0 1.2\n6.0 1.7 0.03 2\n200 1\n";
    state.picks = live_picks{project + "/picks.txt", 4};
    write_state(state);
    httplib::Client client("127.0.0.1", server->port());
    client.set_read_timeout(10, 0);
    const json view = next_events(client, token(), 1).at(0);

    const pick_table table = read_pick_table(project + "/picks.txt", default_pick_uncertainty_s);
    const misfit_result expected = misfit_of_model(state.model, {0.0, 0.0}, table.picks, {});
    const json& picks = view["misfit"]["residuals"];
    ASSERT_EQ(picks.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const pick_residual& r = expected.residuals[i];
        EXPECT_EQ(picks[i]["x_km"], r.pick.x_km);
        EXPECT_EQ(picks[i]["unc_s"], r.pick.uncertainty_s);
        if (!r.branch) {
            EXPECT_TRUE(picks[i]["residual_s"].is_null());
            EXPECT_TRUE(picks[i]["branch"].is_null());
            continue;
        }
        EXPECT_EQ(picks[i]["branch"], branch_name(*r.branch));
        EXPECT_NEAR(picks[i]["residual_s"].get<double>(), r.residual_s, 1e-6);
    }
    EXPECT_EQ(picks[0]["unc_s"], 0.02);
    EXPECT_EQ(picks[1]["unc_s"], default_pick_uncertainty_s);
    EXPECT_EQ(view["misfit"]["uncovered"], 1);
    EXPECT_EQ(view["misfit"]["matched"], 3);
    EXPECT_NEAR(view["misfit"]["rms_s"].get<double>(), expected.overall.rms_s, 1e-6);
    ASSERT_EQ(view["misfit"]["branches"].size(), expected.branches.size());
    for (std::size_t i = 0; i < expected.branches.size(); ++i) {
        EXPECT_EQ(view["misfit"]["branches"][i]["branch"],
                  branch_name(expected.branches[i].branch));
        EXPECT_NEAR(view["misfit"]["branches"][i]["mean_s"].get<double>(),
                    expected.branches[i].summary.mean_s, 1e-6);
    }
}

TEST_F(live_view_test, LiveModelIsServedInItsTextForms) {
    const live_state state = example_state(1);
    write_state(state);
    httplib::Client client("127.0.0.1", server->port());
    client.set_read_timeout(10, 0);
    next_events(client, token(), 1);
    for (const char* name : {"nd", "csv", "table"}) {
        SCOPED_TRACE(name);
        const auto reply = client.Get(std::string("/api/model?format=") + name, token_headers());
        ASSERT_TRUE(reply);
        ASSERT_EQ(reply->status, 200) << reply->body;
        const layer_model back =
            read_model_text(reply->body, *model_format_named(name), "the served model").model;
        ASSERT_EQ(back.nl, state.model.nl);
        for (int i = 1; i <= back.nl; ++i) {
            EXPECT_NEAR(back.vt[i], state.model.vt[i], 1e-5f);
            EXPECT_NEAR(back.vb[i], state.model.vb[i], 1e-5f);
            EXPECT_NEAR(back.dz[i], state.model.dz[i], 1e-5f);
        }
    }
    for (const char* refused : {"binary", "xml", ""}) {
        const auto reply = client.Get(std::string("/api/model?format=") + refused, token_headers());
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 400) << refused;
    }
}

struct decoded_png {
    int width = 0, height = 0;
    std::vector<unsigned char> gray_alpha;  // two bytes a pixel, top row first
    int gray(int col, int row) const { return gray_alpha[2 * (row * width + col)]; }
    int alpha(int col, int row) const { return gray_alpha[2 * (row * width + col) + 1]; }
};

decoded_png decode(const std::string& bytes) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    decoded_png result;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return result;
    image.format = PNG_FORMAT_GA;
    result.gray_alpha.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, result.gray_alpha.data(), 0, nullptr)) return {};
    result.width = static_cast<int>(image.width);
    result.height = static_cast<int>(image.height);
    return result;
}

TEST_F(live_view_test, TracePictureShowsSamplesAtTheirReducedTime) {
    // Three traces at 1, 2, 3 km, 100 samples of 10 ms; trace 2 has +0.5 at 0.5 s and -0.5
    // at 0.7 s, the others are zero.
    std::string bytes;
    for (int k = 1; k <= 3; ++k) {
        std::vector<float> samples(100, 0.0f);
        if (k == 2) {
            samples[50] = 0.5f;
            samples[70] = -0.5f;
        }
        append_amplitude_record(samples, bytes);
    }
    std::ofstream(project + "/traces.bin", std::ios::binary) << bytes;
    live_state state = example_state(1);
    state.reduction_slowness_s_per_km = 0.1f;
    state.panel = live_panel{project + "/traces.bin", 3, 100, 0.01f, 1.0f, 1.0f, 0.0f};
    write_state(state);
    httplib::Client client("127.0.0.1", server->port());
    client.set_read_timeout(10, 0);
    next_events(client, token(), 1);

    // Four columns at 1, 2, 3, 4 km; 100 rows of 10 ms, row i centred on reduced time i/100.
    const std::string frame =
        "/api/traces.png?xmin=0.5&xmax=4.5&top=-0.005&bottom=0.995&w=4&h=100&clip=1";
    const auto none = client.Get(frame + "&token=" + token());
    ASSERT_TRUE(none);
    ASSERT_EQ(none->status, 200) << none->body;
    const decoded_png picture = decode(none->body);
    ASSERT_EQ(picture.width, 4);
    ASSERT_EQ(picture.height, 100);
    // At 2 km the reduced time is 0.2 s earlier: the spike of 0.5 s is in row 30.
    EXPECT_EQ(picture.alpha(1, 30), 255);
    EXPECT_LT(picture.gray(1, 30), 80);
    EXPECT_GT(picture.gray(1, 50), 175);  // -0.5 at 0.7 s
    EXPECT_EQ(picture.gray(1, 10), 128);
    EXPECT_EQ(picture.gray(0, 30), 128);
    EXPECT_EQ(picture.alpha(3, 30), 0);  // no trace at 4 km
    EXPECT_EQ(picture.alpha(0, 95), 0);  // 0.95 s + 0.1 s is past the last sample

    // Trace normalisation by the largest sample brings the spike to the clip.
    const auto max = client.Get(frame + "&gain=max&token=" + token());
    ASSERT_TRUE(max);
    ASSERT_EQ(max->status, 200) << max->body;
    EXPECT_EQ(decode(max->body).gray(1, 30), 0);

    // Squeezed to rows of 100 ms, each row shows the largest of its ten samples: the spikes
    // of one sample stay in the rows holding them (row 2: 0.42-0.52 s at 2 km; row 4:
    // 0.62-0.72 s), though the sample nearest each row's middle is zero.
    const auto squeezed = client.Get(
        "/api/traces.png?xmin=0.5&xmax=4.5&top=0.02&bottom=1.02&w=4&h=10&clip=1&token=" +
        token());
    ASSERT_TRUE(squeezed);
    ASSERT_EQ(squeezed->status, 200) << squeezed->body;
    const decoded_png small = decode(squeezed->body);
    EXPECT_LT(small.gray(1, 2), 80);
    EXPECT_GT(small.gray(1, 4), 175);
    EXPECT_EQ(small.gray(1, 3), 128);
    EXPECT_EQ(small.gray(0, 2), 128);

    for (const std::string& bad : {std::string("&gain=loud"), std::string("&gain=agc&window=0")}) {
        const auto refused = client.Get(frame + bad + "&token=" + token());
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->status, 400) << bad;
    }
    for (const char* size : {"w=100000&h=100", "w=1e20&h=100", "w=0&h=100", "w=2.5&h=100",
                             "w=nan&h=100", "w=10&h=-1"}) {
        const auto refused =
            client.Get(std::string("/api/traces.png?xmin=0&xmax=1&top=0&bottom=1&clip=1&") + size +
                       "&token=" + token());
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->status, 400) << size;
    }
}

}  // namespace
}  // namespace raykite::testing
