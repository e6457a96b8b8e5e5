// The routes of raykite-web, one row each: {method, path, handler, answer time}. A handler
// answers one request from the server's parts; it throws raykite_error for whatever it
// cannot answer, with the error's kind saying why, and the server turns the kind into the
// HTTP status in one place (`status_of`). A handler never catches to choose a status itself.
//
// A new route is one handler and one row in web/routes.cpp; the server registers every row.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "core/raykite_error.h"
#include "web/http_message.h"

namespace raykite::web {

class state_watch;
class trace_cache;
class web_session;
struct server_options;

// What the handlers answer from; the server owns all of it.
struct server_parts {
    const server_options& options;
    const std::string& token;
    const state_watch& watch;
    web_session& session;
    trace_cache& traces;
};

enum class http_method { get, post };

using route_handler = void (*)(server_parts& parts, const http_request& request,
                               http_response& response);

// quick: answered from what the server holds, at once on its I/O thread; may_block: waits
// for raykite, reads files or draws, on one of its workers.
enum class answer_time { quick, may_block };

struct route {
    http_method method;
    const char* path;  // the path, or a prefix and "(.*)": the rest comes as match 1
    route_handler handler;
    answer_time time;
};

// Every route of the server, in the order they are matched.
std::span<const route> routes();

// The request's matches when `path` is the route's: the whole path, then the rest after a
// prefix; empty when it is not. (Compared as text: a regular expression's matcher recurses
// once per character and a long path would overflow the stack.)
std::vector<std::string> path_matches(const route& row, const std::string& path);

// The HTTP status of an error of `kind`.
int status_of(error_kind kind);

}  // namespace raykite::web
