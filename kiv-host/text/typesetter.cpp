#include "kiv-host/text/typesetter.h"

#include "kiv-host/text/shaper.h"
#include "kiv-host/text/unicode.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace kiv_host::text {

namespace {

// The distance between the default tab stops.
constexpr double TAB_INTERVAL = 28;

// Characters that take the face of the text around them instead of choosing their own.
bool follows_neighbour(char32_t c) {
    // No mark comes before U+0300: there only controls, the space and the next line character qualify.
    if (c < 0x300) return c < 0x20 || c == 0x7F || c == u' ' || c == 0x85;
    // Kana and the CJK ideographs (most text past Latin) hold no marks but the ideographic tone marks
    // and the kana voicing marks: answered without a property lookup.
    if (c >= 0x3000 && c < 0xA000) return (c >= 0x302A && c <= 0x302F) || c == 0x3099 || c == 0x309A;
    if (c < 0x20 || c == 0x7F || c == u' ' || c == 0xFFFC || c == 0x200B || c == 0x200C || c == 0x200D ||
        c == 0xFE0E || c == 0xFE0F || is_line_separator(char16_t(c < 0x10000 ? c : 0)))
        return true;
    int8_t category = int8_t(u_charType(UChar32(c)));
    return category == U_NON_SPACING_MARK || category == U_ENCLOSING_MARK ||
           category == U_COMBINING_SPACING_MARK;
}

// The face that draws `c` (a character that does not take its neighbour's face) in `font`: the font's
// own face when it has the character, else the first face of its cascade that has it, else the face the
// font system falls back to, else the font's own face (drawing the missing glyph).
FaceRef choose_face(const Font& font, char32_t c) {
    if (font.face()->has_glyph(c)) return font.face();
    for (const FaceRef& cascade : font.cascade())
        if (cascade->has_glyph(c)) return cascade;
    FaceRef found = FontSystem::shared().fallback_for(c, *font.face());
    return found ? found : font.face();
}

// Whether the character `c` at an offset, followed by the unit `after`, is shown as a picture: a
// character drawn as an emoji by default that no U+FE0E asks to show as text, an emoji character U+FE0F
// asks to show as a picture, or the base of a keycap. Only characters past U+2319 are emoji by default.
bool starts_emoji(char32_t c, char16_t after) {
    if (after == 0xFE0E) return false;
    if (c < 0x80) return (after == 0xFE0F || after == 0x20E3) && ((c >= u'0' && c <= u'9') || c == u'#' || c == u'*');
    if (after == 0xFE0F) return u_hasBinaryProperty(UChar32(c), UCHAR_EMOJI) != 0;
    if (c < 0x231A || (c > 0x2B55 && c < 0x1F000)) return false;
    return u_hasBinaryProperty(UChar32(c), UCHAR_EMOJI_PRESENTATION) != 0;
}

// `choose_face`, remembered: asked for characters past ASCII (and the rare ASCII one a face lacks). Each
// such character asks the face's character map, and those the face lacks (CJK beside a Latin face) ask
// the font system under its lock: each thread keeps its recent answers in a small table of its own. Fonts and
// faces are immutable and the font system's fallbacks are fixed once fontconfig is loaded, so an answer never
// goes stale. An entry holds the font it was asked about, so no other font can come to stand at that address
// while the entry lives. The reference stays good until the next call on the same thread.
const FaceRef& remembered_face(const FontRef& font, char32_t c) {
    struct Entry {
        FontRef font;
        char32_t c = 0;
        FaceRef face;
    };
    thread_local std::array<Entry, 512> remembered;
    const uint32_t mix = uint32_t(reinterpret_cast<uintptr_t>(font.get()) >> 4) * 0x9E3779B1u;
    Entry& entry = remembered[(uint32_t(c) ^ (mix >> 23)) & 511];
    if (entry.c == c && entry.font == font) return entry.face;
    entry.face = choose_face(*font, c);
    entry.font = font;
    entry.c = c;
    return entry.face;
}

// Controls have no glyphs of their own: tabs shape as a space, line breaks and other controls as a
// zero-width space, so that they neither draw a missing-glyph box nor take room.
char16_t shaping_unit(char16_t c) {
    if (c == u'\t') return u' ';
    if (is_line_separator(c) || c < 0x20 || c == 0x7F) return 0x200B;
    return c;
}

}  // namespace

struct Typesetter::Item {
    uint32_t start = 0;
    uint32_t end = 0;
    uint8_t level = 0;
    AttributesRef attributes;
    FaceRef face;
    double size = 0;
    uint32_t glyph_begin = 0;  // the item's glyphs in the typesetter's glyph vector
    uint32_t glyph_end = 0;
    LineMetrics metrics;  // the face's at the item's size: every line over the item asks for them
};

Typesetter::Typesetter(std::shared_ptr<const AttributedString> string) : m_string(std::move(string)) {
    const std::u16string& text = m_string->text;
    const uint32_t n = uint32_t(text.size());
    BaseDirection base =
        m_string->paragraph.direction == WritingDirection::RightToLeft   ? BaseDirection::RightToLeft
        : m_string->paragraph.direction == WritingDirection::LeftToRight ? BaseDirection::LeftToRight
                                                                         : BaseDirection::Natural;
    // Text that runs left to right throughout (most text) has no levels to find: every one is 0.
    BidiLevels bidi;
    if (base == BaseDirection::RightToLeft || may_run_right_to_left(text)) bidi = bidi_levels(text, base);
    m_rtl = bidi.rtl;
    m_advance.assign(n, 0.0);
    m_break.assign(size_t(n) + 1, 0);
    m_stop.assign(size_t(n) + 1, false);
    mark_line_breaks(text, m_break);
    mark_character_boundaries(text, m_stop);
    if (n == 0) return;

    m_has_tabs = text.find(u'\t') != std::u16string::npos;
    // Shaping sees controls replaced; most texts have none and are shaped as they are.
    std::u16string replaced;
    std::u16string_view shaping = text;
    if (std::any_of(text.begin(), text.end(), [](char16_t c) { return shaping_unit(c) != c; })) {
        replaced = text;
        for (char16_t& c : replaced) c = shaping_unit(c);
        shaping = replaced;
    }

    // Itemise: a new item wherever the attributes, the bidi level or the drawing face change.
    FontSystem& fonts = FontSystem::shared();
    size_t range = 0;
    const auto& ranges = m_string->ranges;
    Item current;
    bool open = false;
    // An item per attribute range is usual; a change of script or face starts another, and the list
    // grows for those. Most texts are one range and one item: room for a few more would be a larger
    // allocation than the whole typesetter otherwise makes.
    m_items.reserve(ranges.size() + 1);
    auto flush = [&] {
        if (open && current.end > current.start) m_items.push_back(std::move(current));
        current = Item{};
        open = false;
    };
    // The loop runs per character: it copies no shared pointer but where an item starts.
    static const AttributesRef no_attributes;
    FaceRef unattributed;  // the system face, looked up once when text without attributes comes
    FaceRef emoji_face;    // the colour emoji face, looked up once when a picture character comes
    bool emoji_sought = false;
    // The face of the current item when it is its font's own face, in text without inline objects or
    // bidi levels: ASCII that face draws continues the item whatever the character.
    const Face* plain_face = nullptr;
    for (uint32_t i = 0; i < n;) {
        char32_t c = code_point_at(text, i);
        uint32_t units = c >= 0x10000 ? 2 : 1;
        while (range < ranges.size() && ranges[range].end <= i) ++range;
        const AttributesRef& attributes =
            range < ranges.size() && ranges[range].start <= i ? ranges[range].attributes : no_attributes;
        bool delegate = attributes && attributes->delegate;
        const FaceRef* face = nullptr;
        double size = 14;
        // A character shown as a picture takes the colour emoji face, with the rest of its user-perceived
        // character (variation selectors, skin tones, joined emoji, a flag's second letter, tags), when
        // that face draws it; one the face lacks is chosen for like any other.
        const char16_t after = i + units < n ? text[i + units] : u'\0';
        bool picture = false;
        if ((c >= 0x231A || after == 0xFE0F || after == 0x20E3) && !delegate && starts_emoji(c, after)) {
            if (!emoji_sought) {
                emoji_face = fonts.emoji();
                emoji_sought = true;
            }
            picture = emoji_face && emoji_face->has_glyph(c);
        }
        if (picture) {
            face = &emoji_face;
            if (attributes && attributes->font) size = attributes->font->size();
        } else if (attributes && attributes->font) {
            const Font& font = *attributes->font;
            size = font.size();
            const bool follows = follows_neighbour(c);
            if (follows && open && current.attributes == attributes && !delegate) {
                face = &current.face;
            } else if (follows || (c < 0x80 && font.face()->has_glyph(c))) {
                face = &font.face();
            } else {
                face = &remembered_face(attributes->font, c);
            }
        } else {
            if (!unattributed) unattributed = fonts.generic(Generic::System, 400, false);
            face = &unattributed;
        }
        uint8_t level = bidi.levels.empty() ? 0 : bidi.levels[i];
        bool same = open && current.attributes == attributes && current.face == *face &&
                    current.level == level && !delegate &&
                    !(current.attributes && current.attributes->delegate);
        if (!same) {
            FaceRef chosen = *face;  // before the flush: it may be the current item's own
            flush();
            current.start = i;
            current.level = level;
            current.attributes = attributes;
            current.face = std::move(chosen);
            current.size = size;
            open = true;
            plain_face = attributes && attributes->font && !delegate && bidi.levels.empty() &&
                                 current.face == attributes->font->face()
                             ? current.face.get()
                             : nullptr;
        }
        current.end = i + units;
        i += units;
        if (picture) {
            while (i < n && !m_stop[i]) ++i;
            current.end = i;
            continue;
        }
        // Most text is runs of ASCII in one face: they take the item on in one step, up to the end of
        // the attribute range (whose attributes the item has, as it was just extended with them).
        if (plain_face) {
            const uint32_t limit = std::min(n, ranges[range].end);
            const uint32_t from = i;
            while (i < limit) {
                const char16_t u = text[i];
                if (u >= 0x80 || !(u <= u' ' || u == 0x7F || plain_face->has_glyph(u))) break;
                ++i;
            }
            // A digit, # or * that U+FE0F or a keycap follows is a picture: the loop above takes it no
            // further than the character before it.
            if (i > from && i < limit && (text[i] == 0xFE0F || text[i] == 0x20E3)) --i;
            current.end = i;
        }
    }
    flush();
    // The room made above for many items goes back: a typesetter lives as long as its text is
    // shown, and most texts are one item.
    m_items.shrink_to_fit();

    // Mostly one glyph per unit: one vector for all the items' glyphs, allocated about once.
    m_glyphs.reserve(n + n / 8);
    for (Item& item : m_items) {
        bool rtl = (item.level & 1) != 0;
        if (item.face) {
            FontMetrics m = item.face->metrics(item.size);
            item.metrics = {m.ascent, m.descent, m.leading};
        }
        item.glyph_begin = uint32_t(m_glyphs.size());
        if (item.attributes && item.attributes->delegate) {
            // An inline object: one invisible glyph as wide as its box.
            for (uint32_t i = item.start; i < item.end; ++i)
                m_glyphs.push_back({0, i, i == item.start ? item.attributes->delegate->width : 0.0, 0, 0});
        } else if (item.face) {
            static const std::vector<Feature> none;
            const auto& features =
                item.attributes && item.attributes->font ? item.attributes->font->features() : none;
            shape_into(m_glyphs, shaping, item.start, item.end, *item.face, item.size, features, rtl);
        }
        item.glyph_end = uint32_t(m_glyphs.size());
        double kern = item.attributes && item.attributes->kern ? *item.attributes->kern : 0.0;
        uint32_t previous_cluster = UINT32_MAX;
        for (uint32_t g = item.glyph_begin; g < item.glyph_end; ++g) {
            ShapedGlyph& glyph = m_glyphs[g];
            // Letter spacing follows every character: the first glyph of each cluster carries it.
            if (kern != 0 && glyph.cluster != previous_cluster) {
                glyph.advance += kern;
            }
            previous_cluster = glyph.cluster;
            if (glyph.cluster < n) m_advance[glyph.cluster] += glyph.advance;
        }
    }
}

Typesetter::~Typesetter() = default;

double Typesetter::advance_at(uint32_t index, double pen) const {
    // A tab reaches the next tab stop; stops stand every TAB_INTERVAL points from the line's start.
    if (m_string->text[index] == u'\t')
        return (std::floor(pen / TAB_INTERVAL + fit_slack) + 1) * TAB_INTERVAL - pen;
    return m_advance[index];
}

double Typesetter::trailing_whitespace(uint32_t start, uint32_t end) const {
    end = std::min(end, length());
    double pen = 0, visible = 0;
    for (uint32_t i = start; i < end; ++i) {
        pen += advance_at(i, pen);
        if (!is_hanging_space(m_string->text[i])) visible = pen;
    }
    return pen - visible;
}

double Typesetter::visible_width(uint32_t start, uint32_t end) const {
    end = std::min(end, length());
    double pen = 0, visible = 0;
    for (uint32_t i = start; i < end; ++i) {
        pen += advance_at(i, pen);
        if (!is_hanging_space(m_string->text[i])) visible = pen;
    }
    return visible;
}

void Typesetter::set_tab_stops(std::vector<Run>& runs) const {
    const std::u16string& text = m_string->text;
    double pen = 0;
    for (Run& run : runs) {
        double shift = 0;
        uint32_t previous = UINT32_MAX;
        for (size_t g = 0; g < run.glyphs.size(); ++g) {
            run.xs[g] += shift;
            if (text[run.indices[g]] == u'\t' && run.indices[g] != previous) {
                double advance = advance_at(run.indices[g], pen);
                shift += advance - run.advances[g];
                run.advances[g] = advance;
            }
            previous = run.indices[g];
            pen += run.advances[g];
        }
        run.width += shift;
    }
}

uint32_t Typesetter::suggest_line_break(uint32_t start, double width) const {
    return fit_line(start, width).count;
}

LineFit Typesetter::fit_line(uint32_t start, double width) const {
    const uint32_t n = length();
    if (start >= n) return {};
    const std::u16string& text = m_string->text;
    double pen = 0;
    double visible = 0;
    // The last break opportunity that fits, with the widths up to it.
    LineFit fit;
    // Without tabs every character's advance is known beforehand: the loop reads it straight.
    const double* advance = m_advance.data();
    const bool tabs = m_has_tabs;
    for (uint32_t i = start; i < n; ++i) {
        pen += tabs ? advance_at(i, pen) : advance[i];
        if (!is_hanging_space(text[i])) visible = pen;
        if (visible > width + fit_slack) {
            if (fit.count > 0) return fit;
            // Not even one word fits: as many characters as fit, at least one.
            uint32_t cut = start;
            double w = 0;
            for (uint32_t k = start; k < i; ++k) {
                w += advance_at(k, w);
                if (m_stop[k + 1] && w <= width + fit_slack) cut = k + 1;
            }
            if (cut == start) {
                cut = start + 1;
                while (cut < n && !m_stop[cut]) ++cut;
            }
            return {cut - start, visible_width(start, cut), trailing_whitespace(start, cut)};
        }
        uint8_t b = m_break[i + 1];
        if (b == 2) return {i + 1 - start, visible, pen - visible};
        if (b == 1) fit = {i + 1 - start, visible, pen - visible};
    }
    return {n - start, visible, pen - visible};
}

std::vector<bool> Typesetter::stops_for(uint32_t start, uint32_t end) const {
    return std::vector<bool>(m_stop.begin() + start, m_stop.begin() + end + 1);
}

std::vector<Run> Typesetter::runs_for(uint32_t start, uint32_t end) const {
    // Spaces at the end of a line take the paragraph's direction, so that they hang at its visual end
    // whatever the direction of the text before them.
    const std::u16string& text = m_string->text;
    uint32_t hanging = end;
    while (hanging > start && is_hanging_space(text[hanging - 1])) --hanging;
    const uint8_t paragraph_level = m_rtl ? 1 : 0;

    // Items are in text order: the line's are found by bisection, so a line costs what it holds,
    // however long the text.
    auto first = std::partition_point(m_items.begin(), m_items.end(),
                                      [&](const Item& item) { return item.end <= start; });
    auto last = first;
    while (last != m_items.end() && last->start < end) ++last;

    std::vector<Run> runs;
    std::vector<uint8_t> levels;
    runs.reserve(size_t(last - first) + 1);
    levels.reserve(size_t(last - first) + 1);
    auto add_piece = [&](const Item& item, uint32_t piece_start, uint32_t piece_end, uint8_t level) {
        if (piece_start >= piece_end) return;
        Run run;
        run.attributes = item.attributes;
        run.face = item.face;
        run.font_size = item.size;
        run.start = piece_start;
        run.end = piece_end;
        run.rtl = (level & 1) != 0;
        if (item.attributes && item.attributes->delegate) {
            run.ascent = item.attributes->delegate->ascent;
            run.descent = item.attributes->delegate->descent;
        } else if (item.face) {
            const LineMetrics& m = item.metrics;
            run.ascent = m.ascent;
            run.descent = m.descent;
            run.leading = m.leading;
        }
        // Clusters rise through a left-to-right item's glyphs and fall through a right-to-left one's, so
        // the piece's glyphs are one stretch found by bisection.
        const bool item_rtl = (item.level & 1) != 0;
        const ShapedGlyph* glyphs_begin = m_glyphs.data() + item.glyph_begin;
        const ShapedGlyph* glyphs_end = m_glyphs.data() + item.glyph_end;
        auto first =
            item_rtl ? std::partition_point(glyphs_begin, glyphs_end,
                                            [&](const ShapedGlyph& g) { return g.cluster >= piece_end; })
                     : std::partition_point(glyphs_begin, glyphs_end,
                                            [&](const ShapedGlyph& g) { return g.cluster < piece_start; });
        auto last = first;
        while (last != glyphs_end && last->cluster >= piece_start && last->cluster < piece_end) ++last;
        const size_t count = size_t(last - first);
        run.glyphs.reserve(count);
        run.xs.reserve(count);
        run.ys.reserve(count);
        run.advances.reserve(count);
        run.indices.reserve(count);
        double pen = 0;
        auto take = [&](const ShapedGlyph& g) {
            run.glyphs.push_back(g.glyph);
            run.xs.push_back(pen + g.x_offset);
            run.ys.push_back(g.y_offset);
            run.advances.push_back(g.advance);
            run.indices.push_back(g.cluster);
            pen += g.advance;
        };
        // Glyphs come in the item's own visual order; a piece set in the other direction turns them.
        if (run.rtl != item_rtl) {
            for (auto g = last; g != first;) take(*--g);
        } else {
            for (auto g = first; g != last; ++g) take(*g);
        }
        run.width = pen;
        levels.push_back(level);
        runs.push_back(std::move(run));
    };
    for (auto item = first; item != last; ++item) {
        uint32_t s = std::max(item->start, start), e = std::min(item->end, end);
        if (item->level == 0 && paragraph_level == 0) {
            add_piece(*item, s, e, 0);  // left to right throughout: the spaces already hang at the end
        } else {
            add_piece(*item, s, std::min(e, hanging), item->level);
            add_piece(*item, std::max(s, hanging), e, paragraph_level);
        }
    }
    // A line all of one direction and level is in visual order already.
    if (std::all_of(levels.begin(), levels.end(), [](uint8_t level) { return level == 0; })) return runs;
    std::vector<Run> ordered;
    ordered.reserve(runs.size());
    for (int32_t index : visual_order(levels)) ordered.push_back(std::move(runs[size_t(index)]));
    return ordered;
}

LineMetrics Typesetter::line_metrics(uint32_t start, uint32_t end) const {
    LineMetrics m;
    auto it = std::partition_point(m_items.begin(), m_items.end(),
                                   [&](const Item& item) { return item.end <= start; });
    for (; it != m_items.end() && it->start < end; ++it) {
        if (it->attributes && it->attributes->delegate) {
            m.ascent = std::max(m.ascent, it->attributes->delegate->ascent);
            m.descent = std::max(m.descent, it->attributes->delegate->descent);
        } else if (it->face) {
            const LineMetrics& f = it->metrics;
            m.ascent = std::max(m.ascent, f.ascent);
            m.descent = std::max(m.descent, f.descent);
            m.leading = std::max(m.leading, f.leading);
        }
    }
    return m;
}

std::optional<LineSummary> Typesetter::summarize_line(uint32_t start, uint32_t end) const {
    // Tabs move glyphs by where the pen stands and right-to-left text reorders runs: such lines are
    // measured by building them.
    if (m_rtl || m_has_tabs) return std::nullopt;
    start = std::min(start, length());
    end = std::min(std::max(end, start), length());
    LineSummary out;
    auto it = std::partition_point(m_items.begin(), m_items.end(),
                                   [&](const Item& item) { return item.end <= start; });
    for (; it != m_items.end() && it->start < end; ++it) {
        const Item& item = *it;
        if (item.level != 0) return std::nullopt;
        if (!out.first) out.first = item.attributes;
        if (item.attributes && item.attributes->delegate) {
            out.metrics.ascent = std::max(out.metrics.ascent, item.attributes->delegate->ascent);
            out.metrics.descent = std::max(out.metrics.descent, item.attributes->delegate->descent);
        } else if (item.face) {
            const LineMetrics& f = item.metrics;
            out.metrics.ascent = std::max(out.metrics.ascent, f.ascent);
            out.metrics.descent = std::max(out.metrics.descent, f.descent);
            out.metrics.leading = std::max(out.metrics.leading, f.leading);
        }
        // The run `create_line` makes of this item: its glyphs on the line, their advances summed in the
        // same order, so that the widths agree to the last bit.
        const uint32_t s = std::max(item.start, start), e = std::min(item.end, end);
        const ShapedGlyph* g =
            std::partition_point(m_glyphs.data() + item.glyph_begin, m_glyphs.data() + item.glyph_end,
                                 [&](const ShapedGlyph& glyph) { return glyph.cluster < s; });
        const ShapedGlyph* glyphs_end = m_glyphs.data() + item.glyph_end;
        double pen = 0;
        for (; g != glyphs_end && g->cluster >= s && g->cluster < e; ++g) pen += g->advance;
        out.width += pen;
    }
    return out;
}

LineRef Typesetter::create_line(uint32_t start, uint32_t length) const {
    start = std::min(start, this->length());
    uint32_t end = std::min(this->length(), start + length);
    std::vector<Run> runs = runs_for(start, end);
    if (m_has_tabs) set_tab_stops(runs);
    return std::make_shared<const Line>(std::move(runs), start, end - start, stops_for(start, end),
                                        trailing_whitespace(start, end), m_rtl);
}

LineRef Typesetter::create_justified_line(uint32_t start, uint32_t length, double width) const {
    start = std::min(start, this->length());
    uint32_t end = std::min(this->length(), start + length);
    const std::u16string& text = m_string->text;
    uint32_t visible_end = end;
    while (visible_end > start && is_hanging_space(text[visible_end - 1])) --visible_end;
    auto is_gap = [&](uint32_t index) {
        return index < visible_end && (text[index] == u' ' || text[index] == 0x00A0 || text[index] == 0x3000);
    };
    uint32_t gaps = 0;
    for (uint32_t i = start; i < visible_end; ++i) gaps += is_gap(i) ? 1 : 0;
    double extra = width - visible_width(start, end);
    std::vector<Run> runs = runs_for(start, end);
    if (m_has_tabs) set_tab_stops(runs);
    if (gaps > 0 && extra > 0) {
        double each = extra / gaps;
        for (Run& run : runs) {
            double shift = 0;
            uint32_t previous = UINT32_MAX;
            for (size_t g = 0; g < run.glyphs.size(); ++g) {
                run.xs[g] += shift;
                if (run.indices[g] != previous && is_gap(run.indices[g])) {
                    run.advances[g] += each;
                    shift += each;
                }
                previous = run.indices[g];
            }
            run.width += shift;
        }
    }
    return std::make_shared<const Line>(std::move(runs), start, end - start, stops_for(start, end),
                                        trailing_whitespace(start, end), m_rtl);
}

std::optional<LineRef> Typesetter::create_truncated_line(uint32_t start, uint32_t length, double width,
                                                         Truncation type, const Line& token) const {
    start = std::min(start, this->length());
    uint32_t end = std::min(this->length(), start + length);
    const std::u16string& text = m_string->text;
    // Text after a line break inside the range cannot share the line with the text before it: the kept
    // head ends before the first such break and the kept tail starts after the last one, and the line
    // is shortened even when its characters would fit side by side.
    uint32_t body_end = end;
    while (body_end > start && is_line_separator(text[body_end - 1])) --body_end;
    uint32_t head_limit = end, tail_limit = start;
    for (uint32_t i = start; i < body_end; ++i) {
        if (!is_line_separator(text[i])) continue;
        head_limit = std::min(head_limit, i);
        tail_limit = i + 1;
    }
    bool inner_break = head_limit < end;
    if (!inner_break && visible_width(start, end) <= width + fit_slack)
        return create_line(start, end - start);
    double room = width - token.width();
    if (room < -fit_slack) return std::nullopt;

    // The kept pieces: [start, head) and [tail, end).
    uint32_t head = start;
    uint32_t tail = end;
    auto advance_of = [&](uint32_t a, uint32_t b) {
        double w = 0;
        for (uint32_t i = a; i < b; ++i) w += m_advance[i];
        return w;
    };
    auto next_stop = [&](uint32_t i) {
        do ++i;
        while (i < end && !m_stop[i]);
        return i;
    };
    auto previous_stop = [&](uint32_t i) {
        do --i;
        while (i > start && !m_stop[i]);
        return i;
    };
    // Take characters alternately from the head and the tail (only the head for an ellipsis at the
    // end, only the tail for one at the start) while they fit beside the token.
    double used = 0;
    bool take_head = type != Truncation::Start;
    bool progress = true;
    while (head < tail && progress) {
        progress = false;
        for (int attempt = 0; attempt < 2 && !progress; ++attempt) {
            bool from_head = attempt == 0 ? take_head : !take_head;
            if (from_head && type == Truncation::Start) continue;
            if (!from_head && type == Truncation::End) continue;
            if (from_head) {
                uint32_t next = std::min(next_stop(head), tail);
                if (next > head_limit) continue;
                double w = advance_of(head, next);
                if (used + w > room + fit_slack) continue;
                used += w;
                head = next;
            } else {
                uint32_t prev = std::max(previous_stop(tail), head);
                if (prev < tail_limit) continue;
                double w = advance_of(prev, tail);
                if (used + w > room + fit_slack) continue;
                used += w;
                tail = prev;
            }
            progress = true;
        }
        if (type == Truncation::Middle) take_head = !take_head;
    }
    // Spaces next to the token would only widen the gap before the ellipsis.
    while (head > start && is_hanging_space(text[head - 1])) --head;
    while (tail < end && tail > head && is_hanging_space(text[tail])) ++tail;

    std::vector<Run> first = runs_for(start, head);
    std::vector<Run> second = type == Truncation::End ? std::vector<Run>{} : runs_for(tail, end);
    std::vector<Run> token_runs = token.runs();
    for (Run& run : token_runs) {
        run.token = true;
        run.start = head;
        run.end = std::max(head, tail);
        for (uint32_t& index : run.indices) index = head;
    }
    std::vector<Run> runs;
    auto append = [&runs](std::vector<Run>& piece) {
        for (Run& run : piece) runs.push_back(std::move(run));
    };
    if (m_rtl) {
        append(second);
        append(token_runs);
        append(first);
    } else {
        append(first);
        append(token_runs);
        append(second);
    }
    std::vector<bool> stops = stops_for(start, end);
    for (uint32_t i = head + 1; i < tail; ++i) stops[i - start] = false;
    return std::make_shared<const Line>(std::move(runs), start, end - start, std::move(stops), 0.0);
}

}  // namespace kiv_host::text
