// A request as raykite-web's routes read it and the answer they give, whatever carries them:
// the transport (web/http_transport) fills the one and sends the other.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace raykite::web {

using http_fields = std::vector<std::pair<std::string, std::string>>;

struct http_request {
    std::string method;                // as sent: "GET", "POST", ...
    std::string path;                  // percent-decoded, without the query
    std::vector<std::string> matches;  // of the route's pattern: the whole path, then each group
    http_fields params;                // the query's, decoded, in their order
    http_fields headers;               // as sent, in their order
    std::string body;

    bool has_param(std::string_view name) const;
    // The first value of the parameter; empty when there is none.
    std::string param(std::string_view name) const;
    // Header names are compared without case.
    bool has_header(std::string_view name) const;
    std::string header(std::string_view name) const;
    std::size_t header_count(std::string_view name) const;
};

// Where an event stream's events come from: asked on the transport's thread when the stream
// opens, whenever the transport is told there is news and at every keep-alive tick. It
// gives the events new since it was last asked, whole, in the text/event-stream form
// ("event: NAME\ndata: TEXT\n\n"), or nothing. It must not block.
using event_source = std::function<std::string()>;

struct http_response {
    int status = 200;
    std::string content;
    std::string content_type;
    http_fields headers;
    // When set, the answer is this event stream: open until the client or the server ends it.
    event_source events;

    void set_content(std::string text, std::string type);
    void set_header(std::string name, std::string value);
};

// The answer of a request that is refused: the status, and {"error": message} as JSON.
http_response error_response(int status, const std::string& message);

// `text` with every %XX decoded (and '+' read as a space when `plus_is_space`), as URLs
// carry paths and query values; a '%' not followed by two hex digits stays as it is.
std::string percent_decoded(std::string_view text, bool plus_is_space);

// The parameters of a query "a=1&b=two", decoded.
http_fields query_params(std::string_view query);

}  // namespace raykite::web
