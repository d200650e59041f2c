#pragma once
// The interface through which layout and drawing reach a text engine (shaping, line breaking,
// fonts). The core keeps measurements and preparations on its side; the engine keeps its own forms
// of prepared and laid-out texts behind the two opaque handles.

#include "kiv-core/geometry/shapes.h"
#include "kiv-core/text/attributed.h"

#include <tl/expected.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kiv_core::text {

// A text prepared for measuring and layout: fonts for every run, paragraph settings, attachments.
// Only ever handed back to the engine that made it; dropped when fonts, pixel ratio or cell change.
class Prepared {
public:
    virtual ~Prepared() = default;
};

// A laid-out text, shared between the engine thread and drawing. An engine recovers its own type from
// it; a handle of another engine's type gives empty results.
class LaidOutText {
public:
    virtual ~LaidOutText() = default;
};
using TextLayout = std::shared_ptr<const LaidOutText>;

// One laid-out line, in points; y grows downwards from the top of the layout.
struct TextLine {
    std::string text;  // left empty by engines; the core fills it from the range
    uint32_t start = 0;
    uint32_t end = 0;
    float x = 0.0f;
    float y = 0.0f;  // top of the line box
    float width = 0.0f;
    float height = 0.0f;  // ascender + descender + leading
    float ascender = 0.0f;
    float descender = 0.0f;
    float cap_height = 0.0f;
    float x_height = 0.0f;
    bool operator==(const TextLine&) const = default;
};

class TextEngine {
public:
    virtual ~TextEngine() = default;

    // Makes the family of a plain TrueType/OpenType font available by name.
    virtual tl::expected<void, std::string> register_font(std::span<const uint8_t> font) = 0;
    virtual std::unique_ptr<Prepared> prepare_aligned(std::shared_ptr<const AttributedText> text,
                                                      const AttachmentAlignments& alignments) = 0;
    virtual TextLayout layout(const Prepared& prepared, float width, float height) = 0;
    // The size the text needs, unconstrained without a width; only `number_of_lines` lines count
    // when that is set. Not rounded.
    virtual geometry::Size<float> measure(const Prepared& prepared, bool has_width, float width) = 0;
    virtual std::vector<TextLine> lines(const TextLayout& layout) = 0;
    // Position of each attachment in attachment order; none for one that was not laid out.
    virtual std::vector<std::optional<geometry::Point<float>>> attachments(const TextLayout& layout) = 0;
};

// Font files as applications hand them in: WOFF 1.0 and 2.0 are unpacked to a plain font (after
// checks against decompression bombs); anything else is returned as given.
tl::expected<std::vector<uint8_t>, std::string> font_data(std::span<const uint8_t> bytes);
// The family name in the font's naming table (typographic family first, then family).
tl::expected<std::string, std::string> font_family(std::span<const uint8_t> bytes);

// The most a font's tables may declare, packed or not.
constexpr uint64_t MAX_FONT_BYTES = 134217728;

}  // namespace kiv_core::text
