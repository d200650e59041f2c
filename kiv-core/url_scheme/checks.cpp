#include "kiv-core/url_scheme/checks.h"

#include "kiv-core/text/unicode.h"
#include "kiv-core/url/url.h"

#include <fmt/format.h>

#include <algorithm>

namespace kiv_core::url_scheme {

namespace {

// Unicode's White_Space characters and the C0 and C1 controls with DEL.
bool refused(char32_t c) {
    if (c <= 0x20 || (c >= 0x7F && c <= 0xA0)) return true;
    switch (c) {
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

bool has_refused_character(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        const text::Utf8Char c = text::read_utf8(text, i);
        if (refused(c.code_point)) return true;
        i += c.length;
    }
    return false;
}

}  // namespace

Checked check_address(std::string_view text) {
    if (text.size() > ADDRESS_LIMIT)
        return tl::unexpected(fmt::format("an address has at most {} bytes (this one has {})", ADDRESS_LIMIT, text.size()));
    if (has_refused_character(text)) return tl::unexpected(std::string("an address has no whitespace or control characters"));
    return {};
}

Checked check_url(std::string_view text, const std::vector<std::string>& schemes) {
    if (text.size() > ADDRESS_LIMIT)
        return tl::unexpected(fmt::format("a link has at most {} bytes (this one has {})", ADDRESS_LIMIT, text.size()));
    if (has_refused_character(text)) return tl::unexpected(std::string("a link has no whitespace or control characters"));
    auto parsed = url::parse(text);
    if (!parsed) return tl::unexpected(fmt::format("a link is not a URL: {}", url::error_text(parsed.error())));
    if (std::find(schemes.begin(), schemes.end(), parsed->scheme) == schemes.end())
        return tl::unexpected(fmt::format("`{}:` is not a scheme the app claims (kiv.json `schemes`)", parsed->scheme));
    return {};
}

Checked check_page_url(std::string_view text) {
    if (auto address = check_address(text); !address) return address;
    auto parsed = url::parse(text);
    if (!parsed) return tl::unexpected(fmt::format("a page's address is not a URL: {}", url::error_text(parsed.error())));
    if (parsed->scheme != "http" && parsed->scheme != "https")
        return tl::unexpected(fmt::format("a page's address is http(s), not `{}:`", parsed->scheme));
    return {};
}

bool same_origin(const std::optional<std::string>& base, std::string_view url) {
    if (!base) return true;
    auto page = url::parse(*base);
    if (!page) return true;
    auto other = url::parse(url);
    if (!other) return false;
    const std::string origin = page->origin();
    // An opaque origin equals no other, itself written again included.
    return origin != "null" && origin == other->origin();
}

}  // namespace kiv_core::url_scheme
