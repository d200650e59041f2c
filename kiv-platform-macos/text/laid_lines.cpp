// Laying a prepared text into its box: frame, the at-least-one-line rule, the line limit, truncation
// with the attributed ellipsis, attachment positions and the decoration flag.

#include "kiv-platform-macos/text/attributes.h"
#include "kiv-platform-macos/text/engine.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace kiv_platform_macos::text {

namespace ht = kiv_host::text;

CoreTextLayout::~CoreTextLayout() { delete m_lines.load(std::memory_order_acquire); }

CoreTextLayout::Lines& CoreTextLayout::placed_lines() const {
    Lines* lines = m_lines.load(std::memory_order_acquire);
    if (!lines) {
        std::lock_guard guard(shape->lock);
        lines = m_lines.load(std::memory_order_relaxed);
        if (!lines) {
            auto made = std::make_unique<Lines>();
            made->placed = place();
            lines = made.release();
            m_lines.store(lines, std::memory_order_release);
        }
    }
    return *lines;
}

const PlacedLines& CoreTextLayout::placed() const { return placed_lines().placed; }

const LaidLines& CoreTextLayout::laid() const {
    Lines& lines = placed_lines();
    if (!lines.built.load(std::memory_order_acquire)) {
        std::lock_guard guard(shape->lock);
        // Built once, under the lock, before the flag lets other readers in.
        if (!lines.built.load(std::memory_order_relaxed)) {
            lines.laid = build(lines.placed);
            lines.built.store(true, std::memory_order_release);
        }
    }
    return lines.laid;
}

const CoreTextLayout* core_text_layout(const kiv_core::text::TextLayout& handle) {
    return dynamic_cast<const CoreTextLayout*>(handle.get());
}

namespace {

// The one-character "…" that stands for text a line could not show, with the attributes of the text's
// last character that is not an attachment. `attachments` holds the attachments' indices, sorted.
ht::LineRef ellipsis_token(const ht::AttributedString& string, int64_t start, int64_t length,
                           const std::vector<int64_t>& attachments) {
    auto is_attachment = [&attachments](int64_t i) {
        return std::binary_search(attachments.begin(), attachments.end(), i);
    };
    int64_t i = std::max(start, length - 1);
    while (i > start && is_attachment(i)) --i;
    ht::AttributesRef source = string.attributes_at(uint32_t(std::max<int64_t>(i, 0)));
    auto attributes = source ? std::make_shared<ht::Attributes>(*source) : std::make_shared<ht::Attributes>();
    attributes->delegate.reset();
    const KivAttributes* theirs = kiv_attributes(source.get());
    auto kiv = theirs ? std::make_shared<KivAttributes>(*theirs) : std::make_shared<KivAttributes>();
    kiv->ellipsis = 1;
    attributes->extra = std::move(kiv);
    if (!attributes->font)
        attributes->font = std::make_shared<const ht::Font>(
            ht::FontSystem::shared().generic(ht::Generic::System, 400, false), 14.0);
    auto token = std::make_shared<ht::AttributedString>();
    token->text.push_back(u'\u2026');
    token->ranges.push_back({0, 1, std::move(attributes)});
    token->paragraph = string.paragraph;
    return ht::Typesetter(token).create_line(0, 1);
}

}  // namespace

// Under the shape's lock.
PlacedLines CoreTextLayout::place() const {
    TextShape& s = *shape;
    const uint64_t length = s.length;
    PlacedLines out;
    const ht::Typesetter& ts = s.framesetter.get();
    double W = width, H = height;
    // A box side that is not finite is no limit: the box is as wide as the text's widest line and as
    // tall as its lines, as measuring without a limit finds them.
    if (!std::isfinite(W) || !std::isfinite(H)) {
        ht::FrameSize natural =
            ht::frame_size(ts, s.breaks.at(std::isfinite(W) ? W : DBL_MAX), uint32_t(length), DBL_MAX);
        if (!std::isfinite(W)) W = natural.width;
        if (!std::isfinite(H)) H = natural.height;
    }
    out.height = H;

    std::vector<ht::FrameLine> frame = ht::place_frame(ts, s.breaks.at(W), uint32_t(length), H, false);
    double H2 = H;
    if (H > 0 && W > 0 && length >= 1 && frame.empty()) {
        // A box lower than its first line still shows that line, sticking out below.
        ht::BrokenLines& broken = s.breaks.at(W);
        uint64_t F = Prepared::lines_length(ts, broken, 1);
        H2 = std::max(H, std::ceil(ht::frame_size(ts, broken, uint32_t(F), DBL_MAX).height));
        frame = ht::place_frame(ts, broken, uint32_t(F), H2, false);
    }
    out.lines.reserve(frame.size());
    for (ht::FrameLine& f : frame) {
        if (H2 != H) f.y -= H2 - H;
        PlacedLine l;
        l.break_len = break_len(s.string.text, f.start, f.length);
        l.end = int64_t(f.start) + int64_t(f.length);
        l.frame = std::move(f);
        out.lines.push_back(std::move(l));
    }
    if (s.max_lines != 0 && out.lines.size() > s.max_lines) out.lines.resize(s.max_lines);

    if (!out.lines.empty() &&
        uint64_t(out.lines.back().frame.start + out.lines.back().frame.length) < length) {
        PlacedLine& last = out.lines.back();
        const uint32_t start = last.frame.start;
        std::optional<ht::LineRef> replaced;
        if (s.overflow == 3) {
            replaced = ts.create_line(start, uint32_t(length - start));
        } else {
            ht::Truncation type = s.overflow == 1   ? ht::Truncation::Start
                                  : s.overflow == 2 ? ht::Truncation::Middle
                                                    : ht::Truncation::End;
            std::vector<int64_t> indices;
            indices.reserve(s.attachments.size());
            for (const PreparedAttachment& a : s.attachments) indices.push_back(a.index);
            std::sort(indices.begin(), indices.end());
            ht::LineRef token = ellipsis_token(s.string, start, int64_t(length), indices);
            replaced = ts.create_truncated_line(start, uint32_t(length - start), W, type, *token);
        }
        if (replaced) {
            double flush = s.align == 2 ? 0.5 : s.align == 3 ? 1.0 : 0.0;
            const ht::Line& line = **replaced;
            last.frame.x = std::max(line.pen_offset_for_flush(flush, W), 0.0);
            last.frame.width = line.width();
            last.frame.metrics = {line.ascent(), line.descent(), line.leading()};
            last.frame.first = line.runs().empty() ? nullptr : line.runs().front().attributes;
            last.frame.line = std::move(*replaced);
            last.break_len = 0;
            last.end = int64_t(length);
        }
    }
    return out;
}

// Under the shape's lock.
LaidLines CoreTextLayout::build(const PlacedLines& placed) const {
    TextShape& s = *shape;
    const std::vector<PreparedAttachment>& attachments = s.attachments;
    LaidLines out;
    const ht::Typesetter& ts = s.framesetter.get();
    const double H = placed.height;
    out.height = H;
    out.lines.reserve(placed.lines.size());
    for (const PlacedLine& p : placed.lines) {
        LaidLine l;
        l.line = p.frame.line ? p.frame.line : ht::build_line(ts, p.frame);
        l.x = p.frame.x;
        l.y = p.frame.y;
        l.start = p.frame.start;
        l.length = p.frame.length;
        l.break_len = p.break_len;
        l.end = p.end;
        out.lines.push_back(std::move(l));
    }

    // Attachments in text order, so that each run finds its own by bisection: the work grows with the
    // number of attachments, not with attachments times runs.
    out.attachments.assign(attachments.size(), std::nullopt);
    std::vector<size_t> by_index(attachments.size());
    for (size_t k = 0; k < by_index.size(); ++k) by_index[k] = k;
    std::stable_sort(by_index.begin(), by_index.end(),
                     [&](size_t a, size_t b) { return attachments[a].index < attachments[b].index; });
    for (const LaidLine& l : out.lines) {
        for (const ht::Run& run : l.line->runs()) {
            if (run.token || !run.attributes || !run.attributes->delegate || run.glyphs.empty()) continue;
            auto k = std::partition_point(by_index.begin(), by_index.end(), [&](size_t a) {
                return attachments[a].index < int64_t(run.start);
            });
            for (; k != by_index.end() && attachments[*k].index < int64_t(run.end); ++k) {
                const PreparedAttachment& a = attachments[*k];
                if (out.attachments[*k]) continue;
                out.attachments[*k] =
                    kiv_core::geometry::Point<float>{float(l.x + run.xs.front()), float(H - l.y - a.above)};
            }
        }
    }

    for (const ht::AttributeRange& range : s.string.ranges) {
        if (range.start >= s.length) break;
        const KivAttributes* kiv = kiv_attributes(range.attributes.get());
        if (kiv && (kiv->strikethrough_color || kiv->underline_color)) {
            out.decorated = true;
            break;
        }
    }
    // The built lines are all that drawing needs from here on.
    s.framesetter.release();
    s.breaks.clear();
    return out;
}

}  // namespace kiv_platform_macos::text
