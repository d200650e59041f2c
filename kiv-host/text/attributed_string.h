#pragma once
// Text with attributes per range and one paragraph style: what the typesetter lays out. The attributes
// the typesetter understands are typed fields; a caller's own attributes ride along in `extra`, and a
// change of any field (of `extra` by identity) starts a new glyph run.

#include "kiv-host/text/font.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv_host::text {

// The box an inline object takes in a line, in place of its placeholder character.
struct RunDelegate {
    double width = 0;
    double ascent = 0;
    double descent = 0;
};

struct Attributes {
    FontRef font;
    std::optional<double> kern;  // extra advance after every character
    bool underline = false;
    std::optional<RunDelegate> delegate;
    std::shared_ptr<const void> extra;
};
using AttributesRef = std::shared_ptr<const Attributes>;

enum class TextAlignment : uint8_t { Natural, Left, Right, Center, Justified };
enum class WritingDirection : int8_t { Natural = -1, LeftToRight = 0, RightToLeft = 1 };

struct ParagraphStyle {
    TextAlignment alignment = TextAlignment::Natural;
    WritingDirection direction = WritingDirection::Natural;
    double min_line_height = 0;  // 0: none
    double max_line_height = 0;  // 0: none
    bool operator==(const ParagraphStyle&) const = default;
};

struct AttributeRange {
    uint32_t start = 0;
    uint32_t end = 0;
    AttributesRef attributes;
};

struct AttributedString {
    std::u16string text;
    // Contiguous ranges in text order; text not covered by any range has no attributes.
    std::vector<AttributeRange> ranges;
    ParagraphStyle paragraph;

    // The attributes at an index (null where no range covers it).
    AttributesRef attributes_at(uint32_t index) const;
    // Sets attributes over [start, end), splitting the ranges it overlaps.
    void set(uint32_t start, uint32_t end, AttributesRef attributes);
};

}  // namespace kiv_host::text
