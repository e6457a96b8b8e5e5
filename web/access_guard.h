// Who may use raykite-web: the per-run token the page is served with, and the hosts and
// origins of the page itself, so that another site open in the same browser can neither
// post commands nor read the live state (also through a name that resolves to 127.0.0.1).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace raykite::web {

// 32 hexadecimal digits from the system's random source.
std::string new_token();

// Equal texts, compared in a time that does not depend on where they differ.
bool same_token(std::string_view given, std::string_view token);

class access_guard {
  public:
    // `hosts`: the Host header values the page is reached under ("127.0.0.1:8080").
    access_guard(std::string token, std::vector<std::string> hosts);

    const std::string& token() const { return token_; }
    // The Host header names this server.
    bool known_host(std::string_view host) const;
    // An Origin header, when the browser sends one, is this server's own.
    bool same_origin(std::string_view origin) const;

  private:
    std::string token_;
    std::vector<std::string> hosts_;
};

// The Host values of a server bound to `address` and listening on `port`: the address
// itself, and for a loopback address also "localhost"; for 0.0.0.0 or :: the machine's name,
// the addresses of its interfaces and "localhost". The first is the one to print.
std::vector<std::string> hosts_of(const std::string& address, int port);

}  // namespace raykite::web
