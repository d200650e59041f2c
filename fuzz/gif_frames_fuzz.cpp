// One GIF frame's compressed data as a file hands it in, read by the frame decoder and by giflib: a
// frame the decoder gives is the frame giflib gives, row for row, and one giflib refuses the decoder
// refuses too. The first bytes choose the frame's size, the minimum code size and interlacing; the rest
// is the data after the code size.
#include "kiv-platform-macos/image/gif_lzw.h"

#include <gif_lib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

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

std::optional<Bytes> decode(const Bytes& file, bool ours) {
    Reader reader{&file};
    int error = 0;
    GifFileType* gif = DGifOpen(&reader, read_from, &error);
    if (!gif) return std::nullopt;
    std::optional<Bytes> result;
    GifRecordType type{};
    if (DGifGetRecordType(gif, &type) != GIF_ERROR && type == IMAGE_DESC_RECORD_TYPE && DGifGetImageDesc(gif) != GIF_ERROR) {
        const auto w = uint32_t(gif->Image.Width), h = uint32_t(gif->Image.Height);
        Bytes rows(size_t(w) * h);
        if (ours) {
            kiv_platform_macos::image::formats::GifFrameDecoder decoder;
            if (decoder.decode(file, reader.at - 1, w, h, [&](uint32_t k, const uint8_t* line) {
                    std::memcpy(&rows[size_t(k) * w], line, w);
                    return true;
                }))
                result = std::move(rows);
        } else {
            bool ok = true;
            for (uint32_t k = 0; k < h && ok; ++k) ok = DGifGetLine(gif, &rows[size_t(k) * w], int(w)) != GIF_ERROR;
            if (ok) result = std::move(rows);
        }
    }
    DGifCloseFile(gif, &error);
    return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const uint32_t w = 1 + data[0] % 64, h = 1 + data[1] % 64;
    const uint8_t code_size = uint8_t(2 + (data[2] & 7) % 7), interlaced = data[2] & 0x80 ? 0x40 : 0;
    Bytes file = {'G', 'I', 'F', '8', '9', 'a', uint8_t(w), 0, uint8_t(h), 0, 0xF7, 0, 0};  // 256 colours
    for (int i = 0; i < 256; ++i) file.insert(file.end(), {uint8_t(i), uint8_t(i), uint8_t(i)});
    file.insert(file.end(), {',', 0, 0, 0, 0, uint8_t(w), 0, uint8_t(h), 0, interlaced, code_size});
    file.insert(file.end(), data + 3, data + size);
    const auto ours = decode(file, true), theirs = decode(file, false);
    if (ours && (!theirs || *ours != *theirs)) std::abort();
    if (!theirs && ours) std::abort();
    return 0;
}
