/*
 * Sends HTTP requests to a raykite-web on the loopback address and hands its answers back as JSON.
 * Reads of the view come back null on failure, while posts and other gets always yield an object
 * with a "status". `edit` joins the two: it notes the state's sequence, posts, then polls the view
 * until a newer state names its command.
 */
#include "tests/web/support/web_client.h"

#include <chrono>
#include <thread>

namespace raykite::testing {

using nlohmann::json;

// Port, token and host are taken once, so `web` must already be ok().
web_client::web_client(const running_web& web)
    : client(std::make_unique<httplib::Client>("127.0.0.1", web.port)),
      token_(web.token),
      host_(web.host) {
    client->set_read_timeout(60, 0);
}

httplib::Headers web_client::headers() const {
    return {{"X-Raykite-Token", token_}, {"Origin", "http://" + host_}};
}

json web_client::view() {
    const auto reply = client->Get("/api/view", headers());
    return reply && reply->status == 200 ? json::parse(reply->body) : json();
}

bool web_client::wait_for(const std::function<bool(const json&)>& condition, double seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
        const json v = view();
        // A null view counts as not yet, and `condition` is never called with it.
        if (!v.is_null() && condition(v)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
}

namespace {

json answer_of(const httplib::Result& reply) {
    if (!reply) return json{{"error", "no reply"}, {"status", 0}};
    // Parsing without exceptions turns a body that is not JSON into a discarded value, which is no
    // object and so gets wrapped as "body".
    json answer = json::parse(reply->body, nullptr, false);
    if (!answer.is_object()) answer = json{{"body", reply->body}};
    answer["status"] = reply->status;
    return answer;
}

}  // namespace

json web_client::post(const std::string& path, const json& body) {
    return answer_of(client->Post(path, headers(), body.dump(), "application/json"));
}

json web_client::get(const std::string& path) { return answer_of(client->Get(path, headers())); }

std::string web_client::edit(const std::string& name, const std::string& value) {
    // Read before the post, or a quick raykite could have moved on already. A missing state throws
    // here, as null does not convert to long.
    const long before = view()["state"]["sequence"];
    json body = {{"name", name}};
    if (!value.empty()) body["value"] = value;
    const json answer = post("/api/command", body);
    if (answer["status"] != 200) return name + ": " + answer.dump();
    const bool carried_out = wait_for([&](const json& v) {
        // The name alone would match an earlier edit of the same kind: with `before` at 7, only
        // sequence 8 or later counts.
        return v["state"]["sequence"] > before && v["state"]["last_command"]["name"] == name;
    });
    return carried_out ? "" : name + " was not carried out";
}

std::vector<float> web_client::model_of(const json& v) {
    std::vector<float> values;
    // Flattened layer by layer, so two layers give vt, vb, dz, vt, vb, dz.
    for (const json& layer : v["state"]["model"]["layers"]) {
        for (const char* key : {"vt_kmps", "vb_kmps", "dz_km"})
            values.push_back(layer[key].get<float>());
    }
    return values;
}

}  // namespace raykite::testing
