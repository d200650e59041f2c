// GIF through giflib, record by record, so that a frame's size is checked before its pixels are read and
// no more frames are read than are kept. Frames are composed on the logical screen with their disposal.

#include "kiv-platform-macos/image/decode.h"
#include "kiv-platform-macos/image/formats.h"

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

}  // namespace

std::optional<Header> probe_gif(std::span<const uint8_t> bytes) {
    if (bytes.size() < 10 || std::memcmp(bytes.data(), "GIF8", 4) != 0) return std::nullopt;
    Header h;
    h.width = uint32_t(bytes[6] | bytes[7] << 8);
    h.height = uint32_t(bytes[8] | bytes[9] << 8);
    h.frames = 0;  // only a full read counts them
    return h;
}

tl::expected<std::vector<Frame>, std::string> read_gif(std::span<const uint8_t> bytes, uint32_t max_frames) {
    Reader reader{bytes, 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&reader, read_bytes, &error);
    if (!gif) return tl::unexpected(std::string("not an image ImageIO can read"));
    Closer closer{gif};
    const uint32_t W = uint32_t(std::max(gif->SWidth, 0)), H = uint32_t(std::max(gif->SHeight, 0));
    if (auto e = too_large(W, H)) return tl::unexpected(*e);
    if (W == 0 || H == 0) return tl::unexpected(std::string("cannot decode the image"));

    auto canvas = std::make_shared<Image>(int(W), int(H));
    canvas->flush();
    std::vector<Frame> out;
    std::vector<GifPixelType> line;
    GraphicsControlBlock gcb{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
    uint64_t pixels_so_far = 0;
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    while (out.size() < max_frames) {
        if (DGifGetRecordType(gif, &type) == GIF_ERROR) break;
        if (type == TERMINATE_RECORD_TYPE) break;
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* ext = nullptr;
            if (DGifGetExtension(gif, &code, &ext) == GIF_ERROR) break;
            if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4) DGifExtensionToGCB(ext[0], ext + 1, &gcb);
            bool broken = false;
            while (ext) {
                if (DGifGetExtensionNext(gif, &ext) == GIF_ERROR) {
                    broken = true;
                    break;
                }
            }
            if (broken) break;
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE) continue;
        if (DGifGetImageDesc(gif) == GIF_ERROR) break;
        const GifImageDesc& d = gif->Image;
        const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
        if (d.Width <= 0 || d.Height <= 0 || d.Left < 0 || d.Top < 0 || !map) break;
        const uint32_t fw = uint32_t(d.Width), fh = uint32_t(d.Height);
        if (too_large(fw, fh) || !frames_fit(pixels_so_far, uint64_t(W) * H)) break;
        std::shared_ptr<Image> before;
        if (gcb.DisposalMode == DISPOSE_PREVIOUS) before = canvas->copy();
        line.resize(fw);
        bool ok = true;
        auto put_row = [&](uint32_t y) {
            if (DGifGetLine(gif, line.data(), int(fw)) == GIF_ERROR) return false;
            const uint32_t cy = uint32_t(d.Top) + y;
            if (cy >= H) return true;
            uint32_t* row = canvas->row(int(cy));
            for (uint32_t x = 0; x < fw; ++x) {
                const uint32_t cx = uint32_t(d.Left) + x;
                if (cx >= W) break;
                const int index = line[x];
                if (index == gcb.TransparentColor || index >= map->ColorCount) continue;
                const GifColorType c = map->Colors[index];
                row[cx] = 0xFF000000u | uint32_t(c.Red) << 16 | uint32_t(c.Green) << 8 | c.Blue;
            }
            return true;
        };
        if (d.Interlace) {
            static constexpr uint32_t START[4] = {0, 4, 2, 1}, STEP[4] = {8, 8, 4, 2};
            for (int pass = 0; pass < 4 && ok; ++pass)
                for (uint32_t y = START[pass]; y < fh && ok; y += STEP[pass]) ok = put_row(y);
        } else {
            for (uint32_t y = 0; y < fh && ok; ++y) ok = put_row(y);
        }
        canvas->mark_dirty();
        if (!ok) break;
        out.push_back({canvas->copy(), double(gcb.DelayTime) / 100.0});
        pixels_so_far += uint64_t(W) * H;
        if (gcb.DisposalMode == DISPOSE_BACKGROUND) {
            canvas->flush();
            for (uint32_t y = uint32_t(d.Top); y < std::min(H, uint32_t(d.Top) + fh); ++y)
                std::fill_n(canvas->row(int(y)) + d.Left, std::min(W, uint32_t(d.Left) + fw) - std::min(W, uint32_t(d.Left)),
                            0u);
            canvas->mark_dirty();
        } else if (gcb.DisposalMode == DISPOSE_PREVIOUS && before) {
            canvas = before;
        }
        gcb = {DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
    }
    if (out.empty()) return tl::unexpected(std::string("cannot decode the image"));
    return out;
}

}  // namespace kiv_platform_macos::image::formats
