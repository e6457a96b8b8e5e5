// A client of a running raykite-web, as the page talks to it: the token and origin on every
// request, the live view read back, and waits for a view that meets a condition.
#pragma once

#include <httplib.h>

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/web/support/running_web.h"

namespace raykite::testing {

class web_client {
  public:
    explicit web_client(const running_web& web);

    // The live view; null when there is none.
    nlohmann::json view();
    // Looks at the view every 25 ms for up to `seconds`; true once `condition` holds.
    bool wait_for(const std::function<bool(const nlohmann::json&)>& condition,
                  double seconds = 10.0);
    // The JSON answer of a POST of `body` (or of a GET with an empty `method`), its HTTP
    // status added as "status".
    nlohmann::json post(const std::string& path, const nlohmann::json& body);
    nlohmann::json get(const std::string& path);
    // Posts a command and waits for the state that shows it carried out; empty, or what
    // went wrong.
    std::string edit(const std::string& name, const std::string& value = "");

    // The model as raykite holds it: every value as the float it is.
    static std::vector<float> model_of(const nlohmann::json& view);

    httplib::Headers headers() const;
    std::unique_ptr<httplib::Client> client;

  private:
    std::string token_, host_;
};

}  // namespace raykite::testing
