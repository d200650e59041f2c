// Drawings and text in the commit round: queued drawings are sent once per round, and texts are sent
// with the box their layout gave them. Text layout is the expensive step, so a layout is reused
// wherever the change allows: the same box sends nothing, a move sends the stored layout again, and
// a left-aligned text whose new width keeps every line break keeps its layout. A text whose span
// metadata alone changed is sent with its stored layout; a live resize defers texts out of reach.
// A text that adjusts its font to fit is shown at the largest scale at which it fits its box.
// Listeners of `onTextLayout` hear the lines of every new layout, and inline views are placed where
// the laid-out lines put them.

#include "kiv-core/core/core.h"

#include "kiv-core/canvas/drawing.h"
#include "kiv-core/core/layout/layout.h"
#include "kiv-core/core/text/measure_text.h"
#include "kiv-core/core/text/mounted_drawing.h"

#include <algorithm>
#include <cmath>

namespace kiv_core::core {

namespace {

bool stops_text_walk(const Node& n) {
    return n.kind == NodeKind::Screen || n.kind == NodeKind::Modal || n.kind == NodeKind::HeaderItem ||
           n.kind == NodeKind::InputAccessory || n.kind == NodeKind::Overlay || n.fixed;
}

// Whether the text or an ancestor up to its layer is laid out with display none.
bool text_hidden(const Core& core, Key key) {
    for (Key k = key; k != NO_KEY; k = core.node(k).parent) {
        const Node& n = core.node(k);
        if (k != key && stops_text_walk(n)) break;
        if (n.layout_node && core.layout.style(*n.layout_node).display == kiv_layout::Display::None) return true;
        if (n.parent != NO_KEY) {
            const Node& p = core.node(n.parent);
            if (p.scroll() && p.scroll()->scrollbar && *p.scroll()->scrollbar == k) break;
        }
    }
    return false;
}

// The text to show when only span metadata changed: the current text when its spans are those
// shown, else the shown text carrying the current test ids. None when the stored layout was made
// for another box (the text needs a new layout then).
std::shared_ptr<const text::AttributedText> remount_metadata(Node& n, const TextContext& tc,
                                                             const std::array<float, 4>& box) {
    const ShownText& sent = n.shown();
    if (!sent.text_metadata_changed || !sent.sent_layout || !sent.sent_text || !sent.sent_box ||
        *sent.sent_box != box)
        return nullptr;
    n.shown_mut().text_metadata_changed = false;
    if (tc.text->spans == sent.sent_text->spans) return tc.text;
    auto shown = std::make_shared<text::AttributedText>(*sent.sent_text);
    shown->test_ids = tc.text->test_ids;
    return shown;
}

// An auto-fitting text at the largest font scale, down to its least scale, at which it fits the
// box; the text itself when it fits as it is. A text that fits at no scale is shown at the least.
std::shared_ptr<const text::AttributedText> shrunk_to_fit(text::TextEngine& engine,
                                                          const std::shared_ptr<const text::AttributedText>& text,
                                                          float width, float height, float least_scale) {
    if (fitted(engine, *text, width, height)) return text;
    // A least scale of 0 (or none that makes sense) still keeps the text a tenth of its size.
    const float least = std::isnan(least_scale) ? 0.1f : std::clamp(least_scale, 0.1f, 1.0f);
    auto scaled = [&](float scale) {
        auto out = std::make_shared<text::AttributedText>(*text);
        for (text::TextSpan& span : out->spans) {
            span.style.font_size *= scale;
            span.style.line_height *= scale;
        }
        return std::shared_ptr<const text::AttributedText>(std::move(out));
    };
    std::shared_ptr<const text::AttributedText> best = scaled(least);
    if (!fitted(engine, *best, width, height)) return best;
    // Eight halvings find the scale to within half a percent of the range.
    float low = least, high = 1.0f;
    for (int step = 0; step < 8; ++step) {
        const float mid = (low + high) / 2.0f;
        std::shared_ptr<const text::AttributedText> tried = scaled(mid);
        if (fitted(engine, *tried, width, height)) {
            low = mid;
            best = std::move(tried);
        } else {
            high = mid;
        }
    }
    return best;
}

}  // namespace

void Core::mount_drawings_and_text() {
    if (!cycle.drawing_queue.empty()) {
        std::vector<Key> drawings = std::exchange(cycle.drawing_queue, {});
        std::sort(drawings.begin(), drawings.end());
        drawings.erase(std::unique(drawings.begin(), drawings.end()), drawings.end());
        for (Key k : drawings) {
            if (!contains(k)) continue;
            const Node& n = node(k);
            const auto& drawing = n.extras().drawing;
            if (n.created && drawing)
                mount.push_back(mount::item::Drawing{mounted_drawing(*this, k, drawing), n.id});
        }
    }

    std::vector<Key> queue;
    queue.swap(text_queue);
    // At most one text item per queued text that has a view: a long list queues every text it
    // builds, and the texts its culling holds back send nothing. Each key stands in the queue once;
    // a released one is struck out.
    size_t viewed = 0;
    for (Key k : queue) {
        if (k == NO_KEY) continue;
        text_queue_places[k] = 0;
        if (!contains(k)) continue;
        const Node& n = node(k);
        if (n.created && n.layout_node && !n.in_text_block) ++viewed;
    }
    mount::reserve_more(mount, viewed);
    // Texts given a new layout in this phase that carry inline views.
    std::vector<Key> placing;
    for (Key k : queue) {
        if (k == NO_KEY || !contains(k)) continue;
        Node& n = node(k);
        if (!n.created || !n.layout_node || n.in_text_block) continue;
        auto* context = layout.context(*n.layout_node);
        auto* tc = context ? std::get_if<TextContext>(context) : nullptr;
        if (!tc || !tc->text) continue;
        // Mid-resize, a text already shown that the resize walk did not reach keeps what it shows
        // until a later layout brings it near.
        if (resizing && tc->generation != resize_generation && n.shown().sent_layout &&
            n.shown().sent_text == tc->text) {
            tc->stale = true;
            continue;
        }
        std::array<float, 4> box{0, 0, 0, 0};
        if (!text_hidden(*this, k)) {
            const kiv_layout::Layout& l = layout.layout(*n.layout_node);
            box = {l.padding.left + l.border.left, l.padding.top + l.border.top,
                   std::max(l.content_box_width(), 0.0f), std::max(l.content_box_height(), 0.0f)};
        }

        std::shared_ptr<const text::AttributedText> shown;
        text::TextLayout laid_out;
        bool fresh_layout = false;
        // An auto-fitting text is laid out at the scale it fits whenever its text or box changes:
        // a stored layout of another box or of the unscaled text does not hold for it.
        if (n.extras().adjusts_font_to_fit && text_engine && box[2] > 0.0f && box[3] > 0.0f) {
            tc->repaint = false;
            const bool same_text = n.shown().sent_text == tc->text;
            if (n.shown().sent_layout && n.shown().sent_box && *n.shown().sent_box == box && same_text)
                continue;
            shown = shrunk_to_fit(*text_engine, tc->text, box[2], box[3], n.extras().min_font_scale);
            laid_out = text_engine->layout(*text_engine->prepare_aligned(shown, tc->alignments), box[2], box[3]);
            fresh_layout = true;
        } else if (tc->repaint) {
            // Only colours changed: the shown lines hold in the same box. In another box the text
            // is laid out anew from its new version.
            tc->repaint = false;
            if (n.shown().sent_layout && n.shown().sent_box && *n.shown().sent_box == box) {
                shown = tc->text;
                n.shown_mut().text_metadata_changed = false;
            } else {
                tc->prepared.reset();
            }
        }
        if (!shown) shown = remount_metadata(n, *tc, box);
        if (shown) {
            if (!fresh_layout) laid_out = n.shown().sent_layout;
        } else {
            const bool same_text = n.shown().sent_text == tc->text;
            if (n.shown().sent_layout && n.shown().sent_box && *n.shown().sent_box == box && same_text)
                continue;
            shown = tc->text;
            const bool same_size = n.shown().sent_box && (*n.shown().sent_box)[2] == box[2] &&
                                   (*n.shown().sent_box)[3] == box[3];
            // The widths that lay the text out with the same line breaks.
            const std::optional<std::array<float, 4>>& sent_box = n.shown().sent_box;
            const bool within_range = sent_box && tc->fit && (*sent_box)[3] == box[3] &&
                                      box[2] >= tc->fit_low && box[2] <= tc->fit_high &&
                                      (*sent_box)[2] >= tc->fit_low && (*sent_box)[2] <= tc->fit_high &&
                                      lines_start_left(*tc->text);
            if (n.shown().sent_layout && same_text && (same_size || within_range)) {
                laid_out = n.shown().sent_layout;
            } else if (text_engine) {
                if (!tc->prepared) tc->prepared = text_engine->prepare_aligned(tc->text, tc->alignments);
                laid_out = text_engine->layout(*tc->prepared, box[2], box[3]);
                fresh_layout = true;
            }
        }
        if (fresh_layout && text_engine && n.listeners.has(ops::EventKind::TextLayout)) {
            ops::payload::TextLayout report;
            for (const text::TextLine& line : text_lines(*text_engine, *tc->text, laid_out)) {
                ops::TextLayoutLine out;
                out.text = line.text;
                out.bounds = ops::PageBounds{{geometry::Points(line.x), geometry::Points(line.y)},
                                             {geometry::Points(line.width), geometry::Points(line.height)}};
                out.ascender = line.ascender;
                out.descender = line.descender;
                out.cap_height = line.cap_height;
                out.x_height = line.x_height;
                report.lines.push_back(std::move(out));
            }
            events.push_back(JsEvent{n.id, ops::EventKind::TextLayout, ops::EventPayload(std::move(report))});
        }
        ShownText& sent = n.shown_mut();
        sent.sent_box = box;
        sent.sent_text = tc->text;
        sent.sent_layout = laid_out;
        mount.push_back(
            mount::item::Text{shown, {}, mount::FrameRect{box[0], box[1], box[2], box[3]}, n.id, laid_out});
        if (fresh_layout && !n.shown().mounted_attachments.empty()) placing.push_back(k);
    }

    // Inline views sit where the laid-out lines put them, inside the text's content box.
    for (Key k : placing) {
        const Node& t = node(k);
        if (!t.shown().sent_layout || !text_engine) continue;
        const std::vector<std::optional<geometry::Point<float>>> positions =
            text_engine->attachments(t.shown().sent_layout);
        const std::array<float, 4> box = t.shown().sent_box.value_or(std::array<float, 4>{0, 0, 0, 0});
        std::vector<Key> views;
        attachments_of(k, views);
        for (size_t i = 0; i < views.size(); ++i) {
            const Node& v = node(views[i]);
            if (!v.layout_node) continue;
            const kiv_layout::Layout f = rounded(layout.layout(*v.layout_node), 0.0f, 0.0f, m_scale, m_scale);
            std::array<float, 4> frame{f.location.x, f.location.y, f.size.width, f.size.height};
            if (i < positions.size() && positions[i]) {
                frame[0] = box[0] + positions[i]->x;
                frame[1] = box[1] + positions[i]->y;
            }
            set_frame(views[i], frame);
        }
    }
}

}  // namespace kiv_core::core
