// JPEG through libjpeg-turbo, decoded at the smallest DCT scale that still covers the size wanted, and
// the EXIF orientation read from the file's APP1 segment by our own bounds-checked reader.

#include "kiv-platform-macos/image/decode.h"
#include "kiv-platform-macos/image/formats.h"

#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>

#include <algorithm>
#include <cstring>

namespace kiv_platform_macos::image::formats {

using kiv_host::canvas::Image;

namespace {

struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

[[noreturn]] void error_exit(j_common_ptr info) {
    auto* manager = reinterpret_cast<ErrorManager*>(info->err);
    std::longjmp(manager->jump, 1);
}

void silent(j_common_ptr, int) {}
void silent_output(j_common_ptr) {}

// The orientation in a TIFF structure (the body of an Exif segment).
uint8_t tiff_orientation(std::span<const uint8_t> t) {
    if (t.size() < 8) return 1;
    bool little;
    if (t[0] == 'I' && t[1] == 'I')
        little = true;
    else if (t[0] == 'M' && t[1] == 'M')
        little = false;
    else
        return 1;
    auto u16 = [&](size_t at) -> uint32_t {
        return little ? uint32_t(t[at] | t[at + 1] << 8) : uint32_t(t[at] << 8 | t[at + 1]);
    };
    auto u32 = [&](size_t at) -> uint32_t {
        return little ? uint32_t(t[at]) | uint32_t(t[at + 1]) << 8 | uint32_t(t[at + 2]) << 16 | uint32_t(t[at + 3]) << 24
                      : uint32_t(t[at]) << 24 | uint32_t(t[at + 1]) << 16 | uint32_t(t[at + 2]) << 8 | uint32_t(t[at + 3]);
    };
    if (u16(2) != 42) return 1;
    const uint32_t ifd = u32(4);
    if (ifd > t.size() - 2) return 1;
    const uint32_t count = u16(ifd);
    for (uint32_t i = 0; i < count; ++i) {
        const size_t entry = size_t(ifd) + 2 + size_t(i) * 12;
        if (entry + 12 > t.size()) break;
        if (u16(entry) != 0x0112) continue;
        if (u16(entry + 2) != 3) return 1;  // SHORT
        const uint32_t value = u16(entry + 8);
        return value >= 1 && value <= 8 ? uint8_t(value) : 1;
    }
    return 1;
}

}  // namespace

uint8_t jpeg_orientation(std::span<const uint8_t> bytes) {
    if (bytes.size() < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8) return 1;
    size_t at = 2;
    while (at + 4 <= bytes.size()) {
        if (bytes[at] != 0xFF) return 1;
        const uint8_t marker = bytes[at + 1];
        if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01 || marker == 0xFF) {
            at += marker == 0xFF ? 1 : 2;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9) return 1;  // image data: no more metadata
        const size_t length = size_t(bytes[at + 2]) << 8 | bytes[at + 3];
        if (length < 2 || at + 2 + length > bytes.size()) return 1;
        auto body = bytes.subspan(at + 4, length - 2);
        if (marker == 0xE1 && body.size() > 6 && std::memcmp(body.data(), "Exif\0\0", 6) == 0)
            return tiff_orientation(body.subspan(6));
        at += 2 + length;
    }
    return 1;
}

std::optional<Header> probe_jpeg(std::span<const uint8_t> bytes) {
    if (bytes.size() < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8) return std::nullopt;
    size_t at = 2;
    while (at + 4 <= bytes.size()) {
        if (bytes[at] != 0xFF) return std::nullopt;
        const uint8_t marker = bytes[at + 1];
        if (marker == 0xFF) {
            ++at;
            continue;
        }
        if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
            at += 2;
            continue;
        }
        const size_t length = size_t(bytes[at + 2]) << 8 | bytes[at + 3];
        if (length < 2 || at + 2 + length > bytes.size()) return std::nullopt;
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame && length >= 7) {
            Header h;
            h.height = uint32_t(bytes[at + 5]) << 8 | bytes[at + 6];
            h.width = uint32_t(bytes[at + 7]) << 8 | bytes[at + 8];
            h.orientation = jpeg_orientation(bytes);
            return h;
        }
        if (marker == 0xDA) return std::nullopt;
        at += 2 + length;
    }
    return std::nullopt;
}

namespace {

// One JPEG read: libjpeg reports errors by a long jump, so everything the read touches lives here, outside
// the frame that sets the jump.
struct JpegRead {
    jpeg_decompress_struct info;
    ErrorManager errors;
    std::vector<uint32_t> row;  // one scanline as libjpeg gives it: ARGB32 words
    std::optional<Gather> gather;
    std::optional<std::string> refused;
    bool created = false;

    ~JpegRead() {
        if (created) jpeg_destroy_decompress(&info);
    }
};

// False when libjpeg stopped on an error.
bool run_jpeg_read(JpegRead& r, std::span<const uint8_t> bytes, uint32_t longest, uint8_t orientation) {
    if (setjmp(r.errors.jump)) return false;
    jpeg_create_decompress(&r.info);
    r.created = true;
    jpeg_mem_src(&r.info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&r.info, TRUE);
    if (auto e = too_large(r.info.image_width, r.info.image_height)) {
        r.refused = *e;
        return true;
    }
    r.info.out_color_space = JCS_EXT_BGRA;  // the bytes of a native ARGB32 word on little-endian machines
    const uint32_t side = std::max(r.info.image_width, r.info.image_height);
    if (longest > 0) {
        // The smallest DCT scale whose result still has the longest side wanted.
        unsigned denom = 1;
        for (unsigned d : {8u, 4u, 2u})
            if ((side + d - 1) / d >= longest) {
                denom = d;
                break;
            }
        r.info.scale_num = 1;
        r.info.scale_denom = denom;
    }
    jpeg_calc_output_dimensions(&r.info);
    const uint32_t width = r.info.output_width, height = r.info.output_height;
    // What the DCT scale leaves is gathered the rest of the way as the scanlines come, and turned
    // upright on the way: the file's own size is never held.
    r.gather.emplace(width, height, gather_step(std::max(width, height), longest), orientation, false);
    if (!r.gather->ready()) {
        r.refused = "cannot decode the image";
        return true;
    }
    r.row.resize(width);
    jpeg_start_decompress(&r.info);
    while (r.info.output_scanline < r.info.output_height) {
        const uint32_t y = r.info.output_scanline;
        JSAMPROW row = reinterpret_cast<JSAMPROW>(r.row.data());
        if (jpeg_read_scanlines(&r.info, &row, 1) != 1) break;
        r.gather->put(y, r.row.data(), 0, 1, width);
    }
    jpeg_finish_decompress(&r.info);
    return true;
}

}  // namespace

tl::expected<std::vector<Frame>, std::string> read_jpeg(std::span<const uint8_t> bytes, uint32_t longest) {
    JpegRead r;
    r.info.err = jpeg_std_error(&r.errors.base);
    r.errors.base.error_exit = error_exit;
    r.errors.base.emit_message = silent;
    r.errors.base.output_message = silent_output;
    if (!run_jpeg_read(r, bytes, longest, jpeg_orientation(bytes))) return tl::unexpected(std::string("cannot decode the image"));
    if (r.refused) return tl::unexpected(*r.refused);
    auto image = r.gather->finish();
    if (!image) return tl::unexpected(std::string("cannot decode the image"));
    return std::vector<Frame>{{image, std::nullopt}};
}

}  // namespace kiv_platform_macos::image::formats
