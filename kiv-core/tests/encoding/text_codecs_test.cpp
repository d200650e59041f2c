// The text codecs: labels, then decoding tables (one row per stream of chunks, each chunk with its
// expected text or refusal), the byte-order mark, and writing UTF-8 into a bounded buffer.

#include "kiv-core/encoding/codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kiv_core::encoding {
namespace {

std::vector<uint8_t> codec_bytes(std::string_view text) { return std::vector<uint8_t>(text.begin(), text.end()); }

TEST(TextCodecs, LabelsAreTrimmedLoweredAndLookedUp) {
    struct Case {
        const char* label;
        std::optional<Encoding> encoding;
    };
    const Case cases[] = {
        {"utf-8", Encoding::Utf8},
        {" UTF8 ", Encoding::Utf8},
        {"\t\n\f\rUnicode-1-1-UTF-8\r", Encoding::Utf8},
        {"x-unicode20utf8", Encoding::Utf8},
        {"utf-16", Encoding::Utf16Le},
        {"UCS-2", Encoding::Utf16Le},
        {"unicodefeff", Encoding::Utf16Le},
        {"utf-16be", Encoding::Utf16Be},
        {"unicodefffe", Encoding::Utf16Be},
        {"latin1", Encoding::Windows1252},
        {"ascii", Encoding::Windows1252},
        {"US-ASCII", Encoding::Windows1252},
        {"iso_8859-1:1987", Encoding::Windows1252},
        {"ansi_x3.4-1968", Encoding::Windows1252},
        {"utf-32", std::nullopt},
        {"gbk", std::nullopt},
        {"null", std::nullopt},
        {"", std::nullopt},
        {"\vutf-8", std::nullopt},
        {"utf 8", std::nullopt},
        {"utf-8\xC2\xA0", std::nullopt},
        {"an-overly-long-label-of-nothing", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(encoding_for_label(c.label), c.encoding);
    }
    EXPECT_EQ(encoding_name(*encoding_for_label("utf-16")), "utf-16le");
    EXPECT_EQ(encoding_name(*encoding_for_label("latin1")), "windows-1252");
    EXPECT_EQ(encoding_name(Encoding::Utf16Be), "utf-16be");
    EXPECT_EQ(encoding_name(Encoding::Utf8), "utf-8");
}

struct CodecChunk {
    std::string bytes;
    bool stream;
    // Empty optional: the chunk is refused.
    std::optional<std::string> text;
};

struct CodecDecodeCase {
    const char* name;
    Encoding encoding;
    bool fatal;
    bool ignore_bom;
    std::vector<CodecChunk> chunks;
};

const std::string FFFD = "\xEF\xBF\xBD";
const std::string EURO = "\xE2\x82\xAC";

TEST(TextCodecs, DecodingFollowsChunksBomsAndFatalMode) {
    using E = Encoding;
    const CodecDecodeCase cases[] = {
        {"utf-8 bom removed", E::Utf8, false, false, {{"\xEF\xBB\xBF" "A", false, "A"}}},
        {"utf-8 bom kept", E::Utf8, false, true, {{"\xEF\xBB\xBF" "A", false, "\xEF\xBB\xBF" "A"}}},
        {"bom checked again after the stream ends", E::Utf8, false, false,
         {{"\xEF\xBB\xBF" "A", false, "A"}, {"\xEF\xBB\xBF" "B", false, "B"}}},
        {"bom only once within a stream", E::Utf8, false, false,
         {{"\xEF\xBB\xBF" "A", true, "A"}, {"\xEF\xBB\xBF" "B", false, "\xEF\xBB\xBF" "B"}}},
        {"split character", E::Utf8, false, false, {{"\xE2\x82", true, ""}, {"\xAC", false, EURO}}},
        {"split bom", E::Utf8, false, false, {{"\xEF\xBB", true, ""}, {"\xBF" "A", false, "A"}}},
        {"bom start that is no bom", E::Utf8, false, false, {{"\xEF", true, ""}, {"A", false, FFFD + "A"}}},
        {"bad byte then a split character", E::Utf8, false, false,
         {{"\xFF\xE2\x82", true, FFFD}, {"\xAC", false, EURO}}},
        {"four-byte character in single bytes", E::Utf8, false, false,
         {{"\xF0", true, ""}, {"\x9F", true, ""}, {"\x98", true, ""}, {"\x80", false, "\xF0\x9F\x98\x80"}}},
        {"cut short at the end", E::Utf8, false, false, {{"a\xE2\x82", false, "a" + FFFD}}},
        {"pending flushed at the end", E::Utf8, false, false, {{"\xE2\x82", true, ""}, {"", false, FFFD}}},
        {"maximal subparts", E::Utf8, false, false,
         {{"\xC0\xAF\xE0\x80\xBF\xED\xA0\x80\xF4\x90\x80\x80\xF0\x9F\x98" "x", false,
           FFFD + FFFD + FFFD + FFFD + FFFD + FFFD + FFFD + FFFD + FFFD + FFFD + FFFD + FFFD + FFFD + "x"}}},
        {"stray continuation is not held", E::Utf8, false, false, {{"a\x80", true, "a" + FFFD}}},
        {"surrogate lead is not held", E::Utf8, false, false, {{"\xED\xA0", true, FFFD + FFFD}}},
        {"utf-8 fatal", E::Utf8, true, false, {{"a\xFF", false, std::nullopt}, {"ok", false, "ok"}}},
        {"utf-8 fatal cut short", E::Utf8, true, false, {{"\xE2\x82", false, std::nullopt}}},
        {"utf-8 fatal waits for the rest", E::Utf8, true, false, {{"\xE2\x82", true, ""}, {"\xAC", false, EURO}}},
        {"fatal failure resets the stream", E::Utf8, true, false,
         {{"\xEF\xBB\xBF\xE2", true, ""}, {"\xFF", false, std::nullopt}, {"\xEF\xBB\xBF" "A", false, "A"}}},
        {"utf-16le", E::Utf16Le, false, false, {{std::string("A\0\xAC\x20", 4), false, "A" + EURO}}},
        {"utf-16le bom", E::Utf16Le, false, false, {{std::string("\xFF\xFE" "A\0", 4), false, "A"}}},
        {"utf-16le odd byte at the end", E::Utf16Le, false, false, {{std::string("A\0B", 3), false, "A" + FFFD}}},
        {"utf-16le odd byte fatal", E::Utf16Le, true, false, {{std::string("A\0B", 3), false, std::nullopt}}},
        {"utf-16le pair", E::Utf16Le, false, false,
         {{std::string("\x3D\xD8\x00\xDE", 4), false, "\xF0\x9F\x98\x80"}}},
        {"utf-16le pair split everywhere", E::Utf16Le, false, false,
         {{"\x3D", true, ""}, {"\xD8", true, ""}, {std::string("\x00", 1), true, ""}, {"\xDE", false, "\xF0\x9F\x98\x80"}}},
        {"utf-16le lone lead then a character", E::Utf16Le, false, false,
         {{std::string("\x3D\xD8" "A\0", 4), false, FFFD + "A"}}},
        {"utf-16le lone lead twice", E::Utf16Le, false, false,
         {{std::string("\x3D\xD8\x3D\xD8\x00\xDE", 6), false, FFFD + "\xF0\x9F\x98\x80"}}},
        {"utf-16le lone trail", E::Utf16Le, false, false, {{std::string("\x00\xDE" "A\0", 4), false, FFFD + "A"}}},
        {"utf-16le lead at the end", E::Utf16Le, false, false, {{std::string("A\0\x3D\xD8", 4), false, "A" + FFFD}}},
        {"utf-16le lone surrogate fatal", E::Utf16Le, true, false, {{std::string("\x00\xDE", 2), false, std::nullopt}}},
        {"utf-16be", E::Utf16Be, false, false, {{std::string("\xFE\xFF\0A\x20\xAC", 6), false, "A" + EURO}}},
        {"utf-16be bom kept", E::Utf16Be, false, true, {{std::string("\xFE\xFF\0A", 4), false, "\xEF\xBB\xBF" "A"}}},
        {"utf-16be le bom is a character", E::Utf16Be, false, false, {{std::string("\xFF\xFE", 2), false, "\xEF\xBF\xBE"}}},
        {"utf-16be split bom", E::Utf16Be, false, false, {{"\xFE", true, ""}, {std::string("\xFF\0A", 3), false, "A"}}},
        {"windows-1252 high bytes", E::Windows1252, false, false,
         {{"\x80\x81\x9F\xA0\xFF" "a", false, EURO + "\xC2\x81" "\xC5\xB8" "\xC2\xA0" "\xC3\xBF" "a"}}},
        {"windows-1252 has no bom", E::Windows1252, true, false,
         {{"\xEF\xBB\xBF", true, "\xC3\xAF\xC2\xBB\xC2\xBF"}}},
    };
    for (const CodecDecodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        Decoder decoder(c.encoding, c.fatal, c.ignore_bom);
        for (size_t i = 0; i < c.chunks.size(); ++i) {
            SCOPED_TRACE("chunk " + std::to_string(i));
            const CodecChunk& chunk = c.chunks[i];
            const std::vector<uint8_t> bytes = codec_bytes(chunk.bytes);
            auto text = decoder.decode(bytes, chunk.stream);
            if (!chunk.text) {
                EXPECT_FALSE(text.has_value());
                continue;
            }
            ASSERT_TRUE(text.has_value());
            EXPECT_EQ(*text, *chunk.text);
            EXPECT_LE(decoder.pending_size(), 3u);
        }
    }
}

TEST(TextCodecs, EveryWindows1252ByteDecodesToOneCharacter) {
    std::string all;
    for (int b = 0; b < 256; ++b) all.push_back(char(b));
    Decoder decoder(Encoding::Windows1252, true);
    auto text = decoder.decode(codec_bytes(all), false);
    ASSERT_TRUE(text.has_value());
    size_t characters = 0;
    for (unsigned char ch : *text)
        if ((ch & 0xC0) != 0x80) ++characters;
    EXPECT_EQ(characters, 256u);
}

TEST(TextCodecs, StreamingInAnySplitGivesTheSameTextAsOneChunk) {
    // Valid and invalid sequences of every length, in both decoders.
    const std::string utf8 = "\xEF\xBB\xBF" "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xFF\xE2\x82" "b\xF0\x9F" "c";
    const std::string utf16 = std::string("\xFF\xFE" "a\0\x3D\xD8\x00\xDE\x00\xDE\x3D\xD8" "b\0\xAC", 15);
    for (auto [encoding, input] : {std::pair{Encoding::Utf8, utf8}, std::pair{Encoding::Utf16Le, utf16}}) {
        Decoder whole(encoding);
        const std::string expected = *whole.decode(codec_bytes(input), false);
        for (size_t size = 1; size <= 4; ++size) {
            SCOPED_TRACE("chunks of " + std::to_string(size));
            Decoder decoder(encoding);
            std::string text;
            for (size_t at = 0; at < input.size(); at += size)
                text += *decoder.decode(codec_bytes(input.substr(at, size)), true);
            text += *decoder.decode({}, false);
            EXPECT_EQ(text, expected);
        }
    }
}

TEST(TextCodecs, EncodeIntoWritesWholeCharactersOnly) {
    struct Case {
        std::string text;
        size_t room;
        uint64_t read;
        uint64_t written;
    };
    const std::string smile = "\xF0\x9F\x98\x80";
    const Case cases[] = {
        {"a" + smile, 4, 1, 1},
        {"a" + smile, 5, 3, 5},
        {"", 4, 0, 0},
        {"abc", 0, 0, 0},
        {"\xC3\xA9\xC3\xA9", 3, 1, 2},
        {EURO + "x", 3, 1, 3},
        {EURO + "x", 2, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + " into " + std::to_string(c.room));
        std::vector<uint8_t> destination(c.room + 2, 0xAA);
        const EncodeIntoResult result = encode_into(c.text, std::span<uint8_t>(destination.data(), c.room));
        EXPECT_EQ(result.read, c.read);
        EXPECT_EQ(result.written, c.written);
        EXPECT_EQ(std::string(destination.begin(), destination.begin() + long(result.written)), c.text.substr(0, result.written));
        EXPECT_EQ(destination[c.room], 0xAA);
    }
}

}  // namespace
}  // namespace kiv_core::encoding
