#include "kiv-core/ops/values.h"

namespace kiv_core::ops {

namespace {
int scale_bit(double ratio) {
    if (ratio == 1) return 1;
    if (ratio == 1.5) return 2;
    if (ratio == 2) return 4;
    if (ratio == 3) return 8;
    if (ratio == 4) return 16;
    return 0;
}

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

ImageScales& ImageScales::add(double ratio) {
    bits |= static_cast<uint8_t>(scale_bit(ratio));
    return *this;
}

bool ImageScales::has(double ratio) const {
    int bit = scale_bit(ratio);
    return bit != 0 && (bits & bit) != 0;
}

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
