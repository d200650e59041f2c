#include "kiv-js/web/data_url.h"

#include <algorithm>

namespace kiv_js::web::fetch {

namespace {

// The Unicode White_Space characters, in UTF-8.
constexpr std::string_view DATA_URL_SPACES[] = {
    "\t", "\n", "\v", "\f", "\r", " ", "\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
    "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
    "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80",
};

// The length of the UTF-8 character ending at `end` when it is a Unicode White_Space character, else 0.
size_t data_url_space_before(std::string_view text, size_t end) {
    for (std::string_view space : DATA_URL_SPACES)
        if (end >= space.size() && text.substr(end - space.size(), space.size()) == space) return space.size();
    return 0;
}

size_t data_url_space_at(std::string_view text, size_t start) {
    for (std::string_view space : DATA_URL_SPACES)
        if (text.substr(start, space.size()) == space) return space.size();
    return 0;
}

std::string_view data_url_trim_end(std::string_view text) {
    while (size_t n = data_url_space_before(text, text.size())) text.remove_suffix(n);
    return text;
}

std::string_view data_url_trim(std::string_view text) {
    while (size_t n = data_url_space_at(text, 0)) text.remove_prefix(n);
    return data_url_trim_end(text);
}

int data_url_hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::vector<uint8_t> data_url_percent_decode(std::string_view text) {
    std::vector<uint8_t> out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = data_url_hex(text[i + 1]);
            const int low = data_url_hex(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out.push_back(uint8_t(high * 16 + low));
                i += 2;
                continue;
            }
        }
        out.push_back(uint8_t(text[i]));
    }
    return out;
}

int data_url_sextet(uint8_t c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

std::optional<std::vector<uint8_t>> data_url_base64(const std::vector<uint8_t>& input) {
    std::vector<uint8_t> text;
    text.reserve(input.size());
    for (uint8_t c : input)
        if (c != '\t' && c != '\n' && c != '\f' && c != '\r' && c != ' ') text.push_back(c);
    if (text.size() % 4 == 0) {
        if (text.size() >= 2 && text[text.size() - 1] == '=' && text[text.size() - 2] == '=')
            text.resize(text.size() - 2);
        else if (!text.empty() && text.back() == '=')
            text.pop_back();
    }
    if (text.size() % 4 == 1) return std::nullopt;
    std::vector<uint8_t> out;
    out.reserve(text.size() / 4 * 3 + 2);
    uint32_t bits = 0;
    int count = 0;
    for (uint8_t c : text) {
        const int value = data_url_sextet(c);
        if (value < 0) return std::nullopt;
        bits = (bits << 6) | uint32_t(value);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out.push_back(uint8_t(bits >> count));
            bits &= (1u << count) - 1;
        }
    }
    return out;
}

std::string data_url_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

}  // namespace

std::optional<DataUrl> data_url(std::string_view url) {
    if (!url.starts_with("data:")) return std::nullopt;
    std::string_view rest = url.substr(5);
    rest = rest.substr(0, rest.find('#'));
    const size_t comma = rest.find(',');
    if (comma == std::string_view::npos) return std::nullopt;
    std::string_view mime = data_url_trim(rest.substr(0, comma));
    std::vector<uint8_t> body = data_url_percent_decode(rest.substr(comma + 1));

    const std::string lowered = data_url_lower(mime);
    const std::string_view marked = data_url_trim_end(lowered);
    bool base64 = false;
    if (marked.size() >= 6 && marked.ends_with("base64")) {
        const std::string_view before = data_url_trim_end(marked.substr(0, marked.size() - 6));
        base64 = !before.empty() && before.back() == ';';
    }
    if (base64) {
        mime = data_url_trim_end(mime.substr(0, lowered.rfind("base64")));
        while (!mime.empty() && mime.back() == ';') mime.remove_suffix(1);
        mime = data_url_trim_end(mime);
        std::optional<std::vector<uint8_t>> decoded = data_url_base64(body);
        if (!decoded) return std::nullopt;
        body = std::move(*decoded);
    }
    std::string type(mime);
    if (!type.empty() && type.front() == ';') type = "text/plain" + type;
    if (type.empty() || type.find('/') == std::string::npos) type = "text/plain;charset=US-ASCII";
    return DataUrl{std::move(body), std::move(type)};
}

}  // namespace kiv_js::web::fetch
