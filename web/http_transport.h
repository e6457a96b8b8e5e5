// raykite-web's HTTP/1.1 transport, on Boost.Beast and Asio. One thread serves every
// connection without ever blocking: a connection that sends its request slowly, an idle
// one and an open event stream cost a socket and a little memory, never a thread. Answers
// that may block (a posted command waits for raykite) run on a small pool of workers.
//
// What it guarantees every client:
// - a request's headers must arrive within `header_timeout_s` of the connection's start (or
//   of the end of its previous answer), its body within `body_timeout_s` after them: each
//   for the whole, not per read; a request that misses its deadline is answered 408;
// - one address holds at most `max_connections_per_client` connections, all clients
//   `max_connections` (fewer when the process may open fewer files): the next one is
//   answered 503 saying which limit it met, and closed;
// - when every worker is busy and `waiting_answers` more wait, a request that needs a
//   worker is answered 503 at once instead of waiting in a queue;
// - requests sent one after the other on a connection without waiting (pipelined) are
//   answered in their order;
// - a body over `max_body_bytes` is answered 413 before it is read, malformed requests 400,
//   headers over 32 KB 431, a target over 8 KB 414; each such answer closes the connection.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "web/http_message.h"

namespace raykite::web {

class transport_core;

struct transport_limits {
    std::size_t max_body_bytes = 4096;
    double header_timeout_s = 10.0;
    double body_timeout_s = 30.0;
    double write_timeout_s = 30.0;  // for a client to take an answer, or an event
    double keepalive_s = 10.0;      // an event stream silent this long is sent a comment
    std::size_t max_connections = 1024;
    std::size_t max_connections_per_client = 64;
    std::size_t workers = 8;
    std::size_t waiting_answers = 64;  // beyond those the workers run
};

// How a request is answered, chosen as soon as it has arrived whole.
struct http_plan {
    std::function<http_response()> answer;  // must not throw
    bool may_block = true;                  // run on a worker, else at once on the I/O thread
};
// Chooses the plan of a request; runs on the I/O thread, so it must be quick and not throw.
using http_planner = std::function<http_plan(http_request request)>;

class http_transport {
  public:
    // Binds `address` (a name or a numeric address) and `port` (0: any free port) at once;
    // throws raykite_error when they cannot be had.
    http_transport(const std::string& address, int port, transport_limits limits,
                   http_planner planner);
    ~http_transport();
    http_transport(const http_transport&) = delete;
    http_transport& operator=(const http_transport&) = delete;

    int port() const;

    // Serves until stop(), on the calling thread; throws raykite_error (internal) when
    // accepting connections failed.
    void run();
    // Ends serving, from any thread, before or during run(): no new connection is taken,
    // idle ones are closed, answers under way are finished and sent, event streams ended;
    // run() returns once all of it is done.
    void stop();
    // From any thread: every open event stream is sent what its source has that is new.
    void wake_streams();

  private:
    std::unique_ptr<transport_core> core_;
};

}  // namespace raykite::web
