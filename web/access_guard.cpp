#include "web/access_guard.h"

#include <array>
#include <cstdio>
#include <fstream>

#include "project/raykite_error.h"

namespace raykite::web {

std::string new_token() {
    std::ifstream random("/dev/urandom", std::ios::binary);
    std::array<unsigned char, 16> bytes{};
    if (!random.read(reinterpret_cast<char*>(bytes.data()), bytes.size())) {
        throw raykite_error("cannot read /dev/urandom for the access token");
    }
    std::string token;
    for (unsigned char b : bytes) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02x", b);
        token += digits;
    }
    return token;
}

bool same_token(std::string_view given, std::string_view token) {
    if (given.size() != token.size() || token.empty()) return false;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < token.size(); ++i) {
        difference |= static_cast<unsigned char>(given[i] ^ token[i]);
    }
    return difference == 0;
}

access_guard::access_guard(std::string token, std::vector<std::string> hosts)
    : token_(std::move(token)), hosts_(std::move(hosts)) {}

bool access_guard::known_host(std::string_view host) const {
    for (const std::string& known : hosts_) {
        if (host == known) return true;
    }
    return false;
}

bool access_guard::same_origin(std::string_view origin) const {
    constexpr std::string_view scheme = "http://";
    return origin.starts_with(scheme) && known_host(origin.substr(scheme.size()));
}

std::vector<std::string> hosts_of(const std::string& address, int port) {
    std::string suffix(":");
    suffix += std::to_string(port);
    std::string host;
    if (address.find(':') != std::string::npos) {
        host.append("[").append(address).append("]");
    } else {
        host.append(address);
    }
    std::vector<std::string> hosts{host.append(suffix)};
    if (address == "127.0.0.1" || address == "::1")
        hosts.push_back(std::string("localhost").append(suffix));
    return hosts;
}

}  // namespace raykite::web
