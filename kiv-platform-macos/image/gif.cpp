// GIF through giflib, record by record, so that a frame's size is checked before its pixels are read and
// no more frames are read than are kept. Frames are composed on the logical screen with their disposal.
// A few bytes can claim a large screen and many tiny frames: the frames are counted first (their pixel
// data skipped, not decoded) and refused together when their screens would exceed the pixel limit. Each
// frame kept is the screen it was drawn on, so the only work on the whole screen is one copy for each
// frame after the first; the rest (its pixels, what its disposal saves and clears or puts back) covers
// the frame's own rectangle.

#include "kiv-platform-macos/image/decode.h"
#include "kiv-platform-macos/image/formats.h"
#include "kiv-platform-macos/image/gif_lzw.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>

namespace kiv_platform_macos::image::formats {

using kiv_host::canvas::Image;

namespace {

struct Reader {
    std::span<const uint8_t> bytes;
    size_t at = 0;
};

int read_bytes(GifFileType* gif, GifByteType* out, int wanted) {
    auto* r = static_cast<Reader*>(gif->UserData);
    const size_t n = std::min(size_t(std::max(wanted, 0)), r->bytes.size() - r->at);
    std::memcpy(out, r->bytes.data() + r->at, n);
    r->at += n;
    return int(n);
}

struct Closer {
    GifFileType* gif;
    ~Closer() {
        int error = 0;
        if (gif) DGifCloseFile(gif, &error);
    }
};

// Skips an extension's sub-blocks; false when the file breaks off.
bool skip_extension(GifFileType* gif, GifByteType* ext) {
    while (ext) {
        if (DGifGetExtensionNext(gif, &ext) == GIF_ERROR) return false;
    }
    return true;
}

// Whether the image descriptor just read describes a frame that can be drawn: one the reading stops at
// otherwise.
bool drawable(const GifFileType* gif) {
    const GifImageDesc& d = gif->Image;
    if (d.Width <= 0 || d.Height <= 0 || d.Left < 0 || d.Top < 0 || !(d.ColorMap || gif->SColorMap)) return false;
    return !too_large(uint32_t(d.Width), uint32_t(d.Height));
}

// The frames the file holds, up to `limit` and up to the first that cannot be drawn or whose compressed
// data breaks off; read without decoding a pixel.
uint32_t count_frames(std::span<const uint8_t> bytes, uint32_t limit) {
    Reader reader{bytes, 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&reader, read_bytes, &error);
    if (!gif) return 0;
    Closer closer{gif};
    uint32_t frames = 0;
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    while (frames < limit && DGifGetRecordType(gif, &type) != GIF_ERROR && type != TERMINATE_RECORD_TYPE) {
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* ext = nullptr;
            if (DGifGetExtension(gif, &code, &ext) == GIF_ERROR || !skip_extension(gif, ext)) break;
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE) continue;
        int code_size = 0;
        GifByteType* block = nullptr;
        if (DGifGetImageDesc(gif) == GIF_ERROR || !drawable(gif) || DGifGetCode(gif, &code_size, &block) == GIF_ERROR)
            break;
        bool whole = true;
        while (block && whole) whole = DGifGetCodeNext(gif, &block) != GIF_ERROR;
        if (!whole) break;
        ++frames;
    }
    return frames;
}

// The part of the screen (as drawn, in the grid's pixels) a frame covers, and the pixels under it when
// its disposal puts them back.
struct SavedRect {
    uint32_t x = 0, y = 0, width = 0, height = 0;
    std::vector<uint32_t> pixels;

    static SavedRect of(const GifImageDesc& d, const Grid& grid) {
        const uint32_t left = uint32_t(d.Left), top = uint32_t(d.Top);
        const uint32_t x0 = grid.column_from(std::min(grid.W, left)), y0 = grid.row_from(std::min(grid.H, top));
        const uint32_t x1 = grid.column_from(uint32_t(std::min<uint64_t>(grid.W, uint64_t(left) + uint32_t(d.Width))));
        const uint32_t y1 = grid.row_from(uint32_t(std::min<uint64_t>(grid.H, uint64_t(top) + uint32_t(d.Height))));
        return {x0, y0, x1 - x0, y1 - y0, {}};
    }
    void save(const Image& canvas) {
        pixels.resize(size_t(width) * height);
        for (uint32_t r = 0; r < height; ++r)
            std::copy_n(canvas.row(int(y + r)) + x, width, pixels.data() + size_t(r) * width);
    }
    void restore(Image& canvas) const {
        for (uint32_t r = 0; r < height; ++r)
            std::copy_n(pixels.data() + size_t(r) * width, width, canvas.row(int(y + r)) + x);
    }
    void clear(Image& canvas) const {
        for (uint32_t r = 0; r < height; ++r) std::fill_n(canvas.row(int(y + r)) + x, width, 0u);
    }
};

// The row of an interlaced frame of `height` rows that comes `k`th in its data: every eighth row from 0,
// every eighth from 4, every fourth from 2, then every second from 1.
uint32_t interlaced_row(uint32_t k, uint32_t height) {
    static constexpr uint32_t START[4] = {0, 4, 2, 1}, STEP[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass) {
        const uint32_t in_pass = height > START[pass] ? (height - START[pass] + STEP[pass] - 1) / STEP[pass] : 0;
        if (k < in_pass) return START[pass] + k * STEP[pass];
        k -= in_pass;
    }
    return height;
}

}  // namespace

std::optional<Header> probe_gif(std::span<const uint8_t> bytes) {
    if (bytes.size() < 10 || std::memcmp(bytes.data(), "GIF8", 4) != 0) return std::nullopt;
    Header h;
    h.width = uint32_t(bytes[6] | bytes[7] << 8);
    h.height = uint32_t(bytes[8] | bytes[9] << 8);
    h.frames = 0;  // only a full read counts them
    return h;
}

tl::expected<std::vector<Frame>, std::string> read_gif(std::span<const uint8_t> bytes, uint32_t max_frames,
                                                       uint32_t longest) {
    Reader reader{bytes, 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&reader, read_bytes, &error);
    if (!gif) return tl::unexpected(std::string("not an image ImageIO can read"));
    Closer closer{gif};
    const uint32_t W = uint32_t(std::max(gif->SWidth, 0)), H = uint32_t(std::max(gif->SHeight, 0));
    if (auto e = too_large(W, H)) return tl::unexpected(*e);
    if (W == 0 || H == 0) return tl::unexpected(std::string("cannot decode the image"));
    // Every frame kept is a whole screen at the kept size: the count is checked before the screen is made.
    const Size work = working_screen(W, H, longest), kept = fit_longest(W, H, longest);
    if (max_frames > 1) {
        if (auto e = frames_too_large(count_frames(bytes, max_frames), kept.width, kept.height))
            return tl::unexpected(*e);
    }

    // One screen, drawn at the size the frames are kept at (or a few times that): every frame's rows are
    // decoded, but only the pixels the drawn screen shows are put on it, and each frame kept is the
    // screen copied out at the kept size.
    const Grid grid = Grid::of(W, H, work.width, work.height);
    auto canvas = std::make_shared<Image>(int(work.width), int(work.height));
    if (uint32_t(canvas->width()) != work.width || uint32_t(canvas->height()) != work.height)
        return tl::unexpected(std::string("cannot decode the image"));
    std::vector<Frame> out;
    // What the last frame kept asks of the screen before the next one is drawn on it.
    SavedRect last_covered;
    int last_disposal = DISPOSAL_UNSPECIFIED;
    std::vector<GifPixelType> line;
    GifFrameDecoder decoder;
    GraphicsControlBlock gcb{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    while (out.size() < max_frames) {
        if (DGifGetRecordType(gif, &type) == GIF_ERROR) break;
        if (type == TERMINATE_RECORD_TYPE) break;
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* ext = nullptr;
            if (DGifGetExtension(gif, &code, &ext) == GIF_ERROR) break;
            if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4) DGifExtensionToGCB(ext[0], ext + 1, &gcb);
            if (!skip_extension(gif, ext)) break;
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE) continue;
        if (DGifGetImageDesc(gif) == GIF_ERROR) break;
        const GifImageDesc& d = gif->Image;
        const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
        if (!drawable(gif)) break;
        const uint32_t fw = uint32_t(d.Width), fh = uint32_t(d.Height);
        // The screen as this frame finds it: the last one's with that frame disposed of.
        canvas->flush();
        if (last_disposal == DISPOSE_BACKGROUND) last_covered.clear(*canvas);
        if (last_disposal == DISPOSE_PREVIOUS) last_covered.restore(*canvas);
        SavedRect covered = SavedRect::of(d, grid);
        if (gcb.DisposalMode == DISPOSE_PREVIOUS) covered.save(*canvas);
        bool ok = true;
        auto put_row = [&](uint32_t y, const GifPixelType* pixels) {
            const uint64_t sy = uint64_t(uint32_t(d.Top)) + y;
            if (sy >= H) return;
            // The drawn row that shows this source row, if any.
            const uint32_t cy = grid.row_from(uint32_t(sy));
            if (cy >= grid.h || grid.ys[cy] != sy) return;
            uint32_t* row = canvas->row(int(cy));
            for (uint32_t cx = covered.x; cx < covered.x + covered.width; ++cx) {
                const int index = pixels[grid.xs[cx] - uint32_t(d.Left)];
                if (index == gcb.TransparentColor || index >= map->ColorCount) continue;
                const GifColorType c = map->Colors[index];
                row[cx] = 0xFF000000u | uint32_t(c.Red) << 16 | uint32_t(c.Green) << 8 | c.Blue;
            }
        };
        // giflib has read the minimum code size: the frame's data starts at that byte, and giflib has
        // read none of it yet. The rows are expanded here, a copy per string; data the decoder refuses
        // (a code the table does not hold, which giflib reads as best it can, or a broken stream) is
        // read again from its start by giflib, whose rows agree with the ones already drawn.
        const size_t data_at = reader.at - 1;
        const bool interlaced = d.Interlace;
        const auto past = decoder.decode(bytes, data_at, fw, fh, [&](uint32_t k, const uint8_t* pixels) {
            put_row(interlaced ? interlaced_row(k, fh) : k, pixels);
            return true;
        });
        if (past) {
            reader.at = *past;
        } else {
            reader.at = data_at + 1;
            line.resize(fw);
            for (uint32_t k = 0; k < fh && ok; ++k) {
                ok = DGifGetLine(gif, line.data(), int(fw)) != GIF_ERROR;
                if (ok) put_row(interlaced ? interlaced_row(k, fh) : k, line.data());
            }
        }
        canvas->mark_dirty();
        if (!ok) break;
        auto frame = scaled(*canvas, kept);
        if (!frame) break;
        out.push_back({std::move(frame), double(gcb.DelayTime) / 100.0});
        last_covered = std::move(covered);
        last_disposal = gcb.DisposalMode;
        gcb = {DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
    }
    if (out.empty()) return tl::unexpected(std::string("cannot decode the image"));
    return out;
}

}  // namespace kiv_platform_macos::image::formats
