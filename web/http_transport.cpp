#include "web/http_transport.h"

#include <sys/resource.h>

#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <map>
#include <optional>
#include <sstream>
#include <unordered_set>
#include <vector>

#include "core/raykite_error.h"

namespace raykite::web {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace errc = boost::system::errc;
using tcp = net::ip::tcp;
using steady = std::chrono::steady_clock;

constexpr std::size_t header_limit_bytes = 32 * 1024;
constexpr std::size_t target_limit_bytes = 8 * 1024;
// A closing connection waits this long for its client to close in turn.
constexpr double linger_s = 1.0;
// Once stop() is called, the time an answer or an event stream's end has to be taken.
constexpr double stop_grace_s = 2.0;
// Files an answer may open besides the connections (the state, the page's files, pipes).
constexpr rlim_t spare_descriptors = 128;
constexpr std::string_view keepalive_comment = ": still here\n\n";
constexpr std::string_view continue_line = "HTTP/1.1 100 Continue\r\n\r\n";

steady::duration seconds_of(double s) {
    return std::chrono::duration_cast<steady::duration>(std::chrono::duration<double>(s));
}

std::string seconds_text(double s) {
    std::ostringstream text;
    text << s << " s";
    return text.str();
}

// The most connections the process may hold with the files it may open.
std::size_t connection_cap(std::size_t wanted) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return wanted;
    const rlim_t usable = limit.rlim_cur > 2 * spare_descriptors ? limit.rlim_cur - spare_descriptors
                                                                 : limit.rlim_cur / 2;
    return std::min<std::size_t>(wanted, static_cast<std::size_t>(usable));
}

bool is_parse_error(const beast::error_code& ec) {
    return ec.category() == make_error_code(http::error::bad_method).category() &&
           ec != http::error::end_of_stream && ec != http::error::partial_message;
}

class connection;

}  // namespace

// Everything the I/O thread keeps; only the atomics are touched by other threads.
class transport_core {
  public:
    transport_core(const std::string& address, int port, transport_limits limits,
                   http_planner planner);

    void accept();
    void on_accept(const beast::error_code& ec, tcp::socket socket);
    void tick();
    void stop_now();
    void wake_now();
    void forget(const std::shared_ptr<connection>& c);

    net::io_context io{1};
    tcp::acceptor acceptor{io};
    net::steady_timer accept_pause{io};
    net::steady_timer ticker{io};
    const transport_limits limits;
    const http_planner planner;
    const std::size_t cap;
    std::string address;
    int port = 0;
    net::thread_pool workers;
    std::atomic<std::size_t> answers{0};  // running on a worker or waiting for one
    std::atomic<bool> stopping{false};
    std::atomic<bool> woken{false};
    // The I/O thread's own.
    std::unordered_set<std::shared_ptr<connection>> open;
    std::map<std::string, std::size_t> per_client;  // admitted connections by address
    std::size_t admitted = 0;
    std::string accept_failure;
};

namespace {

// One client's connection, from its first byte to its close, driven by its handlers on the
// I/O thread; the one timer is the deadline of what it waits for now.
class connection : public std::enable_shared_from_this<connection> {
  public:
    connection(transport_core& core, tcp::socket socket, std::string client)
        : core_(core), socket_(std::move(socket)), client_(std::move(client)), deadline_(core.io) {}

    const std::string& client() const { return client_; }
    bool admitted = false;
    bool streaming() const { return phase_ == phase::streaming; }

    void start() { read_request(); }

    // Answered before any of its request is read: a limit was met.
    void refuse(const http_response& answer) {
        keep_alive_ = false;
        respond(answer);
    }

    void on_stop() {
        switch (phase_) {
            case phase::reading: close_now(); break;
            case phase::answering: break;  // answered, then closed
            case phase::writing: arm(stop_grace_s); break;
            case phase::streaming: end_stream(); break;
            case phase::closing: break;
        }
    }

    // The stream's news, or its keep-alive comment when it has been silent long enough.
    void send_news() {
        if (phase_ != phase::streaming || ending_) return;
        if (writing_) {
            more_news_ = true;
            return;
        }
        std::string news;
        try {
            news = source_();
        } catch (const std::exception&) {
            close_now();  // a stream without its source: the page opens a new one
            return;
        }
        if (news.empty()) {
            if (steady::now() - last_sent_ < seconds_of(core_.limits.keepalive_s)) return;
            news = keepalive_comment;
        }
        chunk_ = std::move(news);
        writing_ = true;
        arm(core_.limits.write_timeout_s);
        net::async_write(socket_, http::make_chunk(net::buffer(chunk_)),
                         [self = shared_from_this()](beast::error_code ec, std::size_t) {
                             self->on_chunk_sent(ec);
                         });
    }

  private:
    enum class phase { reading, answering, writing, streaming, closing };

    void arm(double seconds) {
        const long id = ++deadline_id_;
        timed_out_ = false;
        deadline_.expires_after(seconds_of(seconds));
        deadline_.async_wait([self = shared_from_this(), id](beast::error_code ec) {
            if (ec || id != self->deadline_id_ || self->closed_) return;
            self->timed_out_ = true;
            if (self->phase_ == phase::closing) {
                self->close_now();
            } else {
                beast::error_code ignored;
                self->socket_.cancel(ignored);
            }
        });
    }

    void disarm() {
        ++deadline_id_;
        deadline_.cancel();
    }

    void read_request() {
        if (core_.stopping) {
            close_now();
            return;
        }
        phase_ = phase::reading;
        parser_.emplace();
        parser_->header_limit(header_limit_bytes);
        parser_->body_limit(core_.limits.max_body_bytes);
        arm(core_.limits.header_timeout_s);
        http::async_read_header(socket_, buffer_, *parser_,
                                [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                    self->on_head(ec);
                                });
    }

    void on_head(const beast::error_code& ec) {
        if (ec) {
            failed_read(ec, "headers", core_.limits.header_timeout_s);
            return;
        }
        if (parser_->is_done()) {
            on_body({});
            return;
        }
        if (beast::iequals(parser_->get()[http::field::expect], "100-continue")) {
            net::async_write(socket_, net::buffer(continue_line.data(), continue_line.size()),
                             [self = shared_from_this()](beast::error_code e, std::size_t) {
                                 if (e) {
                                     self->close_now();
                                 } else {
                                     self->read_body();
                                 }
                             });
            return;
        }
        read_body();
    }

    void read_body() {
        arm(core_.limits.body_timeout_s);
        http::async_read(socket_, buffer_, *parser_,
                         [self = shared_from_this()](beast::error_code ec, std::size_t) {
                             self->on_body(ec);
                         });
    }

    // A request that did not arrive whole: answered when the client can still be told why.
    void failed_read(const beast::error_code& ec, const char* part, double timeout_s) {
        disarm();
        keep_alive_ = false;
        if (closed_ || core_.stopping) {
            close_now();
        } else if (timed_out_) {
            // An idle connection kept open after an answer is closed without a word.
            if (answered_ > 0 && !parser_->got_some()) {
                close_now();
            } else {
                respond(error_response(408, std::string("the request's ") + part +
                                                " did not arrive whole within " +
                                                seconds_text(timeout_s)));
            }
        } else if (ec == http::error::body_limit) {
            respond(error_response(413, "the request's body is over " +
                                            std::to_string(core_.limits.max_body_bytes) + " bytes"));
        } else if (ec == http::error::header_limit) {
            respond(error_response(431, "the request's headers are over " +
                                            std::to_string(header_limit_bytes / 1024) + " KB"));
        } else if (is_parse_error(ec)) {
            respond(error_response(400, "the request is malformed: " + ec.message()));
        } else {
            close_now();  // the client went away
        }
    }

    void on_body(const beast::error_code& ec) {
        if (ec) {
            failed_read(ec, "body", core_.limits.body_timeout_s);
            return;
        }
        disarm();
        phase_ = phase::answering;
        auto& message = parser_->get();
        keep_alive_ = message.keep_alive();
        version_ = message.version();
        head_only_ = message.method() == http::verb::head;
        const std::string_view target(message.target().data(), message.target().size());
        if (!target.starts_with("/")) {
            keep_alive_ = false;
            respond(error_response(400, "the request's target is not a path"));
            return;
        }
        if (target.size() > target_limit_bytes) {
            keep_alive_ = false;
            respond(error_response(414, "the request's target is over " +
                                            std::to_string(target_limit_bytes / 1024) + " KB"));
            return;
        }
        http_request request;
        request.method = std::string(message.method_string());
        const auto query = target.find('?');
        request.path = percent_decoded(target.substr(0, query), false);
        if (query != std::string_view::npos) request.params = query_params(target.substr(query + 1));
        for (const auto& field : message) {
            request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
        }
        request.body = std::move(message.body());
        parser_.reset();
        http_plan plan = core_.planner(std::move(request));
        if (!plan.may_block) {
            respond(plan.answer());
            return;
        }
        const std::size_t most = core_.limits.workers + core_.limits.waiting_answers;
        if (core_.answers.fetch_add(1) >= most) {
            --core_.answers;
            respond(error_response(
                503, "raykite-web is busy: its " + std::to_string(core_.limits.workers) +
                         " workers are answering and " + std::to_string(core_.limits.waiting_answers) +
                         " more requests wait for them; try again shortly"));
            return;
        }
        net::post(core_.workers, [self = shared_from_this(), answer = std::move(plan.answer),
                                  work = net::make_work_guard(core_.io)]() mutable {
            transport_core& core = self->core_;
            http_response reply =
                core.stopping ? error_response(503, "raykite-web is stopping") : answer();
            --core.answers;
            net::post(core.io, [self, reply = std::move(reply)]() mutable {
                self->respond(std::move(reply));
            });
        });
    }

    void respond(http_response answer) {
        if (closed_) return;
        if (answer.events && answer.status == 200 && !head_only_ && !core_.stopping) {
            open_stream(std::move(answer));
            return;
        }
        auto reply = std::make_shared<http::response<http::string_body>>();
        reply->version(version_);
        reply->result(static_cast<unsigned>(answer.status));
        if (!answer.content_type.empty()) reply->set(http::field::content_type, answer.content_type);
        for (const auto& [name, value] : answer.headers) reply->insert(name, value);
        reply->body() = std::move(answer.content);
        reply->keep_alive(keep_alive_ && !core_.stopping);
        reply->prepare_payload();
        if (head_only_) reply->body().clear();  // the length stays that of the body
        phase_ = phase::writing;
        arm(core_.stopping ? stop_grace_s : core_.limits.write_timeout_s);
        http::async_write(socket_, *reply,
                          [self = shared_from_this(), reply](beast::error_code ec, std::size_t) {
                              self->disarm();
                              if (ec) {
                                  self->close_now();
                              } else if (reply->keep_alive() && !self->core_.stopping) {
                                  ++self->answered_;
                                  self->read_request();  // a pipelined request is read from the buffer
                              } else {
                                  self->linger_close();
                              }
                          });
    }

    void open_stream(http_response answer) {
        source_ = std::move(answer.events);
        auto head = std::make_shared<http::response<http::empty_body>>(http::status::ok, version_);
        head->set(http::field::content_type, answer.content_type);
        for (const auto& [name, value] : answer.headers) head->insert(name, value);
        head->chunked(true);
        auto serializer = std::make_shared<http::response_serializer<http::empty_body>>(*head);
        phase_ = phase::streaming;
        writing_ = true;
        arm(core_.limits.write_timeout_s);
        http::async_write_header(socket_, *serializer,
                                 [self = shared_from_this(), head, serializer](beast::error_code ec,
                                                                               std::size_t) {
                                     self->on_chunk_sent(ec);
                                     if (!self->closed_) self->discard_until_closed();
                                 });
    }

    void on_chunk_sent(const beast::error_code& ec) {
        disarm();
        writing_ = false;
        if (ec || closed_) {
            close_now();
            return;
        }
        last_sent_ = steady::now();
        const bool head_sent = chunk_.empty();
        chunk_.clear();
        if (ending_) {
            end_stream();
        } else if (std::exchange(more_news_, false) || head_sent) {
            send_news();  // what came meanwhile, or the first events
        }
    }

    // What the client sends is read and dropped until it closes: a page that goes away is
    // seen at once (not at its stream's next event), and a closing connection's last
    // request cannot reset the answer.
    void discard_until_closed() {
        if (std::exchange(discarding_, true)) return;  // a stream's read goes on as the close's
        socket_.async_read_some(net::buffer(discard_),
                                [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                    self->discarding_ = false;
                                    if (ec) {
                                        self->close_now();
                                    } else {
                                        self->discard_until_closed();
                                    }
                                });
    }

    void end_stream() {
        ending_ = true;
        if (writing_ || closed_) return;
        writing_ = true;
        arm(stop_grace_s);
        net::async_write(socket_, http::make_chunk_last(),
                         [self = shared_from_this()](beast::error_code, std::size_t) {
                             self->linger_close();
                         });
    }

    void linger_close() {
        if (closed_) return;
        phase_ = phase::closing;
        beast::error_code ignored;
        socket_.shutdown(tcp::socket::shutdown_send, ignored);
        arm(linger_s);
        discard_until_closed();
    }

    void close_now() {
        if (closed_) return;
        closed_ = true;
        disarm();
        beast::error_code ignored;
        socket_.shutdown(tcp::socket::shutdown_both, ignored);
        socket_.close(ignored);
        core_.forget(shared_from_this());
    }

    transport_core& core_;
    tcp::socket socket_;
    std::string client_;
    net::steady_timer deadline_;
    long deadline_id_ = 0;
    bool timed_out_ = false;
    bool closed_ = false;
    phase phase_ = phase::reading;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    bool keep_alive_ = true;
    bool head_only_ = false;
    unsigned version_ = 11;
    long answered_ = 0;
    // The event stream's.
    event_source source_;
    std::string chunk_;
    bool writing_ = false;
    bool more_news_ = false;
    bool ending_ = false;
    steady::time_point last_sent_;
    bool discarding_ = false;
    char discard_[512];
};

}  // namespace

transport_core::transport_core(const std::string& address_, int port_, transport_limits limits_,
                               http_planner planner_)
    : limits(limits_),
      planner(std::move(planner_)),
      cap(connection_cap(limits_.max_connections)),
      address(address_),
      workers(limits_.workers) {
    beast::error_code ec;
    tcp::resolver resolver(io);
    const auto found = resolver.resolve(address, std::to_string(port_),
                                        tcp::resolver::passive | tcp::resolver::numeric_service, ec);
    auto cannot = [&](const beast::error_code& why) {
        return raykite_error("cannot listen on " + address + " port " + std::to_string(port_) +
                             ": " + why.message());
    };
    if (ec) throw cannot(ec);
    for (const auto& entry : found) {
        acceptor.open(entry.endpoint().protocol(), ec);
        if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
        if (!ec) acceptor.bind(entry.endpoint(), ec);
        if (!ec) acceptor.listen(net::socket_base::max_listen_connections, ec);
        if (!ec) break;
        beast::error_code ignored;
        acceptor.close(ignored);
    }
    if (ec || !acceptor.is_open()) throw cannot(ec);
    port = acceptor.local_endpoint().port();
}

void transport_core::accept() {
    acceptor.async_accept([this](const beast::error_code& ec, tcp::socket socket) {
        on_accept(ec, std::move(socket));
    });
}

void transport_core::on_accept(const beast::error_code& ec, tcp::socket socket) {
    if (stopping) return;
    if (ec == errc::too_many_files_open || ec == errc::too_many_files_open_in_system ||
        ec == errc::no_buffer_space || ec == errc::not_enough_memory) {
        // Out of files for now: the waiting connections stay queued until some close.
        accept_pause.expires_after(std::chrono::milliseconds(100));
        accept_pause.async_wait([this](const beast::error_code& e) {
            if (!e && !stopping) accept();
        });
        return;
    }
    if (ec == errc::connection_aborted || ec == errc::interrupted ||
        ec == errc::resource_unavailable_try_again || ec == errc::protocol_error) {
        accept();
        return;
    }
    if (ec) {
        accept_failure = ec.message();
        stop_now();
        return;
    }
    beast::error_code ignored;
    const tcp::endpoint remote = socket.remote_endpoint(ignored);
    socket.set_option(tcp::no_delay(true), ignored);
    // Past every limit by far, not even an answer: only the file is given back.
    if (open.size() >= cap + spare_descriptors / 2) {
        accept();
        return;
    }
    auto c = std::make_shared<connection>(*this, std::move(socket), remote.address().to_string());
    open.insert(c);
    std::size_t& mine = per_client[c->client()];
    if (admitted >= cap) {
        c->refuse(error_response(503, "raykite-web holds " + std::to_string(admitted) +
                                          " connections, as many as it serves at once; try again shortly"));
    } else if (mine >= limits.max_connections_per_client) {
        c->refuse(error_response(503, "too many connections from " + c->client() + ": it holds " +
                                          std::to_string(mine) + ", the most one address may hold"));
    } else {
        ++mine;
        ++admitted;
        c->admitted = true;
        c->start();
    }
    if (mine == 0) per_client.erase(c->client());
    accept();
}

void transport_core::forget(const std::shared_ptr<connection>& c) {
    if (c->admitted) {
        --admitted;
        if (auto at = per_client.find(c->client()); at != per_client.end() && --at->second == 0) {
            per_client.erase(at);
        }
    }
    open.erase(c);
}

void transport_core::tick() {
    ticker.expires_after(std::chrono::seconds(1));
    ticker.async_wait([this](const beast::error_code& ec) {
        if (ec || stopping) return;
        wake_now();
        tick();
    });
}

void transport_core::wake_now() {
    woken = false;
    const std::vector<std::shared_ptr<connection>> all(open.begin(), open.end());
    for (const auto& c : all) {
        if (c->streaming()) c->send_news();
    }
}

void transport_core::stop_now() {
    stopping = true;
    beast::error_code ignored;
    acceptor.close(ignored);
    accept_pause.cancel();
    ticker.cancel();
    const std::vector<std::shared_ptr<connection>> all(open.begin(), open.end());
    for (const auto& c : all) c->on_stop();
}

http_transport::http_transport(const std::string& address, int port, transport_limits limits,
                               http_planner planner)
    : core_(std::make_unique<transport_core>(address, port, limits, std::move(planner))) {}

http_transport::~http_transport() {
    stop();
    core_->workers.join();
}

int http_transport::port() const { return core_->port; }

void http_transport::run() {
    core_->tick();
    core_->accept();
    core_->io.run();
    if (!core_->accept_failure.empty()) {
        throw raykite_error(error_kind::internal,
                            "stopped listening on " + core_->address + " port " +
                                std::to_string(core_->port) + ": accepting connections failed (" +
                                core_->accept_failure + ")");
    }
}

void http_transport::stop() {
    if (core_->stopping.exchange(true)) return;
    net::post(core_->io, [core = core_.get()] { core->stop_now(); });
}

void http_transport::wake_streams() {
    if (core_->woken.exchange(true)) return;
    net::post(core_->io, [core = core_.get()] { core->wake_now(); });
}

}  // namespace raykite::web
