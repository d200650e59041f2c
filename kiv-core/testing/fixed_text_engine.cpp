#include "kiv-core/testing/fixed_text_engine.h"

#include "kiv-core/text/unicode.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kiv_core::testing {
namespace {

using text::AttributedText;

// The font size and line height of a run of characters (or of one attachment).
struct Metrics {
    float font_size = 14.0f;
    float line_height = 0.0f;
    bool operator==(const Metrics&) const = default;
};

// One character of the prepared text with everything line breaking needs. Every measured text keeps
// one per character: what a whole run shares is kept once, in the run's metrics, and attachments
// are numbered by their order.
struct Glyph {
    uint32_t start = 0;  // UTF-16 offset
    float advance = 0.0f;
    uint32_t space : 1 = 0;
    uint32_t newline : 1 = 0;
    uint32_t attachment : 1 = 0;
    // The index of the glyph's metrics.
    uint32_t metrics : 29 = 0;
};

struct Glyphs {
    std::vector<Glyph> glyphs;
    std::vector<Metrics> metrics;

    size_t size() const { return glyphs.size(); }
    bool empty() const { return glyphs.empty(); }
    const Glyph& operator[](size_t i) const { return glyphs[i]; }
    float font_size(size_t i) const { return metrics[glyphs[i].metrics].font_size; }
    float line_height(size_t i) const { return metrics[glyphs[i].metrics].line_height; }
};

struct PreparedText : text::Prepared {
    std::shared_ptr<const AttributedText> text;
    Glyphs glyphs;
    // A text without a line feed laid out on one line, as shaping leaves it: its size, and the
    // widest end of a character after the first (a greedy break comes only past a width below it).
    bool one_line = false;
    float widest_end = 0.0f;
    geometry::Size<float> natural{0.0f, 0.0f};
};

struct Line {
    size_t first = 0, last = 0;  // glyph range [first, last)
    float width = 0.0f;          // without trailing spaces
    float height = 0.0f;
    float font_size = 14.0f;
};

struct LaidOut : text::LaidOutText {
    std::shared_ptr<const AttributedText> text;
    std::vector<text::TextLine> lines;
    std::vector<std::optional<geometry::Point<float>>> attachments;
};

Glyphs glyphs_of(const AttributedText& t) {
    Glyphs glyphs;
    std::vector<Glyph>& out = glyphs.glyphs;
    // Room for exactly the characters: a list keeps the glyphs of every text it measured.
    size_t count = 0;
    for (size_t at = 0; at < t.text.size(); at += text::utf8_length_at(t.text, at)) ++count;
    out.reserve(count);
    // A character takes the metrics of the one before when they are equal.
    auto metrics_of = [&glyphs](Metrics m) {
        if (glyphs.metrics.empty() || !(glyphs.metrics.back() == m)) glyphs.metrics.push_back(m);
        return static_cast<uint32_t>(glyphs.metrics.size() - 1);
    };
    size_t byte = 0;
    uint32_t unit = 0;
    size_t attachment = 0;
    while (byte < t.text.size()) {
        size_t len = text::utf8_length_at(t.text, byte);
        char32_t c = text::decode_utf8(std::string_view(t.text).substr(byte, len));
        const text::TextSpan* span = t.span_at(unit);
        Glyph g;
        g.start = unit;
        Metrics m;
        m.font_size = span ? span->style.font_size : 14.0f;
        float spacing = span ? span->style.letter_spacing : 0.0f;
        float lh = span ? span->style.line_height : 0.0f;
        m.line_height = lh > 0.0f ? lh : m.font_size * FixedTextEngine::LINE_HEIGHT;
        g.newline = c == '\n';
        g.space = c == ' ';
        if (c == 0xFFFC && attachment < t.attachments.size() && t.attachments[attachment].offset == unit) {
            g.attachment = 1;
            g.advance = t.attachments[attachment].width;
            m.line_height = std::max(m.line_height, t.attachments[attachment].height);
            ++attachment;
        } else if (!g.newline) {
            g.advance = m.font_size * FixedTextEngine::ADVANCE + spacing;
        }
        g.metrics = metrics_of(m);
        out.push_back(g);
        byte += len;
        unit += len == 4 ? 2 : 1;
    }
    return glyphs;
}

// Greedy breaking: words move to the next line when they do not fit; a word wider than the whole
// width is cut between characters; spaces at the end of a line hang and take no width. Each line
// is handed to `take` in order, until it answers false (the line limit reached).
template <typename Take>
void break_lines_into(const Glyphs& glyphs, float width, Take&& take) {
    float limit = std::isnan(width) ? std::numeric_limits<float>::infinity() : width;
    size_t i = 0;
    size_t count = 0;
    auto finish = [&](Line line, size_t last) {
        line.last = last;
        line.width = 0.0f;
        float pen = 0.0f;
        for (size_t k = line.first; k < last; ++k) {
            pen += glyphs[k].advance;
            if (!glyphs[k].space && !glyphs[k].newline) line.width = pen;
            line.height = std::max(line.height, glyphs.line_height(k));
            line.font_size = glyphs.font_size(k);
        }
        if (line.height == 0.0f) {
            float size = last > line.first ? glyphs.font_size(line.first)
                         : line.first < glyphs.size() ? glyphs.font_size(line.first)
                         : glyphs.empty() ? 14.0f : glyphs.font_size(glyphs.size() - 1);
            float lh = line.first < glyphs.size() ? glyphs.line_height(line.first)
                                                  : size * FixedTextEngine::LINE_HEIGHT;
            line.height = lh;
            line.font_size = size;
        }
        ++count;
        return take(line);
    };
    while (i < glyphs.size()) {
        Line line;
        line.first = i;
        float pen = 0.0f;
        size_t break_at = 0;  // glyph after the last space seen on this line
        size_t k = i;
        bool hard = false;
        for (; k < glyphs.size(); ++k) {
            const Glyph& g = glyphs[k];
            if (g.newline) {
                hard = true;
                break;
            }
            if (g.space) {
                pen += g.advance;
                break_at = k + 1;
                continue;
            }
            if (pen + g.advance > limit && k > i) {
                if (break_at > i) k = break_at;
                break;
            }
            pen += g.advance;
        }
        if (hard) {
            if (!finish(line, k + 1)) return;
            i = k + 1;
            if (i == glyphs.size()) {  // a final newline opens an empty last line
                Line empty;
                empty.first = i;
                if (!finish(empty, i)) return;
            }
        } else {
            if (!finish(line, k)) return;
            i = k;
        }
    }
    if (count == 0) {
        Line empty;
        finish(empty, 0);
    }
}

std::vector<Line> break_lines(const Glyphs& glyphs, float width, uint32_t max_lines) {
    std::vector<Line> lines;
    break_lines_into(glyphs, width, [&](const Line& line) {
        lines.push_back(line);
        return max_lines == 0 || lines.size() < max_lines;
    });
    return lines;
}

// The size `break_lines` gives its lines (the widest, and their heights summed), in one walk over
// the glyphs: each line's width and height are followed as it is broken rather than summed again.
geometry::Size<float> measure_lines(const Glyphs& glyphs, float width, uint32_t max_lines) {
    const float limit = std::isnan(width) ? std::numeric_limits<float>::infinity() : width;
    const size_t n = glyphs.size();
    geometry::Size<float> size{0.0f, 0.0f};
    uint32_t count = 0;
    // Adds the line that starts at glyph `first`; false once the line limit is reached.
    auto add = [&](size_t first, float line_width, float height) {
        if (height == 0.0f)
            height = first < n ? glyphs.line_height(first)
                               : (glyphs.empty() ? 14.0f : glyphs.font_size(n - 1)) * FixedTextEngine::LINE_HEIGHT;
        size.width = std::max(size.width, line_width);
        size.height += height;
        ++count;
        return max_lines == 0 || count < max_lines;
    };
    size_t i = 0;
    while (i < n) {
        float pen = 0.0f, line_width = 0.0f, height = 0.0f;
        size_t break_at = 0;  // glyph after the last space seen on this line
        float width_at_break = 0.0f, height_at_break = 0.0f;
        size_t k = i;
        bool hard = false;
        for (; k < n; ++k) {
            const Glyph& g = glyphs[k];
            if (g.newline) {
                hard = true;
                break;
            }
            if (g.space) {
                pen += g.advance;
                height = std::max(height, glyphs.line_height(k));
                break_at = k + 1;
                width_at_break = line_width;
                height_at_break = height;
                continue;
            }
            if (pen + g.advance > limit && k > i) {
                if (break_at > i) {
                    k = break_at;
                    line_width = width_at_break;
                    height = height_at_break;
                }
                break;
            }
            pen += g.advance;
            line_width = pen;
            height = std::max(height, glyphs.line_height(k));
        }
        if (hard) {
            if (!add(i, line_width, std::max(height, glyphs.line_height(k)))) return size;
            i = k + 1;
            // A final newline opens an empty last line.
            if (i == n && !add(i, 0.0f, 0.0f)) return size;
        } else {
            if (!add(i, line_width, height)) return size;
            i = k;
        }
    }
    if (count == 0) add(0, 0.0f, 0.0f);
    return size;
}

const PreparedText& own(const text::Prepared& p) { return static_cast<const PreparedText&>(p); }

// The one-line size of `p`'s glyphs (see `PreparedText`), from the walk `measure_lines` makes when
// no width breaks the line: widths summed in the same order, so the size is the same to the bit.
void set_one_line(PreparedText& p) {
    const Glyphs& glyphs = p.glyphs;
    p.one_line = true;
    float pen = 0.0f, widest = -std::numeric_limits<float>::infinity();
    for (size_t k = 0; k < glyphs.size(); ++k) {
        const Glyph& g = glyphs[k];
        if (g.newline) {
            p.one_line = false;
            return;
        }
        // A break is tested at every character but the first, as `pen + advance > limit`; one that
        // is not a number never breaks.
        if (!g.space && k > 0 && pen + g.advance > widest) widest = pen + g.advance;
        pen += g.advance;
    }
    p.widest_end = widest;
    p.natural = measure_lines(glyphs, std::numeric_limits<float>::quiet_NaN(), p.text->number_of_lines);
}

}  // namespace

tl::expected<void, std::string> FixedTextEngine::register_font(std::span<const uint8_t> font) {
    auto family = text::font_family(font);
    if (!family) return tl::unexpected(family.error());
    m_families.push_back(*family);
    return {};
}

std::unique_ptr<text::Prepared> FixedTextEngine::prepare_aligned(std::shared_ptr<const AttributedText> t,
                                                                 const text::AttachmentAlignments&) {
    ++m_prepares;
    auto p = std::make_unique<PreparedText>();
    p->glyphs = glyphs_of(*t);
    p->text = std::move(t);
    set_one_line(*p);
    return p;
}

geometry::Size<float> FixedTextEngine::measure(const text::Prepared& prepared, bool has_width, float width) {
    ++m_measures;
    const PreparedText& p = own(prepared);
    float w = has_width && !p.text->no_wrap ? width : std::numeric_limits<float>::quiet_NaN();
    // A line that no width breaks measures as it was shaped; a width that is not a number breaks
    // nothing.
    if (p.one_line && (std::isnan(w) || !(p.widest_end > w))) return p.natural;
    return measure_lines(p.glyphs, w, p.text->number_of_lines);
}

text::TextLayout FixedTextEngine::layout(const text::Prepared& prepared, float width, float) {
    const PreparedText& p = own(prepared);
    const AttributedText& t = *p.text;
    auto lines = break_lines(p.glyphs, width, t.number_of_lines);
    auto out = std::make_shared<LaidOut>();
    out->text = p.text;
    out->attachments.assign(t.attachments.size(), std::nullopt);
    float y = 0.0f;
    // The lines cover the glyphs in order, so attachments are met in their order too.
    size_t attachment = 0;
    for (const Line& l : lines) {
        text::TextLine line;
        line.start = l.first < p.glyphs.size() ? p.glyphs[l.first].start : t.len_utf16();
        line.end = l.last < p.glyphs.size() ? p.glyphs[l.last].start : t.len_utf16();
        line.width = l.width;
        line.height = l.height;
        line.ascender = l.font_size * ASCENDER;
        line.descender = l.font_size * DESCENDER;
        line.cap_height = line.ascender * 0.7f;
        line.x_height = line.ascender * 0.5f;
        line.y = y;
        bool right = t.align == text::TextAlignment::Right || (t.align == text::TextAlignment::Auto && t.rtl);
        if (t.align == text::TextAlignment::Center)
            line.x = (width - l.width) / 2.0f;
        else if (right)
            line.x = width - l.width;
        float pen = line.x;
        for (size_t k = l.first; k < l.last; ++k) {
            if (p.glyphs[k].attachment && attachment < out->attachments.size())
                out->attachments[attachment++] = geometry::Point<float>{pen, y};
            pen += p.glyphs[k].advance;
        }
        out->lines.push_back(line);
        y += l.height;
    }
    return out;
}

std::vector<text::TextLine> FixedTextEngine::lines(const text::TextLayout& layout) {
    auto own_layout = std::dynamic_pointer_cast<const LaidOut>(layout);
    if (!own_layout) return {};
    return own_layout->lines;
}

std::vector<std::optional<geometry::Point<float>>> FixedTextEngine::attachments(
    const text::TextLayout& layout) {
    auto own_layout = std::dynamic_pointer_cast<const LaidOut>(layout);
    if (!own_layout) return {};
    return own_layout->attachments;
}

}  // namespace kiv_core::testing
