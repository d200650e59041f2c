#pragma once
// Inline image bytes: decoding the text of a "data:" URI, and the key under which inline bytes are
// cached, so that the same inline image is read, cached and decoded once however often it occurs.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

namespace kiv_core::image {

struct DataUri {
    std::string media_type;  // as written, parameters included (possibly empty)
    std::vector<uint8_t> bytes;
};

// Decodes base64 payloads (standard and URL-safe alphabets, white space and "=" skipped) and
// percent-encoded ones. Errors: "not a data: URI", "malformed data: URI",
// "invalid base64 in a data: URI".
tl::expected<DataUri, std::string> decode_data_uri(std::string_view text);

// "data:<media type without parameters>;kiv-key=<first 16 bytes of the SHA-256 digest, in hex>".
std::string data_key(std::string_view media_type, std::span<const uint8_t> bytes);

}  // namespace kiv_core::image
