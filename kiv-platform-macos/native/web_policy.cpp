#include "kiv-platform-macos/native/web_policy.h"

#include "kiv-core/access/access.h"
#include "kiv-core/keymap/keymap.h"
#include "kiv-platform-macos/input/keyboard.h"
#include "kiv-core/text/unicode.h"

#include <fmt/format.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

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
    // The application's own content, answered by its handlers.
    for (const auto& scheme : rules.served_schemes)
        if (url.size() > scheme.size() && url[scheme.size()] == ':' && starts_with_ignoring_case(url, scheme)) return true;
    return rules.access->allows_webview(url);
}

bool media_capture_allowed(const std::shared_ptr<const kiv_core::access::Access>& access, bool camera, bool microphone) {
    if (!access) return false;
    if (camera && !access->allows_web_media(kiv_core::access::WebMediaKind::Camera)) return false;
    if (microphone && !access->allows_web_media(kiv_core::access::WebMediaKind::Microphone)) return false;
    return true;
}

// --- input ---

namespace {

// The characters of the US layout by key code, 0 to 50; none where the code gives none.
constexpr char32_t US_KEY_CHARACTERS[51] = {
    U'a', U's', U'd', U'f', U'h', U'g', U'z', U'x', U'c', U'v', 0,    U'b', U'q', U'w', U'e', U'r', U'y',
    U't', U'1', U'2', U'3', U'4', U'6', U'5', U'=', U'9', U'7', U'-', U'8', U'0', U']', U'o', U'u', U'[',
    U'i', U'p', 0,    U'l', U'j', U'\'', U'k', U';', U'\\', U',', U'/', U'n', U'm', U'.', 0,    0,    U'`'};

std::string utf8_of(char32_t c) {
    std::string out;
    kiv_core::text::append_utf8(out, c);
    return out;
}

}  // namespace

kiv_host::web::KeyPress web_key_press(kiv_core::ops::WebKey key) {
    using kiv_core::ops::WebKey;
    switch (key) {
    case WebKey::Enter: return {"\r", "\r", 36, false};
    case WebKey::Tab: return {"\t", "\t", 48, false};
    case WebKey::Escape: return {"\x1B", "\x1B", 53, false};
    case WebKey::Backspace: return {"\x7F", "\x7F", 51, false};
    }
    return {"\r", "\r", 36, false};
}

std::vector<kiv_host::web::KeyPress> web_text_keys(std::string_view text) {
    std::vector<kiv_host::web::KeyPress> keys;
    for (size_t i = 0; i < text.size();) {
        const auto read = kiv_core::text::read_utf8(text, i);
        i += read.length;
        char32_t c = read.code_point == U'\n' ? U'\r' : read.code_point;
        const std::string characters = utf8_of(c);
        if (c == U'\t' || c == U'\r' || c == U' ') {
            keys.push_back({characters, characters, uint16_t(c == U'\t' ? 48 : c == U'\r' ? 36 : 49), false});
            continue;
        }
        if (auto code = input::us_key_code(c)) {
            const bool shift = c >= U'A' && c <= U'Z';
            const char32_t plain = *code < 51 && US_KEY_CHARACTERS[*code] ? US_KEY_CHARACTERS[*code] : c;
            keys.push_back({characters, utf8_of(plain), *code, shift});
            continue;
        }
        bool found = false;
        for (uint16_t k = 0; k < 51 && !found; ++k) {
            if (k == 10 || k == 36 || k == 48 || k == 49 || !US_KEY_CHARACTERS[k]) continue;
            if (kiv_core::keymap::shifted(US_KEY_CHARACTERS[k]) == c) {
                keys.push_back({characters, utf8_of(US_KEY_CHARACTERS[k]), k, true});
                found = true;
            }
        }
        if (!found) keys.push_back({characters, characters, 0xFFFF, false});
    }
    return keys;
}

// --- downloads ---

namespace {

bool dropped_from_file_names(char32_t c) {
    if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) return true;
    if (c == U':' || c == 0x061C || c == 0x200E || c == 0x200F) return true;
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x206F);
}

bool is_unicode_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
           c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The longest start of `text` of at most `bytes` bytes that ends at a character boundary.
std::string_view cut_at_character(std::string_view text, size_t bytes) {
    if (text.size() <= bytes) return text;
    while (bytes > 0 && !kiv_core::text::is_char_boundary(text, bytes)) --bytes;
    return text.substr(0, bytes);
}

}  // namespace

std::string file_name(std::string_view name) {
    const size_t cut = name.find_last_of("/\\");
    if (cut != std::string_view::npos) name.remove_prefix(cut + 1);
    // Characters, malformed sequences read as U+FFFD; the unwanted ones dropped.
    std::u32string kept;
    for (size_t i = 0; i < name.size();) {
        const auto c = kiv_core::text::read_utf8(name, i);
        i += c.length;
        if (!dropped_from_file_names(c.code_point)) kept.push_back(c.code_point);
    }
    size_t first = 0;
    size_t end = kept.size();
    while (first < end && is_unicode_white_space(kept[first])) ++first;
    while (end > first && is_unicode_white_space(kept[end - 1])) --end;
    while (first < end && kept[first] == U'.') ++first;
    std::string out;
    for (size_t i = first; i < end; ++i) kiv_core::text::append_utf8(out, kept[i]);

    if (out.size() > MAX_FILE_NAME_BYTES) {
        const size_t dot = out.rfind('.');
        const size_t first_length = kiv_core::text::utf8_length_at(out, 0);
        if (dot != std::string::npos && first_length + (out.size() - dot) <= MAX_FILE_NAME_BYTES) {
            const std::string extension = out.substr(dot);
            std::string stem(cut_at_character(std::string_view(out).substr(0, dot), MAX_FILE_NAME_BYTES - extension.size()));
            out = stem + extension;
        } else {
            out = std::string(cut_at_character(out, MAX_FILE_NAME_BYTES));
        }
    }
    if (out.empty()) return "download";
    return out;
}

std::string url_file_name(std::string_view url) {
    const size_t end = url.find_first_of("?#");
    if (end != std::string_view::npos) url = url.substr(0, end);
    const size_t slash = url.rfind('/');
    if (slash != std::string_view::npos) url.remove_prefix(slash + 1);
    return file_name(url);
}

std::string new_download_id() {
    std::random_device device;
    std::uniform_int_distribution<uint32_t> word;
    uint8_t bytes[16];
    for (size_t i = 0; i < 16; i += 4) {
        const uint32_t w = word(device);
        std::memcpy(bytes + i, &w, 4);
    }
    bytes[6] = uint8_t((bytes[6] & 0x0F) | 0x40);
    bytes[8] = uint8_t((bytes[8] & 0x3F) | 0x80);
    std::string id;
    for (size_t i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) id.push_back('-');
        id += fmt::format("{:02x}", bytes[i]);
    }
    return id;
}

std::string claim_download_file(const std::filesystem::path& downloads, const std::filesystem::path& directory,
                                const std::string& name) {
    std::error_code error;
    std::filesystem::create_directories(downloads, error);
    if (error) return error.message();
    // The download's own directory is new: one that is already there is not used.
    if (::mkdir(directory.c_str(), 0700) != 0) return std::strerror(errno);
    const int fd = ::open((directory / name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return std::strerror(errno);
    ::close(fd);
    return {};
}

}  // namespace kiv_platform_macos::native
