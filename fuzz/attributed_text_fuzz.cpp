// Attributed text built from outside text: pieces pushed with varied styles (italic, case
// transforms, hidden runs), then every offset question and copy the platform asks.
#include "kiv-core/text/attributed.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using namespace kiv_core::text;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    AttributedText text;
    size_t at = 0;
    // Each piece: one control byte (style bits and whether it is a run), one length byte, the text.
    while (at + 2 <= size) {
        const uint8_t control = data[at], length = data[at + 1];
        at += 2;
        const size_t n = std::min<size_t>(length, size - at);
        const std::string_view piece(reinterpret_cast<const char*>(data + at), n);
        at += n;
        ResolvedTextStyle style;
        style.italic = control & 1;
        style.hidden = control & 2;
        style.transform = kiv_core::style::TextTransform((control >> 2) & 3);
        style.font_weight = (control & 16) ? 700 : 400;
        if (control & 32)
            text.push_run(piece, style);
        else
            text.push(piece, style);
    }
    const uint32_t len = text.len_utf16();
    for (uint32_t offset = 0; offset <= len + 1; offset += 1 + len / 16) {
        (void)text.span_at(offset);
        (void)text.background_at(offset);
        (void)text.link_at(offset);
        (void)text.copied_text(offset, len);
        (void)text.copied_text(0, offset);
        (void)text.visible_ranges(0, offset);
    }
    std::string storage;
    (void)text.visible_text(storage);
    (void)text.layout_hash();
    return 0;
}
