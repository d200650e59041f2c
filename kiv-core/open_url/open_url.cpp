#include "kiv-core/open_url/open_url.h"

#include "kiv-core/element/system.h"
#include "kiv-core/text/unicode.h"
#include "kiv-core/url/url.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace kiv_core::open_url {

namespace {

constexpr std::array<std::string_view, 7> NEVER_OPENED = {"data", "blob", "file", "about", "asset", "vbscript",
                                                          "javascript"};

bool control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

// Characters that show nothing (or look like a space), with which a text could pass for another.
bool invisible(char32_t c) {
    return c == 0x061C || c == 0x115F || c == 0x1160 || c == 0x180E || c == 0x3164 || c == 0xFEFF || c == 0xFFA0 ||
           (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F) ||
           (c >= 0xFE00 && c <= 0xFE0F);
}

size_t char_count(std::string_view text) {
    size_t n = 0;
    for (size_t i = 0; i < text.size(); i += text::read_utf8(text, i).length) ++n;
    return n;
}

// The byte position after the first `count` characters.
size_t byte_after(std::string_view text, size_t count) {
    size_t i = 0;
    for (; i < text.size() && count > 0; --count) i += text::read_utf8(text, i).length;
    return i;
}

// The start of the tail's middle cut so that `count` characters remain after it.
size_t byte_of_last(std::string_view text, size_t total, size_t count) { return byte_after(text, total - count); }

bool looks_like_scheme(std::string_view text) {
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!alpha(text[0])) return false;
    return std::all_of(text.begin(), text.begin() + std::ptrdiff_t(colon), [&](char c) {
        return alpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    });
}

// Whether the address as typed writes a port after its host: the parser drops a port equal to the
// scheme's default, and a hint should still show what the user wrote.
bool writes_port(std::string_view typed) {
    std::string text;
    for (char c : typed)
        if (c != '\t' && c != '\n' && c != '\r') text.push_back(c);
    std::string_view rest = text;
    while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
    std::string_view authority = rest.substr(0, rest.find_first_of("/\\?#"));
    if (const size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    if (!authority.empty() && authority.front() == '[') {
        const size_t close = authority.find(']');
        authority = close == std::string_view::npos ? std::string_view() : authority.substr(close + 1);
    }
    const size_t colon = authority.find(':');
    if (colon == std::string_view::npos) return false;
    const std::string_view port = authority.substr(colon + 1);
    return std::any_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; });
}

Hint shortened(Hint hint, size_t budget) {
    const size_t h = char_count(hint.head);
    const size_t t = char_count(hint.tail);
    const size_t room = h > budget ? 0 : budget - h;
    if (t <= room) return hint;
    size_t keep = h < budget ? room - 1 : 0;
    keep = std::max<size_t>(keep, 12);
    if (t <= keep) return hint;
    const size_t last = keep / 2;
    const std::string_view tail = hint.tail;
    std::string cut(tail.substr(0, byte_after(tail, keep - last)));
    cut += "\u2026";
    cut += tail.substr(byte_of_last(tail, t, last));
    hint.tail = std::move(cut);
    return hint;
}

}  // namespace

tl::expected<void, std::string> check_url(std::string_view text) {
    if (text.size() > MAX_URL_BYTES)
        return tl::unexpected(
            fmt::format("openUrl: a URL has at most {} bytes (this one has {})", MAX_URL_BYTES, text.size()));
    for (size_t i = 0; i < text.size();) {
        const text::Utf8Char c = text::read_utf8(text, i);
        if (text::is_white_space(c.code_point) || control(c.code_point))
            return tl::unexpected(std::string("openUrl: a URL has no whitespace or control characters"));
        i += c.length;
    }
    auto parsed = url::parse(text);
    if (!parsed) return tl::unexpected(fmt::format("openUrl: not a URL: {} ({})", url::error_text(parsed.error()), text));
    if (std::find(NEVER_OPENED.begin(), NEVER_OPENED.end(), parsed->scheme) != NEVER_OPENED.end())
        return tl::unexpected(fmt::format("openUrl: `{}:` URLs are not opened", parsed->scheme));
    if ((parsed->scheme == "http" || parsed->scheme == "https") && (!parsed->host || parsed->host->empty()))
        return tl::unexpected(fmt::format("openUrl: a web address has a host ({})", text));
    return {};
}

element::system::JsError not_granted(std::string_view url) {
    const std::string_view scheme = url.substr(0, url.find(':'));
    return element::system::JsError::access_denied(
        fmt::format("openUrl: `{0}:` URLs are not granted: add `\"openUrl\": true` (or `{0}` to `\"openUrl\": {{ "
                    "\"schemes\": [...] }}`) to capabilities in kiv.json",
                    scheme),
        "openUrl", url);
}

Hint parsed_parts(const url::Url& url, size_t skip) {
    const std::string href = url.href();
    const url::Url::Offsets at = url.offsets();
    Hint hint;
    const size_t from = std::min(skip, at.authority);
    hint.head = href.substr(from, at.authority - from);
    if (url.host) {
        std::string_view userinfo = std::string_view(href).substr(at.authority, at.host - at.authority);
        if (userinfo.ends_with('@') && char_count(userinfo.substr(0, userinfo.size() - 1)) > 16) {
            hint.head += userinfo.substr(0, byte_after(userinfo, 15));
            hint.head += "\u2026@";
        } else {
            hint.head += userinfo;
        }
        hint.head += std::string_view(href).substr(at.host, at.after_port - at.host);
    }
    hint.tail = href.substr(at.after_port);
    return hint;
}

std::optional<Hint> hint_url(std::string_view text, size_t budget) {
    const std::string_view trimmed = text::trim(text);
    if (trimmed.empty()) return std::nullopt;
    bool escape_non_ascii = false;
    if (trimmed.size() > 1 && trimmed.starts_with("//")) {
        auto parsed = url::parse("https:" + std::string(trimmed));
        if (parsed && parsed->host) {
            Hint hint = parsed_parts(*parsed, 6);
            if (!parsed->port && writes_port(trimmed)) {
                if (auto port = url::default_port(parsed->scheme)) hint.head += ":" + std::to_string(*port);
            }
            return shortened(std::move(hint), budget);
        }
        escape_non_ascii = true;
    } else if (auto parsed = url::parse(trimmed)) {
        return shortened(parsed_parts(*parsed, 0), budget);
    } else {
        escape_non_ascii = looks_like_scheme(trimmed);
    }
    return shortened(Hint{{}, escaped(trimmed, escape_non_ascii)}, budget);
}

std::string escaped(std::string_view text, bool non_ascii) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const text::Utf8Char c = text::read_utf8(text, i);
        const std::string_view bytes = text.substr(i, c.length);
        i += c.length;
        const char32_t cp = c.code_point;
        // A malformed byte is no character at all: it is escaped like an invisible one.
        const bool escape = !c.valid || control(cp) || text::is_white_space(cp) || invisible(cp) || (non_ascii && cp > 0x7F);
        if (!escape) {
            out += bytes;
            continue;
        }
        for (char b : bytes) {
            const auto byte = static_cast<unsigned char>(b);
            out.push_back('%');
            out.push_back(HEX[byte >> 4]);
            out.push_back(HEX[byte & 0xF]);
        }
    }
    return out;
}

}  // namespace kiv_core::open_url
