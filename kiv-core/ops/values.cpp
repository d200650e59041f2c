#include "kiv-core/ops/values.h"

namespace kiv_core::ops {

namespace {
// Token characters of an HTTP header name.
bool is_token_char(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    switch (c) {
    case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+': case '-': case '.':
    case '^': case '_': case '|': case '~': case '`': return true;
    default: return false;
    }
}
}  // namespace

std::optional<WebLoad> WebLoad::make(std::string url, std::vector<std::pair<std::string, std::string>> headers) {
    for (const auto& [name, value] : headers) {
        if (name.empty()) return std::nullopt;
        for (unsigned char c : name)
            if (!is_token_char(c)) return std::nullopt;
        for (char c : value)
            if (c == '\0' || c == '\n' || c == '\r') return std::nullopt;
    }
    return WebLoad{std::move(url), std::move(headers)};
}

}  // namespace kiv_core::ops
