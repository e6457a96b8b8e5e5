/*
 * Makes the random token of a run, compares tokens, and matches Host and Origin values against a
 * fixed list of names. hosts_of builds that list as "host:port" texts, and access_guard compares
 * them character by character, so both sides must be spelled alike, port included.
 */
#include "web/access_guard.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>

#include "core/raykite_error.h"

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
        // Two digits with a leading zero for each byte, so that 16 bytes always give 32
        // characters: 10 becomes "0a".
        std::snprintf(digits, sizeof digits, "%02x", b);
        token += digits;
    }
    return token;
}

bool same_token(std::string_view given, std::string_view token) {
    // An empty token matches nothing, not even an empty text. The lengths are compared first, so
    // the loop below can index both texts alike.
    if (given.size() != token.size() || token.empty()) return false;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < token.size(); ++i) {
        // Differing bits are gathered instead of returning at the first mismatch, which keeps the
        // loop's length the same for every text of this size.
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

namespace {

// An IPv6 address needs brackets to keep its colons apart from the port's: "::1" with ":8080"
// gives "[::1]:8080".
std::string with_port(const std::string& address, const std::string& suffix) {
    std::string host;
    if (address.find(':') != std::string::npos) {
        host.append("[").append(address).append("]");
    } else {
        host.append(address);
    }
    return host.append(suffix);
}

// The addresses of this machine's interfaces, for a server bound to all of them.
std::vector<std::string> interface_addresses() {
    std::vector<std::string> addresses;
    ifaddrs* interfaces = nullptr;
    // A failure gives an empty list, which still leaves hosts_of the machine's name and
    // "localhost".
    if (::getifaddrs(&interfaces) != 0) return addresses;
    for (const ifaddrs* i = interfaces; i != nullptr; i = i->ifa_next) {
        // getifaddrs may list an interface without an address.
        if (i->ifa_addr == nullptr) continue;
        const int family = i->ifa_addr->sa_family;
        if (family != AF_INET && family != AF_INET6) continue;
        char text[INET6_ADDRSTRLEN] = {};
        const void* raw = family == AF_INET
                              ? static_cast<const void*>(
                                    &reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr)
                              : static_cast<const void*>(
                                    &reinterpret_cast<const sockaddr_in6*>(i->ifa_addr)->sin6_addr);
        if (::inet_ntop(family, raw, text, sizeof text) != nullptr) addresses.emplace_back(text);
    }
    ::freeifaddrs(interfaces);
    return addresses;
}

}  // namespace

std::vector<std::string> hosts_of(const std::string& address, int port) {
    std::string suffix(":");
    suffix += std::to_string(port);
    const bool everywhere = address == "0.0.0.0" || address == "::";
    std::vector<std::string> hosts;
    if (everywhere) {
        char name[256] = {};
        // The last byte is kept out of the call's reach and stays zero, so a truncated name is
        // still terminated.
        if (::gethostname(name, sizeof name - 1) == 0 && name[0] != '\0') {
            hosts.push_back(std::string(name).append(suffix));
        }
        for (const std::string& a : interface_addresses()) hosts.push_back(with_port(a, suffix));
    } else {
        hosts.push_back(with_port(address, suffix));
    }
    if (everywhere || address == "127.0.0.1" || address == "::1") {
        hosts.push_back(std::string("localhost").append(suffix));
    }
    return hosts;
}

}  // namespace raykite::web
