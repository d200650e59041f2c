#include "kiv-platform-macos/native/web_policy.h"

#include "kiv-core/access/access.h"

#include <fmt/format.h>

#include <climits>
#include <cstdlib>

namespace kiv_platform_macos::native {

namespace {

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char a = text[i], b = prefix[i];
        if (a >= 'A' && a <= 'Z') a = char(a - 'A' + 'a');
        if (a != b) return false;
    }
    return true;
}

int hex_digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string percent_decoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            int high = hex_digit_value(text[i + 1]);
            int low = hex_digit_value(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out.push_back(char(high * 16 + low));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

// The file a decoded path names with every link resolved, or none when it cannot be resolved.
std::optional<std::string> resolved_path(const std::string& path) {
    if (path.empty() || path.find('\0') != std::string::npos) return std::nullopt;
    char* real = realpath(path.c_str(), nullptr);
    if (!real) return std::nullopt;
    std::string out(real);
    free(real);
    return out;
}

// Whether the local file at `path` (as written in its URL) lies inside `root` once both are
// resolved: a link inside the root that leads out of it does not count as inside.
bool local_file_inside(const std::string& root, const std::string& path) {
    auto real_root = resolved_path(percent_decoded(root));
    auto real_path = resolved_path(percent_decoded(path));
    if (!real_root || !real_path) return false;
    if (*real_root == "/") return true;
    return real_path->size() > real_root->size() && real_path->compare(0, real_root->size(), *real_root) == 0 &&
           (*real_path)[real_root->size()] == '/';
}

}  // namespace

std::optional<std::string> local_file_path(std::string_view url) {
    if (!starts_with_ignoring_case(url, "file://")) return std::nullopt;
    std::string_view rest = url.substr(7);
    size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    std::string_view authority = rest.substr(0, slash);
    if (!authority.empty() && !(authority.size() == 9 && starts_with_ignoring_case(authority, "localhost"))) return std::nullopt;
    std::string_view path = rest.substr(slash);
    size_t end = path.find_first_of("?#");
    return std::string(end == std::string_view::npos ? path : path.substr(0, end));
}

bool has_dot_segment(std::string_view path) {
    std::string decoded = percent_decoded(path);
    std::string_view rest(decoded);
    if (rest.empty()) return false;
    while (true) {
        size_t slash = rest.find('/');
        std::string_view piece = rest.substr(0, slash);
        if (piece == "." || piece == "..") return true;
        if (slash == std::string_view::npos) return false;
        rest.remove_prefix(slash + 1);
    }
}

std::string script_string_literal(std::string_view text) {
    std::string out = "\"";
    out.reserve(text.size() + 2);
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        switch (c) {
        case '\n': out += "\\n"; continue;
        case '\r': out += "\\r"; continue;
        case '"': out += "\\\""; continue;
        case '\\': out += "\\\\"; continue;
        default: break;
        }
        // U+2028 and U+2029 end a line in older script grammars.
        if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
            (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
            out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
            i += 2;
            continue;
        }
        if (c < 0x20) {
            out += fmt::format("\\u{:04x}", unsigned(c));
            continue;
        }
        out.push_back(char(c));
    }
    out.push_back('"');
    return out;
}

bool navigation_allowed(const NavigationRules& rules, std::string_view url, bool main_frame) {
    if (url.empty()) return true;
    if (starts_with_ignoring_case(url, "file:")) {
        // Every frame: a local page reaches only files beneath the directory it was opened from.
        if (!rules.local_root) return false;
        auto path = local_file_path(url);
        if (!path || has_dot_segment(*path)) return false;
        if (path->compare(0, rules.local_root->size(), *rules.local_root) != 0) return false;
        return local_file_inside(*rules.local_root, *path);
    }
    // Before the application is loaded nothing says what it may show.
    if (!rules.access) return url == "about:blank";
    if (!main_frame) return true;
    return rules.access->allows_webview(url);
}

}  // namespace kiv_platform_macos::native
