#include "kiv-platform-macos/text/engine.h"

#include "kiv-core/fatal.h"
#include "kiv-host/text/unicode.h"
#include "kiv-platform-macos/text/attributes.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <mutex>
#include <thread>

namespace kiv_platform_macos::text {

namespace ht = kiv_host::text;
namespace ct = kiv_core::text;

namespace {

const ct::ResolvedTextStyle& default_style() {
    static const ct::ResolvedTextStyle style{};
    return style;
}

const ct::ResolvedTextStyle& style_at(const ct::AttributedText& text, uint32_t offset) {
    const ct::TextSpan* span = text.span_at(offset);
    return span ? span->style : default_style();
}

// A size that is not finite (infinite or NaN) counts as one that was not given.
double finite_or(double value, double absent) { return std::isfinite(value) ? value : absent; }

const Prepared& own(const ct::Prepared& prepared) {
    const auto* mine = dynamic_cast<const Prepared*>(&prepared);
    if (!mine) kiv_core::fatal("A text prepared by another text engine was handed to the CoreText engine.");
    return *mine;
}

}  // namespace

int64_t break_len(std::u16string_view string, int64_t start, int64_t length) {
    int64_t e = std::min<int64_t>(start + length, int64_t(string.size()));
    int64_t last = e - 1;
    if (last < start || last < 0) return 0;
    char16_t c = string[size_t(last)];
    if (c == u'\n') return last - 1 >= start && string[size_t(last - 1)] == u'\r' ? 2 : 1;
    if (c == u'\r' || c == 0x0085 || c == 0x2028 || c == 0x2029) return 1;
    return 0;
}

uint64_t Prepared::lines_length(const ht::Typesetter& framesetter, uint64_t length, uint32_t n,
                                double width) {
    uint64_t position = 0;
    uint32_t lines = 0;
    while (position < length) {
        uint32_t count = framesetter.suggest_line_break(uint32_t(position), width);
        if (count < 1) break;
        position += count;
        if (++lines >= n) break;
    }
    return position;
}

uint64_t Prepared::lines_length(const ht::Typesetter& framesetter, ht::BrokenLines& lines, uint32_t n) {
    uint64_t position = 0;
    for (uint32_t k = 0; k < n; ++k) {
        std::optional<ht::BrokenLine> line = lines.at(framesetter, k);
        if (!line) break;
        position += line->count;
    }
    return position;
}

const ht::Typesetter& TypesetterSlot::get() {
    // The typesetter shares the string without owning it: the text owns both.
    if (!m_made)
        m_made = std::make_unique<const ht::Typesetter>(
            std::shared_ptr<const ht::AttributedString>(std::shared_ptr<const void>(), m_string));
    return *m_made;
}

ht::BrokenLines& BreakCache::at(double width) {
    for (auto it = m_widths.begin(); it != m_widths.end(); ++it) {
        if (it->width() != width) continue;
        // Asked for again: it becomes the most recent.
        std::rotate(it, it + 1, m_widths.end());
        return m_widths.back();
    }
    if (m_widths.size() >= WIDTHS) m_widths.erase(m_widths.begin());
    m_widths.reserve(WIDTHS);
    return m_widths.emplace_back(width);
}

size_t CoreTextEngine::ParagraphKeyHash::operator()(const ParagraphKey& k) const {
    uint64_t h = uint64_t(k.alignment) << 8 | uint8_t(k.direction);
    h = h * 0x9E3779B97F4A7C15ull ^ k.line_height;
    h = h * 0x9E3779B97F4A7C15ull ^ k.max_line_height;
    return size_t(h ^ (h >> 31));
}

std::shared_ptr<const ht::ParagraphStyle> CoreTextEngine::paragraph_style(const ParagraphKey& key) {
    if (m_paragraphs_busy) kiv_core::fatal("The paragraph-style cache was used again while it was in use.");
    m_paragraphs_busy = true;
    struct Release {
        bool& busy;
        ~Release() { busy = false; }
    } release{m_paragraphs_busy};
    if (auto it = m_paragraphs.find(key); it != m_paragraphs.end()) return it->second;
    if (m_paragraphs.size() >= PARAGRAPH_CACHE_CAPACITY) m_paragraphs.clear();
    auto style = std::make_shared<ht::ParagraphStyle>();
    style->alignment = ht::TextAlignment(key.alignment);
    style->direction = ht::WritingDirection(key.direction);
    double line_height = std::bit_cast<double>(key.line_height);
    if (line_height > 0) {
        style->min_line_height = line_height;
        style->max_line_height = std::bit_cast<double>(key.max_line_height);
    }
    m_paragraphs.emplace(key, style);
    return style;
}

AttachmentMetrics CoreTextEngine::attachment_metrics(const ct::AttributedText& text,
                                                     const ct::TextAttachment& attachment,
                                                     const ct::AttachmentAlignments& alignments) {
    ht::FontMetrics font = m_fonts.get(style_at(text, attachment.offset))->metrics();
    double a = font.ascent, d = font.descent, l = font.leading, x = font.x_height;
    double height = finite_or(attachment.height, 0.0);
    double above = height;
    switch (alignments.get(attachment.offset)) {
    case 1: above = a; break;           // text-top
    case 2: above = height - d; break;  // text-bottom
    case 3:                             // middle, in 32-bit floats as the layout computes it
        above = double((float(height) + float(x)) * 0.5f);
        break;
    default: break;  // baseline
    }
    double ascent = std::max(above, 0.0);
    double descent = std::max(height - above, 0.0);
    if (double L = text.spans.empty() ? 0.0 : finite_or(text.spans.front().style.line_height, 0.0); L > 0) {
        double half = (L - (a + d + l)) * 0.5;
        double la = a + half, ld = d + half;
        double grow = std::max({ascent - la, descent - ld, 0.0});
        ascent = la + grow;
        descent = ld + grow;
    }
    return {above, ascent, descent};
}

std::unique_ptr<ct::Prepared> CoreTextEngine::prepare_aligned(
    std::shared_ptr<const ct::AttributedText> shared, const ct::AttachmentAlignments& alignments) {
    const ct::AttributedText& text = *shared;
    auto shape = std::make_shared<TextShape>();
    ht::AttributedString* string = &shape->string;
    string->text = ht::utf16_from_utf8(text.text);
    const uint32_t length = uint32_t(string->text.size());

    // The height a line with an attachment needs, so that a line height never squeezes it.
    double h = 0;
    std::vector<AttachmentMetrics> metrics;
    metrics.reserve(text.attachments.size());
    for (const ct::TextAttachment& attachment : text.attachments) {
        AttachmentMetrics m = attachment_metrics(text, attachment, alignments);
        ht::FontMetrics font = m_fonts.get(style_at(text, attachment.offset))->metrics();
        h = std::max(h, std::max(m.ascent, font.ascent) + std::max(m.descent, font.descent) + font.leading);
        metrics.push_back(m);
    }

    ht::TextAlignment alignment = ht::TextAlignment::Natural;
    switch (text.align) {
    case ct::TextAlignment::Auto:
        alignment = text.rtl ? ht::TextAlignment::Right : ht::TextAlignment::Natural;
        break;
    case ct::TextAlignment::Left: alignment = ht::TextAlignment::Left; break;
    case ct::TextAlignment::Center: alignment = ht::TextAlignment::Center; break;
    case ct::TextAlignment::Right: alignment = ht::TextAlignment::Right; break;
    case ct::TextAlignment::Justify: alignment = ht::TextAlignment::Justified; break;
    }
    ht::WritingDirection direction = !text.writing_direction   ? ht::WritingDirection::Natural
                                     : *text.writing_direction ? ht::WritingDirection::RightToLeft
                                                               : ht::WritingDirection::LeftToRight;
    double L = text.spans.empty() ? 0.0 : finite_or(text.spans.front().style.line_height, 0.0);
    double V = std::max(L, h);
    string->paragraph = *paragraph_style(
        {uint8_t(alignment), int8_t(direction), std::bit_cast<uint64_t>(L), std::bit_cast<uint64_t>(V)});

    std::vector<ht::AttributeRange> spans;
    spans.reserve(text.spans.size());
    for (const ct::TextSpan& span : text.spans) {
        const ct::ResolvedTextStyle& style = span.style;
        ht::Attributes made;
        KivAttributes own;
        ht::Attributes* attributes = &made;
        KivAttributes* kiv = &own;
        attributes->font = m_fonts.get(style);
        if (style.letter_spacing != 0 && std::isfinite(style.letter_spacing))
            attributes->kern = double(style.letter_spacing);
        std::optional<float> thickness = style.decoration_thickness, offset = style.underline_offset;
        if (thickness && !std::isfinite(*thickness)) thickness.reset();
        if (offset && !std::isfinite(*offset)) offset.reset();
        bool custom = style.decoration_style != ct::DecorationStyle::Solid || thickness || offset;
        if (custom && (style.underline || style.line_through)) {
            kiv->decoration =
                std::make_tuple(int32_t(style.decoration_style), double(thickness.value_or(0.0f)),
                                offset ? double(*offset) : NAN);
            if (style.underline) kiv->underline_color = true;
        } else if (style.underline) {
            attributes->underline = true;
        }
        if (style.line_through) kiv->strikethrough_color = true;
        if (style.background) kiv->background = int64_t(style.background->owner);
        uint32_t end = std::min(span.end, length);
        if (span.start >= end) continue;
        // Two ranges that meet never share their attributes: they stay apart as glyph runs.
        const ht::Attributes* before = !spans.empty() && spans.back().end == span.start ? spans.back().attributes.get()
                                                                                        : nullptr;
        spans.push_back({span.start, end, shared_attributes(made, own, before)});
    }

    // Each attachment's character gets a range of its own, with the attributes around it and its box.
    // The ranges are cut in one pass over the spans and the attachments in text order (the last of
    // several attachments at one offset wins), so that many attachments cost no more than many spans.
    std::vector<size_t> boxed;
    boxed.reserve(text.attachments.size());
    for (size_t k = 0; k < text.attachments.size(); ++k) {
        const ct::TextAttachment& attachment = text.attachments[k];
        shape->attachments.push_back({int64_t(attachment.offset), metrics[k].above});
        if (attachment.offset < length) boxed.push_back(k);
    }
    std::stable_sort(boxed.begin(), boxed.end(), [&](size_t a, size_t b) {
        return text.attachments[a].offset < text.attachments[b].offset;
    });
    auto box = [&](size_t k, const ht::AttributesRef& around) {
        const ct::TextAttachment& attachment = text.attachments[k];
        auto attributes =
            around ? std::make_shared<ht::Attributes>(*around) : std::make_shared<ht::Attributes>();
        if (!attributes->font) attributes->font = m_fonts.get(default_style());
        attributes->delegate =
            ht::RunDelegate{finite_or(attachment.width, 0.0), metrics[k].ascent, metrics[k].descent};
        return ht::AttributeRange{attachment.offset, attachment.offset + 1, std::move(attributes)};
    };
    string->ranges.reserve(spans.size() + 2 * boxed.size());
    size_t b = 0;
    // The attachments from `b` on that stand before `limit`, each with the attributes `around` and the
    // text between them in [from, limit) with those attributes too; returns where the text resumes.
    auto place = [&](uint32_t from, uint32_t limit, const ht::AttributesRef& around) {
        while (b < boxed.size() && text.attachments[boxed[b]].offset < limit) {
            uint32_t offset = text.attachments[boxed[b]].offset;
            while (b + 1 < boxed.size() && text.attachments[boxed[b + 1]].offset == offset) ++b;
            if (around && offset > from) string->ranges.push_back({from, offset, around});
            string->ranges.push_back(box(boxed[b], around));
            from = offset + 1;
            ++b;
        }
        return from;
    };
    for (ht::AttributeRange& span : spans) {
        place(0, span.start, nullptr);  // in a gap between spans: no attributes around
        uint32_t from = place(span.start, span.end, span.attributes);
        if (from < span.end) string->ranges.push_back({from, span.end, std::move(span.attributes)});
    }
    place(0, length, nullptr);

    shape->length = length;
    shape->max_lines = text.number_of_lines;
    shape->overflow = uint8_t(text.text_overflow);
    shape->align = uint8_t(text.align);
    return std::make_unique<Prepared>(std::move(shape));
}

kiv_core::geometry::Size<float> CoreTextEngine::measure(const ct::Prepared& any, bool has_width,
                                                        float width) {
    const std::shared_ptr<TextShape>& held = own(any).shape;
    TextShape& shape = *held;
    std::lock_guard lock(shape.lock);
    double w = has_width ? finite_or(width, DBL_MAX) : DBL_MAX;
    if (!shape.framesetter.held()) typesetter_made(held);
    const ht::Typesetter& ts = shape.framesetter.get();
    ht::BrokenLines& broken = shape.breaks.at(w);
    uint64_t range = shape.max_lines != 0 ? Prepared::lines_length(ts, broken, shape.max_lines) : shape.length;
    ht::FrameSize size = ht::frame_size(ts, broken, uint32_t(range), DBL_MAX);
    return {float(size.width), float(size.height)};
}

void CoreTextEngine::typesetter_made(const std::shared_ptr<TextShape>& shape) {
    if (m_held.size() < TYPESETTERS_HELD) {
        m_held.push_back(shape);
        return;
    }
    std::weak_ptr<TextShape>& slot = m_held[m_held_next];
    m_held_next = (m_held_next + 1) % TYPESETTERS_HELD;
    std::shared_ptr<TextShape> oldest = std::exchange(slot, shape).lock();
    // The text being measured holds its own lock; a text another thread is drawing keeps its
    // typesetter, which that thread lets go itself.
    if (!oldest || oldest == shape || !oldest->lock.try_lock()) return;
    std::lock_guard lock(oldest->lock, std::adopt_lock);
    oldest->framesetter.release();
    oldest->breaks.clear();
}

ct::TextLayout CoreTextEngine::layout(const ct::Prepared& any, float width, float height) {
    const std::shared_ptr<TextShape>& shape = own(any).shape;
    auto layout = std::make_shared<const CoreTextLayout>(shape, width, height);
    // The core reads attachment positions at once, so those texts are laid out here and now.
    if (!shape->attachments.empty()) layout->laid();
    // The engine is done with the text until its box changes: its glyphs are shaped and its lines
    // broken again when it is drawn or measured anew. Most texts of a long list are never drawn.
    std::lock_guard lock(shape->lock);
    shape->framesetter.release();
    shape->breaks.clear();
    return layout;
}

std::vector<ct::TextLine> CoreTextEngine::lines(const ct::TextLayout& handle) {
    std::vector<ct::TextLine> out;
    const CoreTextLayout* layout = core_text_layout(handle);
    if (!layout) return out;
    // Where the lines lie is all this needs: their glyph runs are not built for it.
    const PlacedLines& placed = layout->placed();
    out.reserve(placed.lines.size());
    for (const PlacedLine& p : placed.lines) {
        const ht::FrameLine& l = p.frame;
        double ascent = l.metrics.ascent, descent = l.metrics.descent, leading = l.metrics.leading;
        double cap = 0.7 * ascent, x_height = 0.5 * ascent;
        if (l.first && l.first->font) {
            ht::FontMetrics m = l.first->font->metrics();
            cap = m.cap_height;
            x_height = m.x_height;
        }
        ct::TextLine line;
        line.start = l.start;
        line.end = l.start + l.length;
        line.x = float(l.x);
        line.y = float(placed.height - l.y - ascent);
        line.width = float(l.width);
        line.height = float(ascent + descent + leading);
        line.ascender = float(ascent);
        line.descender = float(descent);
        line.cap_height = float(cap);
        line.x_height = float(x_height);
        out.push_back(std::move(line));
    }
    return out;
}

std::vector<std::optional<kiv_core::geometry::Point<float>>> CoreTextEngine::attachments(
    const ct::TextLayout& handle) {
    const CoreTextLayout* layout = core_text_layout(handle);
    if (!layout) return {};
    return layout->laid().attachments;
}

ht::AttributesRef CoreTextEngine::shared_attributes(const ht::Attributes& attributes, const KivAttributes& kiv,
                                                   const ht::Attributes* before) {
    auto same = [&](const ht::AttributesRef& kept) {
        return kept.get() != before && kept->font == attributes.font && kept->kern == attributes.kern &&
               kept->underline == attributes.underline && !kept->delegate && *kiv_attributes(kept.get()) == kiv;
    };
    auto found = std::find_if(m_attributes.begin(), m_attributes.end(), same);
    if (found != m_attributes.end()) return *found;
    auto made = std::make_shared<ht::Attributes>(attributes);
    made->extra = std::make_shared<const KivAttributes>(kiv);
    if (m_attributes.size() >= ATTRIBUTES_KEPT) m_attributes.erase(m_attributes.begin());
    m_attributes.push_back(made);
    return made;
}

tl::expected<void, std::string> CoreTextEngine::register_font(std::span<const uint8_t> font) {
    // The font system keeps the bytes in memory: nothing is written to a shared directory where another
    // user could plant a font under the name we would look for.
    auto result = ht::FontSystem::shared().register_data(font);
    m_fonts.clear();
    m_attributes.clear();
    return result;
}

void prewarm() {
    CoreTextEngine engine;
    for (auto [size, weight] :
         {std::pair{14.0f, uint16_t(400)}, {17.0f, uint16_t(400)}, {17.0f, uint16_t(700)}}) {
        auto text = std::make_shared<ct::AttributedText>();
        ct::ResolvedTextStyle style;
        style.font_size = size;
        style.font_weight = weight;
        text->push_run("Hg 0123 ab", style);
        ct::AttachmentAlignments alignments;
        auto prepared = engine.prepare_aligned(text, alignments);
        engine.measure(*prepared, true, 100);
        engine.layout(*prepared, 100, 100);
    }
}

namespace {

// The warm-up thread. Never destroyed: a process that keeps a surface to its end never joins it, and a
// thread still joinable when it is destroyed would stop the process.
struct Prewarm {
    std::mutex mutex;
    std::thread thread;
    bool started = false;
};

Prewarm& prewarm_state() {
    static auto* state = new Prewarm();
    return *state;
}

}  // namespace

void start_prewarm() {
    Prewarm& state = prewarm_state();
    std::lock_guard lock(state.mutex);
    if (state.started) return;
    state.started = true;
    state.thread = std::thread(prewarm);
}

void finish_prewarm() {
    Prewarm& state = prewarm_state();
    std::lock_guard lock(state.mutex);
    if (state.thread.joinable()) state.thread.join();
}

}  // namespace kiv_platform_macos::text
