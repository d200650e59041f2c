#pragma once
// The text engine the core lays text out with: it prepares attributed texts (fonts, paragraph
// settings, inline attachments), measures them, and lays them out into boxes whose lines the core and,
// on the main thread, drawing, hit testing and selection read.

#include "kiv-core/text/text_engine.h"
#include "kiv-host/text/frame.h"
#include "kiv-platform-macos/text/attributes.h"
#include "kiv-platform-macos/text/font_cache.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

namespace kiv_platform_macos::text {

struct PreparedAttachment {
    int64_t index = 0;  // UTF-16 offset of the attachment's character
    double above = 0;   // how far it stands above the baseline, before clamping
};

// The line breaks found at the widths asked for last: the core measures a text and then lays it out at
// the width it measured, and the text is broken once for both. Shared by a prepared text and its
// layouts and used under their lock.
class BreakCache {
public:
    static constexpr size_t WIDTHS = 2;
    // The lines at `width`, as far as they were broken before; a new width forgets the oldest.
    kiv_host::text::BrokenLines& at(double width);
    // Forgets every width, and the memory they took.
    void clear() { std::vector<kiv_host::text::BrokenLines>().swap(m_widths); }
    bool empty() const { return m_widths.empty(); }

private:
    std::vector<kiv_host::text::BrokenLines> m_widths;  // the one asked for last at the back
};

// A text's typesetter (its shaped glyphs), made from the text when first needed. A large share of a
// text's memory, it is let go once the engine has laid the text out and again once the text's lines
// are built for drawing; the next measuring or placing makes it again, with the same result. Used
// under the text's lock.
class TypesetterSlot {
public:
    // The string outlives the slot: both belong to one text.
    explicit TypesetterSlot(const kiv_host::text::AttributedString& string) : m_string(&string) {}
    const kiv_host::text::Typesetter& get();
    void release() { m_made.reset(); }
    bool held() const { return m_made != nullptr; }

private:
    const kiv_host::text::AttributedString* m_string;
    std::unique_ptr<const kiv_host::text::Typesetter> m_made;
};

// What a prepared text and every layout made from it share, in one allocation: the attributed string,
// its typesetter while one is made, the line breaks found last and the lock that guards those two.
struct TextShape {
    TextShape() : framesetter(string) {}
    TextShape(const TextShape&) = delete;
    TextShape& operator=(const TextShape&) = delete;

    std::mutex lock;
    kiv_host::text::AttributedString string;
    BreakCache breaks;
    TypesetterSlot framesetter;
    std::vector<PreparedAttachment> attachments;
    uint64_t length = 0;
    uint32_t max_lines = 0;
    uint8_t overflow = 0;  // 0 ellipsis, 1 ellipsis-start, 2 ellipsis-middle, 3 clip
    uint8_t align = 0;     // 0 auto, 1 start/left, 2 center, 3 end/right, 4 justify
};

// A prepared text: a handle on its shape, which every layout made from it shares.
class Prepared final : public kiv_core::text::Prepared {
public:
    explicit Prepared(std::shared_ptr<TextShape> shape) : shape(std::move(shape)) {}
    std::shared_ptr<TextShape> shape;

    // The UTF-16 length of the first `n` lines at `width`.
    static uint64_t lines_length(const kiv_host::text::Typesetter& framesetter, uint64_t length, uint32_t n,
                                 double width);
    // The same from lines already broken at a width.
    static uint64_t lines_length(const kiv_host::text::Typesetter& framesetter,
                                 kiv_host::text::BrokenLines& lines, uint32_t n);
};

struct LaidLine {
    kiv_host::text::LineRef line;
    double x = 0;
    double y = 0;  // baseline, upwards from the bottom of the box
    int64_t start = 0;
    int64_t length = 0;
    int64_t break_len = 0;
    int64_t end = 0;
};

// A laid line before its glyph runs are built: where it lies and all that `lines` reports. Its `line`
// is only built when measuring it needed that (justified, right-to-left or tabbed text, a truncated
// last line).
struct PlacedLine {
    kiv_host::text::FrameLine frame;
    int64_t break_len = 0;
    int64_t end = 0;
};

struct PlacedLines {
    std::vector<PlacedLine> lines;
    double height = 0;
};

struct LaidLines {
    std::vector<LaidLine> lines;
    std::vector<std::optional<kiv_core::geometry::Point<float>>> attachments;
    double height = 0;
    bool decorated = false;
};

// A text position a point falls on; `downstream` false means the end of a soft-wrapped line rather
// than the start of the next.
struct HitPosition {
    uint32_t index = 0;
    bool downstream = true;
    bool operator==(const HitPosition&) const = default;
};

// A rectangle covering part of a text range, in the layout's box (y downwards).
struct RangeRect {
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;
    bool operator==(const RangeRect&) const = default;
};

// A laid-out text: immutable but for its lines, which are computed once, on first use, on whichever
// thread asks first. Placing the lines and building their glyph runs are two steps: the core reads
// only where the lines lie, and glyph runs are built when drawing, hit testing or attachments need them.
// Until then a layout is a box on its text's shape and holds nothing of its own.
class CoreTextLayout final : public kiv_core::text::LaidOutText {
public:
    CoreTextLayout(std::shared_ptr<TextShape> shape, float width, float height)
        : shape(std::move(shape)), width(width), height(height) {}
    ~CoreTextLayout() override;
    CoreTextLayout(const CoreTextLayout&) = delete;
    CoreTextLayout& operator=(const CoreTextLayout&) = delete;

    const LaidLines& laid() const;
    const PlacedLines& placed() const;
    // The text position at a point of the box.
    HitPosition hit_test(double x, double y) const;
    // Appends the rectangles that cover [start, end); nothing for an empty or reversed range.
    void range_rects(uint32_t start, uint32_t end, std::vector<RangeRect>& out) const;
    const LaidLines& operator*() const { return laid(); }
    const LaidLines* operator->() const { return &laid(); }

    std::shared_ptr<TextShape> shape;
    float width = 0;
    float height = 0;

private:
    // The lines once placed, and once built; made under the shape's lock.
    struct Lines {
        PlacedLines placed;
        LaidLines laid;
        std::atomic<bool> built{false};
    };
    Lines& placed_lines() const;
    PlacedLines place() const;
    LaidLines build(const PlacedLines& placed) const;
    // Set once, by the first use: later ones see it and take no lock.
    mutable std::atomic<Lines*> m_lines{nullptr};
};

// The layout a handle holds, or null when it holds another engine's.
const CoreTextLayout* core_text_layout(const kiv_core::text::TextLayout& handle);

// How many UTF-16 units at the end of [start, start + length) are a line break: 0, 1 or 2.
int64_t break_len(std::u16string_view string, int64_t start, int64_t length);

struct AttachmentMetrics {
    double above = 0;
    double ascent = 0;
    double descent = 0;
};

class CoreTextEngine final : public kiv_core::text::TextEngine {
public:
    static constexpr size_t PARAGRAPH_CACHE_CAPACITY = 64;

    tl::expected<void, std::string> register_font(std::span<const uint8_t> font) override;
    std::unique_ptr<kiv_core::text::Prepared> prepare_aligned(
        std::shared_ptr<const kiv_core::text::AttributedText> text,
        const kiv_core::text::AttachmentAlignments& alignments) override;
    kiv_core::text::TextLayout layout(const kiv_core::text::Prepared& prepared, float width,
                                      float height) override;
    kiv_core::geometry::Size<float> measure(const kiv_core::text::Prepared& prepared, bool has_width,
                                            float width) override;
    std::vector<kiv_core::text::TextLine> lines(const kiv_core::text::TextLayout& layout) override;
    std::vector<std::optional<kiv_core::geometry::Point<float>>> attachments(
        const kiv_core::text::TextLayout& layout) override;

    AttachmentMetrics attachment_metrics(const kiv_core::text::AttributedText& text,
                                         const kiv_core::text::TextAttachment& attachment,
                                         const kiv_core::text::AttachmentAlignments& alignments);

    FontCache& font_cache() { return m_fonts; }
    size_t paragraph_cache_size() const { return m_paragraphs.size(); }

    // How many attribute records the engine keeps for texts to share.
    static constexpr size_t ATTRIBUTES_KEPT = 32;
    // How many texts measuring leaves holding their typesetters. A text is measured a few times
    // while its container is laid out, and laid out (which lets its typesetter go) only once its
    // node exists: the rows of a long list kept out of view never are, and would otherwise each keep
    // a typesetter for as long as they live.
    static constexpr size_t TYPESETTERS_HELD = 256;

private:
    // Records that measuring made `shape`'s typesetter, and lets go the typesetter of the text that
    // made one longest ago when more than TYPESETTERS_HELD are held. Called under `shape`'s lock.
    void typesetter_made(const std::shared_ptr<TextShape>& shape);

    // A record equal to `attributes` with `kiv` as its own, shared with earlier texts of the same look;
    // never `before`, the record of the range just before.
    kiv_host::text::AttributesRef shared_attributes(const kiv_host::text::Attributes& attributes,
                                                    const KivAttributes& kiv, const kiv_host::text::Attributes* before);

    struct ParagraphKey {
        uint8_t alignment;
        int8_t direction;
        uint64_t line_height;
        uint64_t max_line_height;
        bool operator==(const ParagraphKey&) const = default;
    };
    struct ParagraphKeyHash {
        size_t operator()(const ParagraphKey& k) const;
    };
    std::shared_ptr<const kiv_host::text::ParagraphStyle> paragraph_style(const ParagraphKey& key);

    FontCache m_fonts;
    // The attribute records made last, the one made last at the back.
    std::vector<kiv_host::text::AttributesRef> m_attributes;
    std::unordered_map<ParagraphKey, std::shared_ptr<const kiv_host::text::ParagraphStyle>, ParagraphKeyHash>
        m_paragraphs;
    bool m_paragraphs_busy = false;
    // The texts whose typesetters measuring made, as a ring of TYPESETTERS_HELD entries; the next to
    // let go at `m_held_next`.
    std::vector<std::weak_ptr<TextShape>> m_held;
    size_t m_held_next = 0;
};

// Warms the font system and the shaping caches with a few sample texts on a private engine.
void prewarm();
// Runs `prewarm` once per process on a background thread.
void start_prewarm();
// Waits for that thread to end, if it runs: the last surface to go calls it, so that no font work is
// still under way while the process exits.
void finish_prewarm();

}  // namespace kiv_platform_macos::text
