#include "kiv-core/image/data_uri.h"

#include <sodium.h>

namespace kiv_core::image {

namespace {

constexpr std::string_view PREFIX = "data:";
constexpr std::string_view BASE64 = ";base64";

int base64_digit(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+' || c == '-') return 62;
    if (c == '/' || c == '_') return 63;
    return -1;
}

int hex_digit(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

tl::expected<std::vector<uint8_t>, std::string> decode_base64(std::string_view payload) {
    std::vector<uint8_t> out;
    out.reserve(payload.size() / 4 * 3 + 2);
    uint32_t acc = 0;
    int bits = 0;
    for (unsigned char c : payload) {
        if (c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ' || c == '=') continue;
        int d = base64_digit(c);
        if (d < 0) return tl::make_unexpected(std::string("invalid base64 in a data: URI"));
        acc = (acc << 6) | static_cast<uint32_t>(d);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<uint8_t>(acc >> bits));
            acc &= (1u << bits) - 1;
        }
    }
    // Fewer than 8 bits left over are padding: a payload without its final "=" reads the same.
    return out;
}

std::vector<uint8_t> percent_decode(std::string_view payload) {
    std::vector<uint8_t> out;
    out.reserve(payload.size());
    for (size_t i = 0; i < payload.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(payload[i]);
        if (c == '%' && i + 2 < payload.size()) {
            int hi = hex_digit(static_cast<unsigned char>(payload[i + 1]));
            int lo = hex_digit(static_cast<unsigned char>(payload[i + 2]));
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<uint8_t>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(c);
    }
    return out;
}

}  // namespace

tl::expected<DataUri, std::string> decode_data_uri(std::string_view text) {
    if (text.substr(0, PREFIX.size()) != PREFIX) return tl::make_unexpected(std::string("not a data: URI"));
    std::string_view rest = text.substr(PREFIX.size());
    size_t comma = rest.find(',');
    if (comma == std::string_view::npos) return tl::make_unexpected(std::string("malformed data: URI"));
    std::string_view header = rest.substr(0, comma);
    std::string_view payload = rest.substr(comma + 1);
    if (header.size() >= BASE64.size() && header.substr(header.size() - BASE64.size()) == BASE64) {
        auto bytes = decode_base64(payload);
        if (!bytes) return tl::make_unexpected(std::move(bytes.error()));
        return DataUri{std::string(header.substr(0, header.size() - BASE64.size())), std::move(*bytes)};
    }
    return DataUri{std::string(header), percent_decode(payload)};
}

std::string data_key(std::string_view media_type, std::span<const uint8_t> bytes) {
    std::string_view type = media_type.substr(0, media_type.find(';'));
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, bytes.data(), bytes.size());
    static constexpr char HEX[] = "0123456789abcdef";
    std::string key;
    key.reserve(PREFIX.size() + type.size() + 9 + 32);
    key.append(PREFIX).append(type).append(";kiv-key=");
    for (size_t i = 0; i < 16; ++i) {
        key.push_back(HEX[digest[i] >> 4]);
        key.push_back(HEX[digest[i] & 15]);
    }
    return key;
}

}  // namespace kiv_core::image
