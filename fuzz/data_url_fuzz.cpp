// "data:" URLs as fetch answers them without the network: the media type before the comma, the body
// after it with its escapes decoded, or decoded as forgiving base64 when marked so. Decoding only
// ever shrinks the body and a URL that reads has a media type; the input's own bytes put into a
// data URL, percent-escaped or as base64, come back unchanged.
#include "kiv-js/web/data_url.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

std::string data_url_fuzz_base64(const uint8_t* data, size_t size) {
    static constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < size; i += 3) {
        const uint32_t n = uint32_t(data[i]) << 16 | (i + 1 < size ? uint32_t(data[i + 1]) << 8 : 0) |
                           (i + 2 < size ? uint32_t(data[i + 2]) : 0);
        out += ALPHABET[n >> 18 & 63];
        out += ALPHABET[n >> 12 & 63];
        out += i + 1 < size ? ALPHABET[n >> 6 & 63] : '=';
        out += i + 2 < size ? ALPHABET[n & 63] : '=';
    }
    return out;
}

void data_url_fuzz_round_trip(const std::string& url, const uint8_t* data, size_t size) {
    auto read = kiv_js::web::fetch::data_url(url);
    if (!read || read->body != std::vector<uint8_t>(data, data + size)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto read = kiv_js::web::fetch::data_url(text);
    if (read && (read->body.size() > size || read->mime_type.empty())) std::abort();

    std::string escaped = "data:application/octet-stream,";
    for (size_t i = 0; i < size; ++i) {
        static constexpr char HEX[] = "0123456789ABCDEF";
        escaped += '%';
        escaped += HEX[data[i] >> 4];
        escaped += HEX[data[i] & 15];
    }
    data_url_fuzz_round_trip(escaped, data, size);
    data_url_fuzz_round_trip("data:image/png ; BASE64," + data_url_fuzz_base64(data, size), data, size);
    return 0;
}
