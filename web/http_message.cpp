#include "web/http_message.h"

#include <strings.h>

#include <nlohmann/json.hpp>

namespace raykite::web {
namespace {

bool same_name(std::string_view a, std::string_view b) {
    return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

bool http_request::has_param(std::string_view name) const {
    for (const auto& [key, value] : params) {
        if (key == name) return true;
    }
    return false;
}

std::string http_request::param(std::string_view name) const {
    for (const auto& [key, value] : params) {
        if (key == name) return value;
    }
    return {};
}

bool http_request::has_header(std::string_view name) const { return header_count(name) > 0; }

std::string http_request::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (same_name(key, name)) return value;
    }
    return {};
}

std::size_t http_request::header_count(std::string_view name) const {
    std::size_t count = 0;
    for (const auto& [key, value] : headers) count += same_name(key, name) ? 1 : 0;
    return count;
}

void http_response::set_content(std::string text, std::string type) {
    content = std::move(text);
    content_type = std::move(type);
}

void http_response::set_header(std::string name, std::string value) {
    headers.emplace_back(std::move(name), std::move(value));
}

http_response error_response(int status, const std::string& message) {
    http_response response;
    response.status = status;
    response.set_content(
        nlohmann::json{{"error", message}}.dump(-1, ' ', false,
                                                nlohmann::json::error_handler_t::replace),
        "application/json");
    return response;
}

std::string percent_decoded(std::string_view text, bool plus_is_space) {
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%' && i + 2 < text.size() && hex_digit(text[i + 1]) >= 0 &&
            hex_digit(text[i + 2]) >= 0) {
            decoded += static_cast<char>(hex_digit(text[i + 1]) * 16 + hex_digit(text[i + 2]));
            i += 2;
        } else {
            decoded += plus_is_space && c == '+' ? ' ' : c;
        }
    }
    return decoded;
}

http_fields query_params(std::string_view query) {
    http_fields params;
    while (!query.empty()) {
        const auto end = query.find('&');
        const std::string_view part = query.substr(0, end);
        if (!part.empty()) {
            const auto equals = part.find('=');
            params.emplace_back(percent_decoded(part.substr(0, equals), true),
                                equals == std::string_view::npos
                                    ? std::string()
                                    : percent_decoded(part.substr(equals + 1), true));
        }
        if (end == std::string_view::npos) break;
        query.remove_prefix(end + 1);
    }
    return params;
}

}  // namespace raykite::web
