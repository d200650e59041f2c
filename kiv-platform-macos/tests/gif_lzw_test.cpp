// The frame decoder against giflib's own: for frames giflib writes and for those same frames broken
// in every way a byte can break them, both give the same pixels or both refuse the frame.
#include "kiv-platform-macos/image/gif_lzw.h"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using kiv_platform_macos::image::formats::GifFrameDecoder;
using Bytes = std::vector<uint8_t>;

int write_to(GifFileType* gif, const GifByteType* data, int n) {
    static_cast<Bytes*>(gif->UserData)->insert(static_cast<Bytes*>(gif->UserData)->end(), data, data + n);
    return n;
}

struct Frame {
    uint32_t width, height;
    int colours;  // a power of two from 2 to 256
    bool interlaced;
    Bytes indices;
};

// A one-frame file of the frame's indices, as giflib writes it.
Bytes file_of(const Frame& f) {
    Bytes out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, write_to, &error);
    std::vector<GifColorType> colours(size_t(f.colours));
    for (int i = 0; i < f.colours; ++i) colours[size_t(i)] = {GifByteType(i), GifByteType(i), GifByteType(i)};
    ColorMapObject* map = GifMakeMapObject(f.colours, colours.data());
    EGifPutScreenDesc(gif, int(f.width), int(f.height), 8, 0, map);
    EGifPutImageDesc(gif, 0, 0, int(f.width), int(f.height), f.interlaced, nullptr);
    // giflib takes an interlaced frame's rows in the order they are stored.
    std::vector<uint32_t> order;
    if (f.interlaced) {
        for (auto [s, step] : {std::pair{0u, 8u}, {4u, 8u}, {2u, 4u}, {1u, 2u}})
            for (uint32_t y = s; y < f.height; y += step) order.push_back(y);
    } else {
        for (uint32_t y = 0; y < f.height; ++y) order.push_back(y);
    }
    for (uint32_t y : order) EGifPutLine(gif, const_cast<GifByteType*>(&f.indices[size_t(y) * f.width]), int(f.width));
    GifFreeMapObject(map);
    EGifCloseFile(gif, &error);
    return out;
}

struct Reader {
    const Bytes* bytes;
    size_t at = 0;
};

int read_from(GifFileType* gif, GifByteType* out, int wanted) {
    auto* r = static_cast<Reader*>(gif->UserData);
    const size_t n = std::min(size_t(wanted), r->bytes->size() - r->at);
    std::memcpy(out, r->bytes->data() + r->at, n);
    r->at += n;
    return int(n);
}

// The frame's rows in stored order and the offset past its data, by `ours` or by giflib; nothing when
// the frame is refused. Both start from giflib's reading of the descriptor.
std::optional<std::pair<Bytes, size_t>> decode(const Bytes& file, bool ours) {
    Reader reader{&file};
    int error = 0;
    GifFileType* gif = DGifOpen(&reader, read_from, &error);
    if (!gif) return std::nullopt;
    std::optional<std::pair<Bytes, size_t>> result;
    GifRecordType type{};
    if (DGifGetRecordType(gif, &type) != GIF_ERROR && type == IMAGE_DESC_RECORD_TYPE &&
        DGifGetImageDesc(gif) != GIF_ERROR) {
        const auto w = uint32_t(gif->Image.Width), h = uint32_t(gif->Image.Height);
        Bytes rows(size_t(w) * h);
        if (w == 0 || h == 0 || w * h > 1u << 24) {
            // Not a frame the reader draws.
        } else if (ours) {
            GifFrameDecoder decoder;
            const auto past = decoder.decode(file, reader.at - 1, w, h, [&](uint32_t k, const uint8_t* line) {
                std::memcpy(&rows[size_t(k) * w], line, w);
                return true;
            });
            if (past) result.emplace(std::move(rows), *past);
        } else {
            bool ok = true;
            for (uint32_t k = 0; k < h && ok; ++k) ok = DGifGetLine(gif, &rows[size_t(k) * w], int(w)) != GIF_ERROR;
            if (ok) result.emplace(std::move(rows), reader.at);
        }
    }
    DGifCloseFile(gif, &error);
    return result;
}

// Where the frame's data (its minimum code size) starts.
size_t data_offset(const Bytes& file) {
    Reader reader{&file};
    int error = 0;
    GifFileType* gif = DGifOpen(&reader, read_from, &error);
    GifRecordType type{};
    DGifGetRecordType(gif, &type);
    DGifGetImageDesc(gif);
    DGifCloseFile(gif, &error);
    return reader.at - 1;
}

Frame frame_of(uint32_t w, uint32_t h, int colours, bool interlaced, int pattern, uint32_t seed) {
    Frame f{w, h, colours, interlaced, Bytes(size_t(w) * h)};
    std::mt19937 random(seed);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const uint32_t v = pattern == 0   ? 3                                      // one colour
                               : pattern == 1 ? random()                                // noise
                               : pattern == 2 ? (x / 7 + y / 3)                         // stripes
                                              : (random() % 16 == 0 ? random() : x / 50);  // long runs, some noise
            f.indices[size_t(y) * w + x] = uint8_t(v % uint32_t(colours));
        }
    return f;
}

TEST(GifFrameDecoder, GivesWhatGiflibGivesForItsOwnFrames) {
    struct Case {
        uint32_t w, h;
        int colours;
        bool interlaced;
        int pattern;
    };
    const Case cases[] = {
        {1, 1, 2, false, 0},      {1, 5000, 2, false, 0},  {5000, 1, 256, false, 1}, {300, 200, 256, false, 0},
        {300, 200, 256, false, 1}, {300, 200, 16, false, 2}, {300, 200, 4, true, 3},   {97, 131, 2, true, 1},
        {640, 480, 256, true, 3},  {1000, 1000, 256, false, 0}, {257, 259, 128, false, 1}, {500, 400, 8, false, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " colours " + std::to_string(c.colours) +
                     " pattern " + std::to_string(c.pattern));
        const Frame f = frame_of(c.w, c.h, c.colours, c.interlaced, c.pattern, c.w * 31 + c.h);
        const Bytes file = file_of(f);
        const auto theirs = decode(file, false), ours = decode(file, true);
        ASSERT_TRUE(theirs.has_value());
        ASSERT_TRUE(ours.has_value());
        EXPECT_EQ(ours->second, theirs->second);
        EXPECT_TRUE(ours->first == theirs->first);
    }
}

// Every byte of a frame's data changed in turn (and the data cut short at every length). giflib reads
// codes the table does not hold as best it can; the decoder refuses them (and the reader then hands the
// frame to giflib). Whatever frame the decoder gives, giflib gives the same; whatever giflib refuses,
// the decoder refuses too.
TEST(GifFrameDecoder, GivesOnlyWhatGiflibGivesForBrokenData) {
    for (int pattern : {1, 3}) {
        const Frame f = frame_of(23, 17, pattern == 1 ? 8 : 4, pattern == 3, pattern, 7);
        const Bytes file = file_of(f);
        std::mt19937 random(11);
        int given = 0, refused = 0;
        const size_t code_at = data_offset(file);
        ASSERT_EQ(file[code_at], pattern == 1 ? 3 : 2);
        for (size_t at = 13; at < file.size(); ++at) {
            for (int variant = 0; variant < 4; ++variant) {
                Bytes broken = file;
                if (variant == 3) {
                    broken.resize(at);
                } else {
                    broken[at] = variant == 0 ? uint8_t(broken[at] ^ (1u << (random() % 8)))
                                 : variant == 1 ? uint8_t(0)
                                                : uint8_t(random());
                }
                const auto theirs = decode(broken, false), ours = decode(broken, true);
                SCOPED_TRACE("byte " + std::to_string(at) + " variant " + std::to_string(variant));
                if (ours) {
                    ASSERT_TRUE(theirs.has_value());
                    EXPECT_TRUE(ours->first == theirs->first);
                    EXPECT_EQ(ours->second, theirs->second);
                    ++given;
                } else if (!theirs) {
                    ++refused;
                }
                if (!theirs) {
                    EXPECT_FALSE(ours.has_value());
                }
            }
        }
        EXPECT_GT(given, 0);
        EXPECT_GT(refused, 0);
    }
}

// A long animation's frames compress to a few codes standing for thousands of pixels each: the
// table fills, stays full without a clear code, and the strings at its end are the longest there are.
TEST(GifFrameDecoder, ReadsAFullTableOfLongStrings) {
    const Frame f = frame_of(4000, 4000, 256, false, 0, 1);
    const Bytes file = file_of(f);
    const auto ours = decode(file, true), theirs = decode(file, false);
    ASSERT_TRUE(ours && theirs);
    EXPECT_TRUE(ours->first == theirs->first);
    EXPECT_EQ(ours->second, file.size() - 1);  // the trailer follows
}

}  // namespace
