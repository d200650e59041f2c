// Clipboard pictures as other programs leave them: the type by the first bytes, the size from the
// header, the sniffed picture, and the bytes read as a data URI. Every header read stays inside the
// bytes; a sniffed picture agrees with the type and size found on their own; bytes put into a data
// URI come back unchanged.
#include "kiv-core/platform/clipboard/clipboard.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <span>
#include <string_view>

namespace clipboard = kiv_core::platform::clipboard;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    const auto mime = clipboard::image_mime(bytes);
    const auto found = clipboard::image_size(bytes);
    if (found && !mime) std::abort();
    if (auto image = clipboard::Image::sniff(bytes)) {
        if (!mime || !found || image->mime != *mime || image->width != found->first || image->height != found->second)
            std::abort();
        if (image->mime == "image/tiff") std::abort();
    }
    (void)clipboard::decode_data_uri(std::string_view(reinterpret_cast<const char*>(data), size));
    auto back = clipboard::decode_data_uri(clipboard::data_uri(mime.value_or(""), bytes));
    if (!back || back->mime != mime.value_or("") || !std::equal(back->bytes.begin(), back->bytes.end(), bytes.begin(), bytes.end()))
        std::abort();
    return 0;
}
