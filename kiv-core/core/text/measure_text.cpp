// Measuring text leaves for layout. Layout asks the same leaf the same question many times per
// pass, so each answer is looked for in the cheapest place first: the leaf's previous query, its
// fit range, the shared cache, and only then the text engine.

#include "kiv-core/core/text/measure_text.h"

#include "kiv-core/core/layout/layout.h"

#include "kiv-core/core/core.h"
#include "kiv-core/fatal.h"
#include "kiv-core/text/unicode.h"
#include "kiv-core/text/white_space.h"

#include <unicode/ubrk.h>
#include <unicode/utypes.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace kiv_core::core {

void PreparedTexts::made(Core& core, uint32_t key, const void* prepared) {
    if (m_entries.size() < HELD) {
        m_entries.push_back({key, prepared});
        return;
    }
    const Entry oldest = std::exchange(m_entries[m_next], Entry{key, prepared});
    m_next = (m_next + 1) % HELD;
    if (!core.contains(oldest.key)) return;
    const Node& n = core.node(oldest.key);
    // A shown text shares its preparation with its layout: letting it go would free nothing.
    if (n.created || !n.layout_node) return;
    auto* context = core.layout.context(*n.layout_node);
    auto* tc = context ? std::get_if<TextContext>(context) : nullptr;
    if (tc && tc->prepared.get() == oldest.prepared) tc->prepared.reset();
}

void PreparedTexts::hand_to(Core& core, PreparedTexts& into) {
    const size_t n = m_entries.size();
    // Once the ring is full, the oldest entry is the next to go.
    const size_t first = n < HELD ? 0 : m_next;
    for (size_t i = 0; i < n; ++i) {
        const Entry& e = m_entries[(first + i) % n];
        into.made(core, e.key, e.prepared);
    }
    m_entries.clear();
    m_next = 0;
}

void TextContext::reset_measurements() {
    prepared.reset();
    measured.reset();
    last_has_width.reset();
    fit = false;
    stale = false;
    min_width.reset();
    wider = false;
}

namespace measuring {

namespace {

// `std::ceil` to the bit, inline: without the instruction for it the library call costs more than
// the rounding. Past 2^23 every float is whole (and a NaN takes the library's path).
inline float ceil_inline(float x) {
    if (!(std::fabs(x) < 8388608.0f)) return std::ceil(x);
    const float t = static_cast<float>(static_cast<int32_t>(x));
    // Truncated toward zero: up by one above a fraction, and a zero keeps the sign of `x` (-0.5 up is -0).
    return t < x ? t + 1.0f : std::copysign(t, x);
}

// Up to the device-pixel grid, never below the measured size: a text box narrower than its text
// would wrap differently when drawn. Inline with the rounding of a size: every measurement the
// engine makes is rounded, and a call per side costs more than the rounding. The same holds for the
// size rounded, which would otherwise stay a call of its own.
inline float round_up_px(float side, float scale) {
    // At one device pixel a point, scaling changes no bit: the divisions are left out.
    if (scale == 1.0f) {
        float r = std::max(ceil_inline(side - 0.001f), 0.0f);
        if (r < side) r += 1.0f;
        return r;
    }
    float r = std::max(ceil_inline(side * scale - 0.001f), 0.0f) / scale;
    if (r < side) r += 1.0f / scale;
    return r;
}

[[gnu::always_inline]] inline geometry::Size<float> round_size(geometry::Size<float> size, float scale,
                                        const std::optional<geometry::Size<float>>& grid) {
    if (grid) {
        auto cells = [](float side, float cell) {
            return cell * std::max(ceil_inline(side / cell - 0.001f), 0.0f);
        };
        return {cells(size.width, grid->width), cells(size.height, grid->height)};
    }
    return {round_up_px(size.width, scale), round_up_px(size.height, scale)};
}

}  // namespace

// The white space trimmed off the end of a min-content segment.
bool trailing_space(char16_t c) { return c == u'\t' || c == u'\n' || c == u'\f' || c == u'\r' || c == u' '; }

std::u16string to_utf16(std::string_view s, std::vector<uint32_t>& byte_of_unit) {
    std::u16string out;
    out.reserve(s.size());
    byte_of_unit.clear();
    size_t byte = 0;
    while (byte < s.size()) {
        size_t len = text::utf8_length_at(s, byte);
        char32_t c = text::decode_utf8(s.substr(byte, len));
        if (c >= 0x10000) {
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
            byte_of_unit.push_back(static_cast<uint32_t>(byte));
            byte_of_unit.push_back(static_cast<uint32_t>(byte));
        } else {
            out.push_back(static_cast<char16_t>(c));
            byte_of_unit.push_back(static_cast<uint32_t>(byte));
        }
        byte += len;
    }
    byte_of_unit.push_back(static_cast<uint32_t>(s.size()));
    return out;
}

// One line-break iterator for the engine thread, pointed at each text in turn: opening one loads
// the break rules, which costs far more than walking a short text.
struct LineBreaker {
    UBreakIterator* it = nullptr;
    LineBreaker() {
        UErrorCode status = U_ZERO_ERROR;
        it = ubrk_open(UBRK_LINE, "", nullptr, 0, &status);
        if (U_FAILURE(status) && it) {
            ubrk_close(it);
            it = nullptr;
        }
    }
    ~LineBreaker() {
        if (it) ubrk_close(it);
    }
    LineBreaker(const LineBreaker&) = delete;
    LineBreaker& operator=(const LineBreaker&) = delete;
};

// The UTF-16 offsets of the text's line-break opportunities, the end included; the start is not.
std::vector<int32_t> break_opportunities(const std::u16string& units) {
    std::vector<int32_t> out;
    if (units.empty()) return out;
    static thread_local LineBreaker breaker;
    UErrorCode status = U_ZERO_ERROR;
    if (breaker.it)
        ubrk_setText(breaker.it, reinterpret_cast<const UChar*>(units.data()),
                     static_cast<int32_t>(units.size()), &status);
    if (!breaker.it || U_FAILURE(status)) {
        // Without break rules the whole text is one piece.
        out.push_back(static_cast<int32_t>(units.size()));
        return out;
    }
    ubrk_first(breaker.it);
    for (int32_t b = ubrk_next(breaker.it); b != UBRK_DONE; b = ubrk_next(breaker.it)) out.push_back(b);
    // Let go of the text before it is freed.
    static const UChar nothing[1] = {0};
    ubrk_setText(breaker.it, nothing, 0, &status);
    return out;
}

// The piece [start, end) (UTF-16) of the text as a text of its own: the runs over it, cut to it,
// and the attachments inside it.
text::AttributedText segment_of(const text::AttributedText& t, const std::vector<uint32_t>& byte_of_unit,
                                uint32_t start, uint32_t end) {
    text::AttributedText seg;
    for (const text::TextSpan& span : t.spans) {
        uint32_t a = std::max(span.start, start), b = std::min(span.end, end);
        if (a >= b) continue;
        seg.push_run(std::string_view(t.text).substr(byte_of_unit[a], byte_of_unit[b] - byte_of_unit[a]),
                     span.style);
    }
    for (const text::TextAttachment& att : t.attachments)
        if (att.offset >= start && att.offset < end)
            seg.attachments.push_back({att.offset - start, att.width, att.height});
    return seg;
}

}  // namespace measuring

std::optional<LeafContext> leaf_context(NodeKind kind) {
    switch (kind) {
    case NodeKind::Text:
    case NodeKind::Input: {
        auto empty = std::make_shared<const text::AttributedText>();
        TextContext context;
        context.hash = empty->layout_hash();
        context.text = std::move(empty);
        return LeafContext{std::move(context)};
    }
    case NodeKind::Image: return LeafContext{ImageContext{}};
    case NodeKind::Native: return LeafContext{NativeContext{}};
    default: return std::nullopt;
    }
}

bool fitted(text::TextEngine& engine, const text::AttributedText& t, float width, float max_height) {
    auto unlimited = std::make_shared<text::AttributedText>(t);
    unlimited->number_of_lines = 0;
    auto prepared = engine.prepare_aligned(unlimited, text::AttachmentAlignments{});
    geometry::Size<float> size = engine.measure(*prepared, true, width);
    float limit = max_height;
    if (t.number_of_lines != 0) {
        auto limited =
            engine.prepare_aligned(std::make_shared<text::AttributedText>(t), text::AttachmentAlignments{});
        limit = std::min(limit, engine.measure(*limited, true, width).height);
    }
    return limit + 0.5f >= size.height && width + 0.5f >= size.width;
}

std::vector<text::TextLine> text_lines(text::TextEngine& engine, const text::AttributedText& t,
                                       const text::TextLayout& layout) {
    std::vector<text::TextLine> lines = engine.lines(layout);
    if (lines.empty()) return lines;
    std::vector<uint32_t> byte_of_unit;
    std::u16string units = measuring::to_utf16(t.text, byte_of_unit);
    auto clip = [&](uint32_t u) { return std::min<uint32_t>(u, static_cast<uint32_t>(units.size())); };
    for (text::TextLine& line : lines) {
        uint32_t a = clip(line.start), b = std::max(a, clip(line.end));
        // A range that cuts a surrogate pair decodes the lone half as U+FFFD.
        std::string s;
        for (uint32_t i = a; i < b; ++i) {
            char16_t c = units[i];
            if (c >= 0xD800 && c < 0xDC00 && i + 1 < b && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
                text::append_utf8(
                    s, 0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(units[i + 1]) - 0xDC00));
                ++i;
            } else if (c >= 0xD800 && c < 0xE000) {
                text::append_utf8(s, 0xFFFD);
            } else {
                text::append_utf8(s, c);
            }
        }
        line.text = std::move(s);
    }
    return lines;
}

geometry::Size<float> Core::measure_text(TextContext& tc, bool has_width, float width) {
    // The previous query answers the same question again; an unconstrained answer does not
    // answer a width-given question.
    if (tc.last_has_width) {
        if (!*tc.last_has_width && !has_width) return tc.last_size;
        if (*tc.last_has_width && has_width && tc.last_width == width) return tc.last_size;
    }
    const Measuring m = text_measuring();
    auto remember = [&](geometry::Size<float> size) {
        tc.last_has_width = has_width;
        tc.last_width = width;
        tc.last_size = size;
        tc.generation = resize_generation;
        return size;
    };
    if (tc.estimate) {
        if (auto cached = m.cache->get(tc.hash, has_width, width)) return remember(*cached);
        tc.estimated = true;
        const Estimate e = estimate_text(*tc.text, has_width, width);
        return remember({e.width, e.height});
    }
    if (tc.fit && has_width && width >= tc.fit_low && width <= tc.fit_high) return remember(tc.fit_size());
    if (auto cached = m.cache->get(tc.hash, has_width, width)) return remember(*cached);
    if (tc.last_has_width && resizing && tc.generation != resize_generation) {
        // Mid-resize the text keeps the size of an earlier round until the resize ends.
        tc.stale = true;
        geometry::Size<float> previous = tc.last_size;
        if (has_width) previous.width = std::min(previous.width, width);
        return previous;
    }
    if (!tc.prepared) tc.prepared = m.engine->prepare_aligned(tc.text, tc.alignments);
    const std::optional<geometry::Size<float>>& grid = m.cache->cell();

    std::optional<geometry::Size<float>> size;
    float measured_at = has_width ? width : std::numeric_limits<float>::infinity();
    if (tc.text->number_of_lines == 0 && has_width && !tc.wider && tc.fit && width > tc.fit_high) {
        // A text that grew narrower than its room at a smaller width will most likely keep its
        // size a little further out: one probe past the width gives a wider fit range.
        float probe = width + 8.0f;
        geometry::Size<float> r =
            measuring::round_size(m.engine->measure(*tc.prepared, true, probe), m_scale, grid);
        tc.wider = r.width > width;
        if (!tc.wider) {
            size = r;
            measured_at = probe;
        }
    }
    if (!size)
        size = measuring::round_size(m.engine->measure(*tc.prepared, has_width, width), m_scale, grid);
    m.cache->insert(tc.hash, has_width, width, size->width, size->height);
    if (tc.text->number_of_lines == 0 && size->width <= measured_at) {
        tc.fit = true;
        tc.fit_low = size->width;
        tc.fit_height = size->height;
        tc.fit_high = measured_at;
    }
    return remember(*size);
}

float Core::min_content_width(TextContext& tc) {
    if (tc.min_width) return *tc.min_width;
    const text::AttributedText& t = *tc.text;
    if (tc.estimate) {
        tc.estimated = true;
        float widest = 0;
        for (std::string_view word : text::split_white_space(t.text))
            widest = std::max(widest, estimate_line(t, word));
        return widest;
    }
    const Measuring m = text_measuring();
    std::vector<uint32_t> byte_of_unit;
    std::u16string units = measuring::to_utf16(t.text, byte_of_unit);
    float widest = 0;
    uint32_t start = 0;
    for (int32_t b : measuring::break_opportunities(units)) {
        uint32_t end = static_cast<uint32_t>(b);
        uint32_t trimmed = end;
        while (trimmed > start && measuring::trailing_space(units[trimmed - 1])) --trimmed;
        if (trimmed > start) {
            auto seg = std::make_shared<text::AttributedText>(
                measuring::segment_of(t, byte_of_unit, start, trimmed));
            uint64_t hash = seg->layout_hash();
            float w;
            if (auto cached = m.cache->get(hash, false, 0.0f)) {
                w = cached->width;
            } else {
                auto prepared = m.engine->prepare_aligned(seg, text::AttachmentAlignments{});
                geometry::Size<float> size = m.engine->measure(*prepared, false, 0.0f);
                m.cache->insert(hash, false, 0.0f, size.width, size.height);
                w = size.width;
            }
            widest = std::max(widest, w);
        }
        start = end;
    }
    tc.min_width = widest;
    return widest;
}

namespace {

// Lets go of a text not kept once its measurement is done.
struct LetGo {
    TextContext& tc;
    explicit LetGo(TextContext& text) : tc(text) {}
    LetGo(const LetGo&) = delete;
    LetGo& operator=(const LetGo&) = delete;
    ~LetGo() {
        if (tc.on_demand) tc.text.reset();
    }
};

// Of the first children of `parent`, one its held-back children take their size from
// (`Core::estimate_held_back`). Laid-out children come first in a long list; looking further would
// cost every text of a long list a walk over its siblings.
bool sized_sibling_near_front(const Core& core, Key parent) {
    constexpr size_t LOOKED_AT = 8;
    const auto& children = core.node(parent).children;
    const size_t end = std::min(children.size(), LOOKED_AT);
    for (size_t i = 0; i < end; ++i)
        if (core.sizes_held_back_siblings(parent, children[i])) return true;
    return false;
}

// A text not made because it or a box around it is held back: nothing shows its lines, and the
// held-back box takes its size from its laid-out siblings, so the text answers with estimates until
// it is made (`Mounting::ensure_created` drops them). A held-back box without such a size (no sibling
// to take it from, or asked for) keeps its own layout, and its texts are measured. A made node sits
// under made parents: the walk ends at the first one. The character-cell layout holds nothing back.
bool held_back_text(Core& core, uint32_t layout_node) {
    // Every outermost held-back box is listed until it is made.
    if (core.cycle.held_back_nodes.empty() || core.layout.grid()) return false;
    const std::optional<uint32_t> key = core.layout.key(layout_node);
    if (!key || core.node(*key).kind != NodeKind::Text) return false;
    for (Key k = *key; k != NO_KEY; k = core.node(k).parent) {
        const Node& n = core.node(k);
        if (n.created) return false;
        // The outermost held-back box decides: its parent is made.
        if (n.held_back && n.parent != NO_KEY && core.node(n.parent).created)
            return !n.asked && sized_sibling_near_front(core, n.parent);
    }
    return false;
}

}  // namespace

kiv_layout::Size<float> Core::measure_leaf(uint32_t layout_node, LeafContext* context,
                                           const kiv_layout::Size<std::optional<float>>& known,
                                           const kiv_layout::Size<kiv_layout::AvailableSpace>& available) {
    if (!context) return {0, 0};
    if (auto* image = std::get_if<ImageContext>(context)) {
        if (!image->intrinsic) return {0, 0};
        float w = image->intrinsic->width, h = image->intrinsic->height;
        float ratio = h <= 0 ? 1.0f : w / h;
        if (known.width && !known.height) return {*known.width, *known.width / ratio};
        if (known.height && !known.width) return {*known.height * ratio, *known.height};
        return {known.width.value_or(w), known.height.value_or(h)};
    }
    if (auto* native = std::get_if<NativeContext>(context)) {
        if (!native->intrinsic) return {0, 0};
        return {known.width.value_or(native->intrinsic->width),
                known.height.value_or(native->intrinsic->height)};
    }
    auto* tc = std::get_if<TextContext>(context);
    if (!tc || (!tc->text && !tc->on_demand) || !text_engine) return {0, 0};
    // The text is read next and its preparation once it is measured: both start loading at once.
    __builtin_prefetch(tc->text.get());
    __builtin_prefetch(tc->prepared.get());
    if (tc->on_demand && !tc->text) {
        // Collected for this measurement and let go after, by whichever thread measures: each
        // resolves what ancestors hand down afresh, in an inheritance of its own.
        const std::optional<uint32_t> key = layout.key(layout_node);
        if (!key) return {0, 0};
        thread_local TextInheritance inheritance;
        inheritance.clear();
        text::AttachmentAlignments alignments;
        tc->text = collected_text(*key, inheritance, alignments);
    }
    const LetGo let_go{*tc};
    if (!tc->estimate) {
        // Decided when the text is first measured: measured once, it stays measured.
        if (!tc->measured && held_back_text(*this, layout_node)) tc->estimate = true;
    } else if (layout.grid()) {
        // The character-cell layout holds nothing back: what was estimated is measured.
        tc->estimate = false;
        tc->estimated = false;
        tc->reset_measurements();
    }

    // Inputs grow with their text only up to their maximum height. The parent's size is not
    // known here, so percentages of it count as unknown.
    std::optional<float> max_content_height;
    if (tc->sizing) {
        const kiv_layout::Style& style = layout.style(layout_node);
        max_content_height = style.max_size().height.resolve(std::nullopt);
        if (max_content_height && style.box_sizing != kiv_layout::BoxSizing::ContentBox) {
            float edges = style.padding.top.resolve(std::nullopt).value_or(0) +
                          style.padding.bottom.resolve(std::nullopt).value_or(0) +
                          style.border.top.resolve(std::nullopt).value_or(0) +
                          style.border.bottom.resolve(std::nullopt).value_or(0);
            max_content_height = std::max(*max_content_height - edges, 0.0f);
        }
    }

    const text::Prepared* held = tc->prepared.get();
    geometry::Size<float> size;
    if (tc->text->no_wrap) {
        size = measure_text(*tc, false, 0.0f);
    } else if (tc->sizing) {
        float w = measure_text(*tc->sizing, false, 0.0f).width;
        if (available.width.kind == kiv_layout::AvailableKind::Definite)
            w = std::min(w, available.width.value);
        if (known.width) w = *known.width;
        // The input is as wide as the width its text is laid out at, not as its text.
        size = measure_text(*tc, true, w);
        size.width = w;
    } else if (known.width) {
        size = measure_text(*tc, true, *known.width);
    } else if (available.width.kind == kiv_layout::AvailableKind::MinContent) {
        size = measure_text(*tc, true, min_content_width(*tc));
    } else if (available.width.kind == kiv_layout::AvailableKind::MaxContent) {
        size = measure_text(*tc, false, 0.0f);
    } else {
        size = measure_text(*tc, true, available.width.value);
    }
    if (max_content_height) size.height = std::min(size.height, *max_content_height);
    tc->measured = size;
    if (tc->prepared && tc->prepared.get() != held)
        if (const std::optional<uint32_t> key = layout.key(layout_node))
            text_measuring().prepared->made(*this, *key, tc->prepared.get());
    return {known.width.value_or(size.width), known.height.value_or(size.height)};
}

text::AttributedText Core::input_text(Key key, std::string_view value) {
    const Node& n = node(key);
    text::ResolvedTextStyle style = derive_text_style(n.text_style, inherited_text_style(key));
    // The node's text size follows the environment's text-size multiplier (least form: every
    // input allows font scaling, without a largest multiplier).
    float scale = text_settings.font_scale;
    if (scale != 1.0f && scale > 0.0f) {
        style.font_size *= scale;
        style.line_height *= scale;
    }
    text::AttributedText t;
    bool multiline = n.input() && n.input()->multiline;
    t.number_of_lines = multiline ? 0 : 1;
    static constexpr std::string_view ZERO_WIDTH_SPACE = "\xE2\x80\x8B";
    if (!multiline) {
        // An empty field still has one line's height.
        t.push(value.empty() ? ZERO_WIDTH_SPACE : value, style);
    } else {
        t.push(broken_runs(value), style);
        // The last, empty line after a final line feed counts too.
        if (value.empty() || value.back() == '\n') t.push(ZERO_WIDTH_SPACE, style);
    }
    return t;
}

void Core::measure_input(Key key) {
    Node& n = node(key);
    if (!n.input() || !n.layout_node) return;
    auto* context = layout.context(*n.layout_node);
    auto* tc = context ? std::get_if<TextContext>(context) : nullptr;
    if (!tc) return;
    InputState& input = *n.input();
    bool placeholder_shown = input.text.empty();
    const std::string& shown = placeholder_shown ? input.placeholder : input.text;
    text::AttributedText value = input_text(key, shown);
    text::AttributedText sizing = input_text(key, "00000000000000000000");
    bool same_value = tc->text && tc->text->layout_eq(value);
    bool same_sizing = tc->sizing && tc->sizing->text && tc->sizing->text->layout_eq(sizing);
    if (same_value && same_sizing && placeholder_shown == input.placeholder_shown) return;
    input.placeholder_shown = placeholder_shown;
    if (!same_value) {
        auto shared = std::make_shared<const text::AttributedText>(std::move(value));
        tc->hash = shared->layout_hash();
        tc->text = std::move(shared);
        tc->reset_measurements();
    }
    if (!same_sizing) {
        auto fresh = std::make_unique<TextContext>();
        auto shared = std::make_shared<const text::AttributedText>(std::move(sizing));
        fresh->hash = shared->layout_hash();
        fresh->text = std::move(shared);
        tc->sizing = std::move(fresh);
    }
    layout.mark_dirty(*n.layout_node);
    // Frame emission reports the input's content size.
    layout.mark_frames(*n.layout_node);
    layout_dirty = true;
}

void Core::input_changed(uint32_t id, std::string value, uint32_t edit_count) {
    auto found = ids.get(id);
    if (!found) return;
    Node& n = node(*found);
    if (!n.input()) return;
    n.input()->edits = edit_count;
    if (n.input()->text == value) return;
    n.input()->text = std::move(value);
    // The platform shows the text already: only layout must follow it.
    measure_input(*found);
}

void Core::set_resizing(bool on) {
    if (resizing == on) return;
    resizing = on;
    if (on) {
        resize_generation =
            resize_generation == std::numeric_limits<uint32_t>::max() ? 1 : resize_generation + 1;
        return;
    }
    for (Key k = 0; k < m_store.end(); ++k) {
        const Node* n = m_store.find_full(k);
        if (!n || !n->layout_node) continue;
        uint32_t ln = *n->layout_node;
        auto* context = layout.context(ln);
        auto* tc = context ? std::get_if<TextContext>(context) : nullptr;
        if (!tc || !tc->stale) continue;
        tc->stale = false;
        layout.mark_dirty(ln);
        layout_dirty = true;
        relayout_requested = true;
        queue_text(k);
    }
}

}  // namespace kiv_core::core
