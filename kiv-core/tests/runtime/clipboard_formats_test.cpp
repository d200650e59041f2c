// Clipboard pictures: types by their first bytes, sizes from headers of untrusted bytes, the
// answer records of clipboard reads, and base64 data URIs both ways.

#include "kiv-core/ops/payload.h"
#include "kiv-core/platform/clipboard/clipboard.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace kiv_core::platform::clipboard {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
Bytes zeros(size_t n) { return Bytes(n, 0); }
Bytes without_last(Bytes b) {
    b.pop_back();
    return b;
}
Bytes le32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }
Bytes be32(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }
Bytes be16(uint32_t v) { return {uint8_t(v >> 8), uint8_t(v)}; }
Bytes le16(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8)}; }

Bytes png(uint32_t w, uint32_t h) { return bytes("\x89PNG\r\n\x1a\n") + zeros(8) + be32(w) + be32(h); }
Bytes bmp(int32_t w, int32_t h) { return bytes("BM") + zeros(16) + le32(uint32_t(w)) + le32(uint32_t(h)); }
Bytes webp(std::string_view chunk, const Bytes& rest) {
    return bytes("RIFF") + zeros(4) + bytes("WEBP") + bytes(chunk) + rest;
}
// A JPEG: the start marker, then the given segments.
Bytes jpeg(const Bytes& segments) { return Bytes{0xFF, 0xD8} + segments; }
Bytes segment(uint8_t marker, const Bytes& body) { return Bytes{0xFF, marker} + be16(uint32_t(body.size() + 2)) + body; }
// A start-of-frame body: precision, height, width, then components.
Bytes frame(uint32_t w, uint32_t h) { return Bytes{8} + be16(h) + be16(w) + Bytes{3, 1, 0x22, 0}; }

std::string sniffed(const Bytes& data) {
    const auto mime = image_mime(data);
    const auto size = image_size(data);
    return fmt::format("{} {}", mime ? std::string(*mime) : "-",
                       size ? fmt::format("{}x{}", size->first, size->second) : "-");
}

TEST(ClipboardImages, TypesAndSizesFromHeaders) {
    struct Case {
        const char* what;
        Bytes data;
        const char* answer;
    };
    const Bytes tiff_ii = bytes(std::string_view("II*\0", 4)) + zeros(20);
    const Case cases[] = {
        {"empty", {}, "- -"},
        {"one byte", bytes("B"), "- -"},
        {"B but not BM", bytes("BXY"), "- -"},
        {"BM alone", bytes("BM"), "image/bmp -"},
        {"PNG of 23 bytes", without_last(png(3, 4)), "image/png -"},
        {"PNG of 24 bytes", png(640, 480), "image/png 640x480"},
        {"PNG header only", bytes("\x89PNG"), "image/png -"},
        {"GIF", bytes("GIF89a") + le16(300) + le16(20), "image/gif 300x20"},
        {"GIF of 9 bytes", bytes("GIF89a") + le16(300) + Bytes{1}, "image/gif -"},
        {"BMP", bmp(12, 34), "image/bmp 12x34"},
        {"BMP with rows top-down", bmp(12, -34), "image/bmp 12x34"},
        {"BMP at the 32-bit ends", bmp(-2147483647 - 1, -2147483647 - 1), "image/bmp 2147483648x2147483648"},
        {"BMP of 25 bytes", without_last(bmp(1, 1)), "image/bmp -"},
        {"WebP extended", webp("VP8X", zeros(8) + Bytes{0xFF, 0x03, 0x00, 0x0F, 0x00, 0x00}), "image/webp 1024x16"},
        {"WebP lossless", webp("VP8L", zeros(5) + le32(99 | (49u << 14))), "image/webp 100x50"},
        {"WebP lossy", webp("VP8 ", zeros(10) + le16(0xC000 | 320) + le16(240)), "image/webp 320x240"},
        {"WebP lossy, 29 bytes", webp("VP8 ", zeros(10) + le16(320) + Bytes{1}), "image/webp -"},
        {"WebP without a VP8 chunk", webp("ABCD", zeros(20)), "image/webp -"},
        {"WebP of 15 bytes", webp("VP8", {}), "image/webp -"},
        {"RIFF not WebP", bytes("RIFF") + zeros(4) + bytes("WAVE") + zeros(20), "- -"},
        {"TIFF little-endian", tiff_ii, "image/tiff -"},
        {"TIFF big-endian", bytes(std::string_view("MM\0*", 4)), "image/tiff -"},
        {"JPEG frame first", jpeg(segment(0xC0, frame(800, 600))), "image/jpeg 800x600"},
        {"JPEG after a table", jpeg(segment(0xC4, zeros(20)) + segment(0xC2, frame(17, 9))), "image/jpeg 17x9"},
        {"JPEG after an app segment", jpeg(segment(0xE0, zeros(14)) + segment(0xC1, frame(5, 6))), "image/jpeg 5x6"},
        // 0xC8 is no frame marker; 0xCC neither.
        {"JPEG, C8 skipped", jpeg(segment(0xC8, zeros(4)) + segment(0xCF, frame(2, 3))), "image/jpeg 2x3"},
        {"JPEG frame in the last eight bytes", jpeg(segment(0xE0, zeros(4)) + Bytes{0xFF, 0xC0, 0, 8, 8, 0, 1, 0}),
         "image/jpeg -"},
        {"JPEG, a segment off the end", jpeg(Bytes{0xFF, 0xE0, 0xFF, 0xF0} + zeros(20)), "image/jpeg -"},
        {"JPEG, no marker byte after a segment", jpeg(segment(0xE0, zeros(4)) + Bytes{0x00, 0xC0} + zeros(20)),
         "image/jpeg -"},
        {"JPEG without its third byte", Bytes{0xFF, 0xD8, 0x00, 0xC0} + zeros(20), "- -"},
        {"JPEG of 11 bytes", jpeg(Bytes{0xFF, 0xC0, 0, 8, 8, 0, 1, 0, 1}), "image/jpeg -"},
    };
    for (const Case& c : cases) EXPECT_EQ(sniffed(c.data), c.answer) << c.what;
}

TEST(ClipboardImages, SniffNeedsBothTypeAndSize) {
    const Bytes p = png(2, 3);
    auto image = Image::sniff(p);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->mime, "image/png");
    EXPECT_EQ(image->width, 2u);
    EXPECT_EQ(image->height, 3u);
    EXPECT_EQ(image->bytes.data(), p.data());
    EXPECT_FALSE(Image::sniff(bytes("BM")));
    EXPECT_FALSE(Image::sniff(bytes(std::string_view("II*\0", 4)) + zeros(100)));
    EXPECT_FALSE(Image::sniff(bytes("not a picture at all")));
}

std::string base64_of(std::string_view raw) {
    const Bytes b = bytes(raw);
    std::string uri = data_uri("t", b);
    return uri.substr(std::string_view("data:t;base64,").size());
}

TEST(ClipboardDataUris, EncodedInStandardBase64WithPadding) {
    EXPECT_EQ(data_uri("image/png", {}), "data:image/png;base64,");
    EXPECT_EQ(base64_of("abc"), "YWJj");
    EXPECT_EQ(base64_of("abcd"), "YWJjZA==");
    EXPECT_EQ(base64_of("abcde"), "YWJjZGU=");
    EXPECT_EQ(base64_of("\xFB\xFF\xBF"), "+/+/");
}

TEST(ClipboardDataUris, DecodedWithEitherAlphabetOrNotAtAll) {
    struct Case {
        std::string_view uri;
        std::optional<std::pair<std::string, std::string>> decoded;
    };
    using P = std::pair<std::string, std::string>;
    const Case cases[] = {
        {"data:image/png;base64,YWJj", P{"image/png", "abc"}},
        {"data:image/png;base64,YW\r\nJj==", P{"image/png", "abc"}},
        {"data:image/png;base64, Y=W J\tj\f", P{"image/png", "abc"}},
        {"data:;base64,YWJjZA", P{"", "abcd"}},
        {"data:image/png;charset=x;base64,YWJjZA==", P{"image/png;charset=x", "abcd"}},
        {"data:a;base64,-_-_", P{"a", "\xFB\xFF\xBF"}},
        {"data:a;base64,+/+/", P{"a", "\xFB\xFF\xBF"}},
        // Bits short of a byte at the end are dropped.
        {"data:a;base64,YWJjZ", P{"a", "abc"}},
        {"data:a;base64,", P{"a", ""}},
        {"data:a;base64,a,b", std::nullopt},
        {"data:a;base64,YW*j", std::nullopt},
        {"data:image/png,YWJj", std::nullopt},
        {"data:base64,YWJj", std::nullopt},
        {"data:a;base64YWJj", std::nullopt},
        {"DATA:a;base64,YWJj", std::nullopt},
        {"image/png;base64,YWJj", std::nullopt},
        {"data:a;base64,YWJj\xC3\xA9", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uri);
        auto decoded = decode_data_uri(c.uri);
        ASSERT_EQ(decoded.has_value(), c.decoded.has_value());
        if (!decoded) continue;
        EXPECT_EQ(decoded->mime, c.decoded->first);
        EXPECT_EQ(std::string(decoded->bytes.begin(), decoded->bytes.end()), c.decoded->second);
    }
    // Every byte value goes there and back.
    Bytes all(256);
    for (size_t i = 0; i < all.size(); ++i) all[i] = uint8_t(i);
    for (size_t n : {0, 1, 2, 3, 255, 256}) {
        auto back = decode_data_uri(data_uri("x/y", std::span(all).first(n)));
        ASSERT_TRUE(back);
        EXPECT_EQ(back->bytes, Bytes(all.begin(), all.begin() + long(n)));
    }
}

TEST(ClipboardDataUris, LongPayloadsGoThereAndBackWithBreaksAnywhere) {
    Bytes raw(100'003);
    uint32_t x = 2463534242u;
    for (uint8_t& b : raw) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = uint8_t(x);
    }
    const std::string uri = data_uri("image/png", raw);
    auto back = decode_data_uri(uri);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->bytes, raw);
    // Line breaks every 76 characters and skipped characters at odd places leave the bytes alone.
    const size_t start = uri.find(',') + 1;
    std::string broken = uri.substr(0, start);
    for (size_t i = start; i < uri.size(); ++i) {
        broken += uri[i];
        if ((i - start) % 76 == 75) broken += "\r\n";
        if ((i - start) % 4099 == 5) broken += " =";
    }
    back = decode_data_uri(broken);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->bytes, raw);
    // One bad character far in is still no URI.
    broken[broken.size() - 1000] = '*';
    EXPECT_FALSE(decode_data_uri(broken));
}

// The record as "name=value" lines.
std::string record(const ops::EventPayload& payload) {
    std::string out;
    for (const auto& f : *payload.field_list()) {
        out += f.name.str() + "=";
        if (auto n = f.value.as_number()) out += fmt::format("{}", *n);
        else if (auto b = f.value.as_bool()) out += *b ? "true" : "false";
        else if (auto t = f.value.as_text()) out += t->size() > 40 ? fmt::format("({} chars)", t->size()) : *t;
        out += ";";
    }
    return out;
}

TEST(ClipboardAnswers, FileAndImageRecords) {
    EXPECT_EQ(record(files_answer(7, {})), "id=7;has=false;files=;");
    EXPECT_EQ(record(files_answer(8, {"/a b", "/c"})), "id=8;has=true;files=/a b\n/c;");

    EXPECT_EQ(record(image_answer(1, false, std::nullopt)), "id=1;has=false;");
    EXPECT_EQ(record(image_answer(2, true, std::nullopt)), "id=2;has=true;");
    const Bytes small = png(5, 6);
    const auto answer = image_answer(3, false, Image::sniff(small));
    EXPECT_EQ(record(answer), "id=3;has=true;uri=(54 chars);width=5;height=6;");
    ASSERT_NE(answer.field("uri"), nullptr);
    EXPECT_EQ(*answer.field("uri")->as_text(), data_uri("image/png", small));

    // The limit is inclusive: one byte more is answered with the byte count only.
    Bytes at_limit = png(1, 1);
    at_limit.resize(MAX_IMAGE_BYTES);
    EXPECT_EQ(record(image_answer(4, true, Image::sniff(at_limit))),
              fmt::format("id=4;has=true;uri=({} chars);width=1;height=1;", 22 + MAX_IMAGE_BYTES / 3 * 4));
    at_limit.push_back(0);
    EXPECT_EQ(record(image_answer(5, true, Image::sniff(at_limit))), "id=5;has=true;tooLarge=50331649;");
}

}  // namespace
}  // namespace kiv_core::platform::clipboard
