#include "kiv-core/text/attributed.h"

#include "kiv-core/text/siphash.h"
#include "kiv-core/text/unicode.h"

#include <algorithm>
#include <cstring>

namespace kiv_core::text {
namespace {

bool is_ascii(std::string_view s) {
    // A word at a time: any byte with its top bit set ends the fast path.
    size_t i = 0;
    for (; i + 8 <= s.size(); i += 8) {
        uint64_t w;
        std::memcpy(&w, s.data() + i, 8);
        if (w & 0x8080808080808080ULL) return false;
    }
    for (; i < s.size(); ++i) {
        if (static_cast<unsigned char>(s[i]) >= 0x80) return false;
    }
    return true;
}

// The text with every malformed sequence replaced by one U+FFFD, so that every later walk finds
// character boundaries where it expects them and every UTF-16 count agrees with every other. Well-formed
// text (nearly all of it) is returned as it is; `storage` holds the repaired copy otherwise.
std::string_view well_formed(std::string_view s, std::string& storage) {
    if (is_valid_utf8(s)) return s;
    storage = to_valid_utf8(s);
    return storage;
}

// Appends text already known to be well-formed as one run.
void append_run(AttributedText& out, std::string_view add, const ResolvedTextStyle& style) {
    if (add.empty()) return;
    uint32_t n = utf16_length(add);
    // Most texts come in one piece: made at its size, the text holds no room it never grows into
    // (appending to the empty text would reserve twice the short-string room).
    if (out.text.empty())
        out.text = std::string(add);
    else
        out.text.append(add);
    if (!out.spans.empty() && out.spans.back().style == style) {
        out.spans.back().end += n;
        return;
    }
    uint32_t start = out.spans.empty() ? 0 : out.spans.back().end;
    out.spans.push_back(TextSpan{style, start, start + n});
}

bool is_emoji_cluster(std::string_view cluster) {
    bool emoji = false;
    size_t i = 0;
    while (i < cluster.size()) {
        size_t n = utf8_length_at(cluster, i);
        char32_t c = decode_utf8(cluster.substr(i, n));
        if (c == 0xFE0E) return false;
        if (c == 0xFE0F || is_emoji_presentation(c)) emoji = true;
        i += n;
    }
    return emoji;
}

// Index of the first span whose end is greater than `offset`, or spans.size().
size_t first_span_after(const std::vector<TextSpan>& spans, uint32_t offset) {
    auto it = std::upper_bound(spans.begin(), spans.end(), offset,
                               [](uint32_t o, const TextSpan& s) { return o < s.end; });
    return static_cast<size_t>(it - spans.begin());
}

void add_range(std::vector<std::pair<uint32_t, uint32_t>>& out, uint32_t start, uint32_t end) {
    if (!out.empty() && out.back().second == start) {
        out.back().second = end;
    } else {
        out.emplace_back(start, end);
    }
}

}  // namespace

void AttributedText::push_run(std::string_view add, const ResolvedTextStyle& style) {
    std::string repaired;
    append_run(*this, well_formed(add, repaired), style);
}

void AttributedText::push(std::string_view given, const ResolvedTextStyle& style) {
    if (given.empty()) return;
    std::string repaired;
    std::string_view add = well_formed(given, repaired);
    std::string transformed;
    std::string_view t = add;
    if (style.transform != style::TextTransform::None) {
        transformed = style::apply_text_transform(style.transform, add);
        t = transformed;
    }
    if (!style.italic || is_ascii(t)) {
        append_run(*this, t, style);
        return;
    }
    ResolvedTextStyle upright = style;
    upright.italic = false;
    size_t pending = 0, i = 0;
    while (i < t.size()) {
        size_t end = text_edit::next_cluster(t, i);
        if (is_emoji_cluster(t.substr(i, end - i))) {
            append_run(*this, t.substr(pending, i - pending), style);
            append_run(*this, t.substr(i, end - i), upright);
            pending = end;
        }
        i = end;
    }
    append_run(*this, t.substr(pending), style);
}

uint32_t AttributedText::len_utf16() const { return spans.empty() ? 0 : spans.back().end; }

const TextSpan* AttributedText::span_at(uint32_t offset) const {
    if (spans.empty()) return nullptr;
    size_t i = first_span_after(spans, offset);
    return i < spans.size() ? &spans[i] : &spans.back();
}

std::optional<SpanBackground> AttributedText::background_at(uint32_t offset) const {
    const TextSpan* span = span_at(offset);
    return span ? span->style.background : std::nullopt;
}

bool AttributedText::has_backgrounds() const {
    return std::any_of(spans.begin(), spans.end(),
                       [](const TextSpan& s) { return s.style.background.has_value(); });
}

const TextLink* AttributedText::link_at(uint32_t offset) const {
    const TextLink* best = nullptr;
    for (const TextLink& link : links) {
        if (link.start <= offset && offset < link.end) {
            if (!best || link.end - link.start < best->end - best->start) best = &link;
        }
    }
    return best;
}

bool AttributedText::any_hidden() const {
    return std::any_of(spans.begin(), spans.end(), [](const TextSpan& s) { return s.style.hidden; });
}

std::string_view AttributedText::visible_text(std::string& storage) const {
    if (!any_hidden()) return text;
    storage.clear();
    size_t byte = 0;
    uint32_t unit = 0;
    for (const TextSpan& span : spans) {
        auto [end_byte, end_unit] = seek(text, byte, unit, span.end);
        if (!span.style.hidden) storage.append(text, byte, end_byte - byte);
        byte = end_byte;
        unit = end_unit;
    }
    return storage;
}

std::vector<std::pair<uint32_t, uint32_t>> AttributedText::visible_ranges(uint32_t start,
                                                                          uint32_t end) const {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    if (!any_hidden()) {
        out.emplace_back(start, end);
        return out;
    }
    for (size_t i = first_span_after(spans, start); i < spans.size() && start < end; ++i) {
        const TextSpan& span = spans[i];
        uint32_t m = std::min(span.end, end);
        if (start < span.end && !span.style.hidden) add_range(out, start, m);
        start = std::max(start, m);
    }
    if (start < end) add_range(out, start, end);
    return out;
}

std::string AttributedText::copied_text(uint32_t start, uint32_t end) const {
    uint32_t total = std::max(utf16_length(text), len_utf16());
    end = std::min(end, total);
    start = std::min(start, end);
    // Back to the start of the character `start` falls in (the middle of a surrogate pair).
    auto [byte, unit] = seek(text, 0, 0, start);
    start = unit;
    std::string taken;
    size_t i = first_span_after(spans, start);
    for (; i < spans.size() && unit < end; ++i) {
        const TextSpan& span = spans[i];
        auto [to_byte, to_unit] = seek(text, byte, unit, std::min(span.end, end));
        if (!span.style.hidden) taken.append(text, byte, to_byte - byte);
        byte = to_byte;
        unit = to_unit;
    }
    if (unit < end) {
        auto [to_byte, to_unit] = seek(text, byte, unit, end);
        taken.append(text, byte, to_byte - byte);
    }
    std::string out;
    out.reserve(taken.size());
    for (size_t k = 0; k < taken.size();) {
        if (taken.compare(k, ATTACHMENT_CHAR.size(), ATTACHMENT_CHAR) == 0) {
            k += ATTACHMENT_CHAR.size();
        } else {
            out.push_back(taken[k++]);
        }
    }
    return out;
}

bool AttributedText::layout_eq(const AttributedText& o) const {
    if (align != o.align || writing_direction != o.writing_direction || rtl != o.rtl ||
        number_of_lines != o.number_of_lines || text_overflow != o.text_overflow || no_wrap != o.no_wrap ||
        text != o.text || attachments != o.attachments || spans.size() != o.spans.size()) {
        return false;
    }
    for (size_t i = 0; i < spans.size(); ++i) {
        const TextSpan& a = spans[i];
        const TextSpan& b = o.spans[i];
        if (a.start != b.start || a.end != b.end || a.style.font_size != b.style.font_size ||
            a.style.font_weight != b.style.font_weight || a.style.line_height != b.style.line_height ||
            a.style.family != b.style.family || a.style.italic != b.style.italic ||
            a.style.letter_spacing != b.style.letter_spacing || a.style.variant != b.style.variant) {
            return false;
        }
    }
    return true;
}

uint64_t AttributedText::layout_hash() const {
    SipHasher13 h;
    h.write_str(text);
    h.write_u8(0xFF);
    h.write_u8(static_cast<uint8_t>(align));
    h.write_bool(writing_direction.has_value());
    if (writing_direction) h.write_bool(*writing_direction);
    h.write_bool(rtl);
    h.write_u32(number_of_lines);
    h.write_u8(static_cast<uint8_t>(text_overflow));
    h.write_bool(no_wrap);
    for (const TextSpan& s : spans) {
        h.write_u32(s.start);
        h.write_u32(s.end);
        h.write_u16(s.style.font_weight);
        h.write_bool(s.style.family.has_value());
        if (s.style.family) h.write_u32(s.style.family->id);
        h.write_bool(s.style.italic);
        h.write_u8(s.style.variant);
        h.write_f32_bits(s.style.font_size);
        h.write_f32_bits(s.style.line_height);
        h.write_f32_bits(s.style.letter_spacing);
    }
    for (const TextAttachment& a : attachments) {
        h.write_u32(a.offset);
        h.write_f32_bits(a.width);
        h.write_f32_bits(a.height);
    }
    return h.finish();
}

bool AttributedText::paragraph_rendering_eq(const AttributedText& o) const {
    return text == o.text && align == o.align && number_of_lines == o.number_of_lines &&
           text_overflow == o.text_overflow && no_wrap == o.no_wrap && shadow == o.shadow &&
           links == o.links && writing_direction == o.writing_direction && rtl == o.rtl &&
           selectable == o.selectable && selection_color == o.selection_color && attachments == o.attachments;
}

bool AttributedText::rendering_eq(const AttributedText& o) const {
    return paragraph_rendering_eq(o) && spans == o.spans;
}

bool AttributedText::same_but_colors(const AttributedText& o) const {
    if (!paragraph_rendering_eq(o)) return false;
    size_t i = 0, j = 0;
    while (i < spans.size() && j < o.spans.size()) {
        const TextSpan& a = spans[i];
        const TextSpan& b = o.spans[j];
        if (a.start >= b.end || b.start >= a.end) return false;
        const ResolvedTextStyle& x = a.style;
        const ResolvedTextStyle& y = b.style;
        bool same =
            x.line_height == y.line_height && x.font_size == y.font_size && x.font_weight == y.font_weight &&
            x.italic == y.italic && x.line_height_factor == y.line_height_factor && x.family == y.family &&
            x.decoration_style == y.decoration_style && x.line_through == y.line_through &&
            x.underline == y.underline && x.letter_spacing == y.letter_spacing &&
            x.decoration_thickness == y.decoration_thickness && x.underline_offset == y.underline_offset &&
            x.transform == y.transform && x.variant == y.variant &&
            x.background.has_value() == y.background.has_value() &&
            (!x.background ||
             (x.background->radius == y.background->radius && x.background->owner == y.background->owner));
        if (!same) return false;
        if (a.end == b.end) {
            ++i;
            ++j;
        } else if (a.end < b.end) {
            ++i;
        } else {
            ++j;
        }
    }
    return i == spans.size() && j == o.spans.size();
}

void AttachmentAlignments::push(AttributedText& text, uint8_t alignment, const ResolvedTextStyle& style,
                                float width, float height) {
    uint32_t offset = text.len_utf16();
    set(offset, alignment);
    text.push(ATTACHMENT_CHAR, style);
    text.attachments.push_back(TextAttachment{offset, width, height});
}

void AttachmentAlignments::set(uint32_t offset, uint8_t alignment) {
    auto it = std::lower_bound(m_entries.begin(), m_entries.end(), offset,
                               [](const std::pair<uint32_t, uint8_t>& e, uint32_t o) { return e.first < o; });
    bool found = it != m_entries.end() && it->first == offset;
    if (alignment == 0) {
        if (found) m_entries.erase(it);
    } else if (found) {
        it->second = alignment;
    } else {
        m_entries.insert(it, {offset, alignment});
    }
}

uint8_t AttachmentAlignments::get(uint32_t offset) const {
    auto it = std::lower_bound(m_entries.begin(), m_entries.end(), offset,
                               [](const std::pair<uint32_t, uint8_t>& e, uint32_t o) { return e.first < o; });
    return it != m_entries.end() && it->first == offset ? it->second : 0;
}

uint64_t AttachmentAlignments::layout_hash(const AttributedText& text) const {
    uint64_t base = text.layout_hash();
    if (m_entries.empty()) return base;
    SipHasher13 h;
    h.write_u64(base);
    h.write_u64(m_entries.size());
    for (auto [offset, alignment] : m_entries) {
        h.write_u32(offset);
        h.write_u8(alignment);
    }
    return h.finish();
}

}  // namespace kiv_core::text
