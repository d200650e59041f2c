#pragma once
// Shaping one run of text with one face: HarfBuzz on the face's own OpenType tables.

#include "kiv-host/text/font.h"

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace kiv_host::text {

struct ShapedGlyph {
    uint32_t glyph = 0;
    uint32_t cluster = 0;  // UTF-16 offset in the whole text of the first unit the glyph stands for
    double advance = 0;
    double x_offset = 0;
    double y_offset = 0;  // upwards
};

// Shapes [start, end) of `text` (the rest is context for shaping only). Glyphs come in visual order,
// left to right; sizes in points. Left-to-right Latin text without font features is shaped in pieces
// cut after characters that stand apart in the face (see `shaping_splits`), each piece once per thread
// and face while it is remembered: the glyphs are those of `shape_whole_into` to the last bit.
std::vector<ShapedGlyph> shape(std::u16string_view text, uint32_t start, uint32_t end, const Face& face,
                               double size, std::span<const Feature> features, bool rtl);
// The same, appending the glyphs to `out`: a text shaped piece by piece keeps all its glyphs in one
// vector.
void shape_into(std::vector<ShapedGlyph>& out, std::u16string_view text, uint32_t start, uint32_t end,
                const Face& face, double size, std::span<const Feature> features, bool rtl);
// The same in one pass of the shaper over the whole range.
void shape_whole_into(std::vector<ShapedGlyph>& out, std::u16string_view text, uint32_t start, uint32_t end,
                      const Face& face, double size, std::span<const Feature> features, bool rtl);

// Which characters split left-to-right text of the face in the given script (an ISO 15924 tag as
// HarfBuzz takes it; 0 for text of no script, digits and punctuation only) without font features into
// pieces that shape alone, each ending with one of them; none for scripts whose text is shaped whole.
const Face::Splits* shaping_splits(const Face& face, uint32_t script);

}  // namespace kiv_host::text
