#include "image_support.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>

namespace kiv_platform_macos::testing::png {

void put32(Bytes& out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(v >> s));
}
void put16(Bytes& out, uint16_t v) {
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}
void chunk(Bytes& out, const char* type, const Bytes& data) {
    put32(out, uint32_t(data.size()));
    size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    put32(out, uint32_t(crc32(0, out.data() + start, uInt(out.size() - start))));
}

// Straight RGBA pixels of one colour.
Raw raw(uint32_t w, uint32_t h, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    Raw out{w, h, {}};
    for (uint32_t i = 0; i < w * h; ++i) out.rgba.insert(out.rgba.end(), {r, g, b, a});
    return out;
}

// The zlib stream of a PNG's RGBA rows (no filtering).
Bytes idat_of(const Raw& img) {
    Bytes rows;
    for (uint32_t y = 0; y < img.h; ++y) {
        rows.push_back(0);
        rows.insert(rows.end(), img.rgba.begin() + long(y * img.w * 4), img.rgba.begin() + long((y + 1) * img.w * 4));
    }
    uLongf size = compressBound(uLong(rows.size()));
    Bytes out(size);
    compress(out.data(), &size, rows.data(), uLong(rows.size()));
    out.resize(size);
    return out;
}

Bytes ihdr_of(uint32_t w, uint32_t h) {
    Bytes ihdr;
    put32(ihdr, w);
    put32(ihdr, h);
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA
    return ihdr;
}

// An animated PNG of `w`×`h` whose first frame is also its default image.
Bytes apng_of(uint32_t w, uint32_t h, const std::vector<ApngFrame>& frames) {
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    chunk(out, "IHDR", ihdr_of(w, h));
    Bytes actl;
    put32(actl, uint32_t(frames.size()));
    put32(actl, 0);
    chunk(out, "acTL", actl);
    uint32_t seq = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        const auto& f = frames[i];
        Bytes fctl;
        put32(fctl, seq++);
        put32(fctl, f.image.w);
        put32(fctl, f.image.h);
        put32(fctl, f.x);
        put32(fctl, f.y);
        put16(fctl, f.num);
        put16(fctl, f.den);
        fctl.push_back(f.dispose);
        fctl.push_back(f.blend);
        chunk(out, "fcTL", fctl);
        Bytes data = idat_of(f.image);
        if (i == 0) {
            chunk(out, "IDAT", data);
        } else {
            Bytes fdat;
            put32(fdat, seq++);
            fdat.insert(fdat.end(), data.begin(), data.end());
            chunk(out, "fdAT", fdat);
        }
    }
    chunk(out, "IEND", {});
    return out;
}

}  // namespace kiv_platform_macos::testing::png

namespace kiv_platform_macos::testing::jpeg {

using png::Bytes;
using png::put16;
using png::put32;

Bytes jpeg_of(int w, int h, int orientation) {
    jpeg_compress_struct info;
    jpeg_error_mgr err;
    info.err = jpeg_std_error(&err);
    jpeg_create_compress(&info);
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &mem, &size);
    info.image_width = JDIMENSION(w);
    info.image_height = JDIMENSION(h);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 90, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<uint8_t> row(size_t(w) * 3);
    for (int x = 0; x < w; ++x) {
        bool left = x < w / 2;
        row[size_t(x) * 3] = left ? 255 : 0;
        row[size_t(x) * 3 + 1] = 0;
        row[size_t(x) * 3 + 2] = left ? 0 : 255;
    }
    while (info.next_scanline < info.image_height) {
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&info, &r, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    Bytes out(mem, mem + size);
    free(mem);
    if (orientation) {
        // APP1 "Exif" with a big-endian TIFF holding one IFD entry: Orientation (SHORT).
        Bytes tiff = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1};
        put16(tiff, uint16_t(orientation));
        put16(tiff, 0);
        put32(tiff, 0);
        Bytes app1 = {0xFF, 0xE1};
        put16(app1, uint16_t(2 + 6 + tiff.size()));
        app1.insert(app1.end(), {'E', 'x', 'i', 'f', 0, 0});
        app1.insert(app1.end(), tiff.begin(), tiff.end());
        out.insert(out.begin() + 2, app1.begin(), app1.end());
    }
    return out;
}

}  // namespace kiv_platform_macos::testing::jpeg
