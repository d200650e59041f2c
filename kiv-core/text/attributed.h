#pragma once
// The styled text of one text node as the engine hands it to the text engine: plain UTF-8 text, a
// contiguous run list with fully resolved styles, inline links, test ids of nested spans, inline
// attachments and the paragraph settings. Offsets are UTF-16 code units, the unit the platform text
// system counts in.
//
// The text is always well-formed UTF-8: `push` and `push_run`, the ways text comes in, replace every
// malformed sequence (a stray continuation byte, an overlong form, a surrogate, a sequence cut short,
// a byte that never starts a character) by one U+FFFD as they take it, once. So every offset a walk
// reaches is on a character boundary, and every UTF-16 count of the text agrees with every other.
// Code that writes `text` directly must keep it well-formed.

#include "kiv-core/mount/box.h"
#include "kiv-core/style/color.h"
#include "kiv-core/style/font.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kiv_core::text {

// Inline background of a run; adjacent line pieces with equal colour, radius and owner are drawn as
// one rounded box.
struct SpanBackground {
    style::Color color;
    float radius = 0.0f;
    uint32_t owner = 0;
    bool operator==(const SpanBackground&) const = default;
};

enum class DecorationStyle : uint8_t { Solid = 0, Double = 1, Dotted = 2, Dashed = 3, Wavy = 4 };

// Every inherited text property of one run, resolved to a concrete value.
struct ResolvedTextStyle {
    std::optional<style::FontFamily> family;       // absent: the system font
    std::optional<style::Color> decoration_color;  // absent: the text colour
    std::optional<float> decoration_thickness;
    std::optional<float> underline_offset;
    std::optional<SpanBackground> background;
    style::Color color = style::Color::black();
    float font_size = 14.0f;
    float line_height = 0.0f;  // 0 or less: the font's own
    float letter_spacing = 0.0f;
    float line_height_factor = 0.0f;  // line height per font size when relative, else 0
    bool underline = false;
    bool line_through = false;
    uint16_t font_weight = 400;
    bool italic = false;
    bool hidden = false;  // takes space but is not drawn, read or copied
    style::TextTransform transform = style::TextTransform::None;
    DecorationStyle decoration_style = DecorationStyle::Solid;
    uint8_t variant = 0;  // style::font_variant bits

    bool operator==(const ResolvedTextStyle&) const = default;
};

struct TextSpan {
    ResolvedTextStyle style;
    uint32_t start = 0;
    uint32_t end = 0;
    bool operator==(const TextSpan&) const = default;
};

// The set of event kinds a node listens to, as 128 bits.
using ListenerBits = std::array<uint64_t, 2>;

struct TextLink {
    ListenerBits listeners{};
    uint32_t start = 0;
    uint32_t end = 0;
    uint32_t node = 0;
    uint8_t flag = 0;
    bool operator==(const TextLink&) const = default;
};

struct SpanTestId {
    std::string id;
    uint32_t start = 0;
    uint32_t end = 0;
    bool operator==(const SpanTestId&) const = default;
};

// An inline placeholder (U+FFFC in the text) for an embedded view of the given size.
struct TextAttachment {
    uint32_t offset = 0;
    float width = 0.0f;
    float height = 0.0f;
    bool operator==(const TextAttachment&) const = default;
};

enum class TextOverflow : uint8_t { EllipsisEnd = 0, EllipsisStart = 1, EllipsisMiddle = 2, Clip = 3 };
// Horizontal alignment after direction resolution; Auto is natural (right for right-to-left).
enum class TextAlignment : uint8_t { Auto = 0, Left = 1, Center = 2, Right = 3, Justify = 4 };

// The placeholder every attachment occupies in the text.
constexpr std::string_view ATTACHMENT_CHAR = "\xEF\xBF\xBC";

class AttributedText {
public:
    std::string text;
    std::vector<TextSpan> spans;
    // Links, test ids, inline views and shadows are rare: each is one pointer until a text has one.
    // Every text block of a long list holds its text, so what few texts use stays out of the record.
    mount::RareVector<TextLink> links;  // in the order their nodes end: nested before containing
    mount::RareVector<SpanTestId> test_ids;
    mount::RareVector<TextAttachment> attachments;
    std::optional<style::Color> selection_color;
    mount::OptionalBox<style::TextShadow> shadow;
    uint32_t number_of_lines = 0;  // 0: no limit
    bool no_wrap = false;
    bool rtl = false;
    std::optional<bool> writing_direction;  // absent natural, false ltr, true rtl
    std::optional<bool> selectable;
    TextOverflow text_overflow = TextOverflow::EllipsisEnd;
    TextAlignment align = TextAlignment::Auto;

    // Appends text (malformed UTF-8 replaced, see above) with the style's case transform applied; in
    // italic runs, emoji clusters are split out into upright runs so that they are never drawn slanted.
    void push(std::string_view text, const ResolvedTextStyle& style);
    // Appends text (malformed UTF-8 replaced) as one run, merging into the last run when the styles are
    // equal.
    void push_run(std::string_view text, const ResolvedTextStyle& style);

    uint32_t len_utf16() const;
    // The first span ending after `offset`; the last span for offsets at or past the end.
    const TextSpan* span_at(uint32_t offset) const;
    std::optional<SpanBackground> background_at(uint32_t offset) const;
    bool has_backgrounds() const;
    // The innermost link containing `offset`.
    const TextLink* link_at(uint32_t offset) const;

    // The text without hidden runs; the stored text itself when nothing is hidden.
    std::string_view visible_text(std::string& storage) const;
    std::vector<std::pair<uint32_t, uint32_t>> visible_ranges(uint32_t start, uint32_t end) const;
    // What a copy of [start, end) puts on the pasteboard: visible text without attachment placeholders.
    std::string copied_text(uint32_t start, uint32_t end) const;

    bool layout_eq(const AttributedText& other) const;
    uint64_t layout_hash() const;
    bool rendering_eq(const AttributedText& other) const;
    // Equal except for text colour, decoration colour, background colour and hidden flags of runs,
    // however the runs are split.
    bool same_but_colors(const AttributedText& other) const;

    bool operator==(const AttributedText& other) const = default;

private:
    bool any_hidden() const;
    bool paragraph_rendering_eq(const AttributedText& other) const;
};

// Vertical alignments of the attachments of one text, by offset; only non-default ones are kept.
class AttachmentAlignments {
public:
    // Appends an attachment of the given size and alignment at the end of `text`.
    void push(AttributedText& text, uint8_t alignment, const ResolvedTextStyle& style, float width,
              float height);
    // Inserts, replaces or (for alignment 0) removes the entry for `offset`.
    void set(uint32_t offset, uint8_t alignment);
    uint8_t get(uint32_t offset) const;
    // The text's layout hash, combined with the alignments when there are any.
    uint64_t layout_hash(const AttributedText& text) const;

    const std::vector<std::pair<uint32_t, uint8_t>>& entries() const { return m_entries.vector(); }
    bool operator==(const AttachmentAlignments&) const = default;

private:
    // Every measured text keeps its alignments, and few texts have inline views.
    mount::RareVector<std::pair<uint32_t, uint8_t>> m_entries;
};

}  // namespace kiv_core::text
