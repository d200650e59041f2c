#pragma once
// What the engine and the platform share about clipboard pictures: the image types recognised by
// their first bytes, the pixel size read from their headers, the answer records of clipboard reads,
// and base64 data URIs both ways. Every function is pure; the bytes are untrusted, so each read
// of a header is bounds-checked and an unreadable header answers nothing.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kiv_core::ops {
class EventPayload;
}

namespace kiv_core::platform::clipboard {

// Pictures of more bytes are answered with their size only.
inline constexpr size_t MAX_IMAGE_BYTES = 50'331'648;

// A recognised picture: the caller's bytes, its media type and its size in pixels.
struct Image {
    std::span<const uint8_t> bytes;
    std::string_view mime;
    uint32_t width = 0;
    uint32_t height = 0;

    // Present only when both the type and the size are known (never for a TIFF).
    static std::optional<Image> sniff(std::span<const uint8_t> bytes);
};

// "image/png", "image/jpeg", "image/gif", "image/bmp", "image/webp" or "image/tiff", by the first
// bytes; none for anything else.
std::optional<std::string_view> image_mime(std::span<const uint8_t> bytes);
// Width and height from the header of a PNG, GIF, BMP, WebP or JPEG.
std::optional<std::pair<uint32_t, uint32_t>> image_size(std::span<const uint8_t> bytes);

// The record of a file read: "id", "has" (any file) and "files" (the paths, one a line).
ops::EventPayload files_answer(uint32_t id, const std::vector<std::string>& paths);
// The record of an image read: "id", "has" (true with an image, else `has`), and for an image
// either "uri", "width" and "height", or "tooLarge" with its byte count past the limit.
ops::EventPayload image_answer(uint32_t id, bool has, const std::optional<Image>& image);

// "data:{mime};base64,{standard base64 with padding}".
std::string data_uri(std::string_view mime, std::span<const uint8_t> bytes);

struct DecodedUri {
    std::string mime;
    std::vector<uint8_t> bytes;
};
// A "data:…;base64," URI: its media type (parameters kept, possibly empty) and its bytes. Both
// base64 alphabets are read, white space and "=" are skipped anywhere; anything else is no URI.
std::optional<DecodedUri> decode_data_uri(std::string_view text);

}  // namespace kiv_core::platform::clipboard
