// The completion popup and the inline-completion ghost text.

#include "kiv-base/editor/completion_view.h"

#include "kiv-base/editor/view/part.h"
#include "kiv-base/lib/bind_ref.h"
#include "kiv-base/theme/theme.h"

#include "kiv-core/element/ambient.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/events/events.h"
#include "kiv-core/element/flow/region.h"
#include "kiv-core/element/host/elements.h"
#include "kiv-core/element/style/styled.h"
#include "kiv-core/geometry/units.h"
#include "kiv-core/style/keys.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kiv_base::editor::completion {

namespace {

namespace builder = kiv_core::element::builder;
namespace flow = kiv_core::element::flow;
namespace setters = kiv_core::element::style::setters;
namespace ops = kiv_core::ops;
using builder::ElNode;
using builder::Text;
using builder::View;
using kiv_core::geometry::Length;
using kiv_core::geometry::Points;
using kiv_core::style::StyleKey;
using parts::EditorPart;
using controller::CompletionState;
using state::State;

// At most this many rows of the list show at once; a window of rows this much wider exists.
constexpr size_t POPUP_VISIBLE_ROWS = 10;
constexpr size_t POPUP_ROWS_AROUND = 2;
constexpr size_t POPUP_MEASURED_HITS = 1000;
constexpr size_t POPUP_DETAIL_CHARS = 32;

size_t popup_chars(std::string_view t) {
    size_t n = 0;
    for (const char c : t) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

bool popup_char_start(std::string_view t, uint64_t at) {
    return at == 0 || at >= t.size() || (static_cast<unsigned char>(t[at]) & 0xC0) != 0x80;
}

// The average character width of the editor font, measured once per font.
float popup_char_width(const Ed& ed) {
    const std::string css = ed.with_state([](const State& st) { return st.font.css(); });
    const display::Measure measure = ed.with_state([](const State& st) { return st.display.metrics().measure(); });
    const std::optional<float> kept = ed.completion.read([&](const CompletionState& c) -> std::optional<float> {
        if (c.measured_css == css && c.char_width > 0) return c.char_width;
        return std::nullopt;
    });
    if (kept) return *kept;
    const float width = measure ? (*measure)(std::string(64, '0')) / 64.0f : 0.0f;
    const float cw = std::isfinite(width) && width > 0 ? width : 8.0f;
    ed.completion.write([&](CompletionState& c) {
        c.measured_css = css;
        c.char_width = cw;
    });
    return cw;
}

float popup_radius() { return std::max(theme::current()->radius - 2.0f, 0.0f); }

void popup_one_line(builder::Text& t) { setters::number(t.node().style, StyleKey::NumberOfLines, 1.0f); }

// The label split at the hit's matched ranges into plain and matched runs.
ElNode popup_label(const Ed& ed, std::string_view label, const Hit& hit) {
    View line = View().flex_row();
    setters::number(line.node().style, StyleKey::FlexShrink, 0.0f);
    setters::number(line.node().style, StyleKey::FlexGrow, 0.0f);
    uint64_t at = 0;
    const auto plain = [&](uint64_t from, uint64_t to) {
        if (to <= from) return;
        Text t = Text(SharedString(std::string(label.substr(from, to - from))));
        popup_one_line(t);
        line = std::move(line).child(std::move(t));
    };
    for (const auto& [s0, e0] : hit.ranges) {
        const uint64_t s = std::min<uint64_t>(s0, label.size());
        const uint64_t e = std::min<uint64_t>(e0, label.size());
        if (s < at || e < s || !popup_char_start(label, s) || !popup_char_start(label, e)) continue;
        plain(at, s);
        if (e > s) {
            Text m = Text(SharedString(std::string(label.substr(s, e - s))))
                         .font_weight(600)
                         .text_color([] { return theme::current()->primary; });
            popup_one_line(m);
            line = std::move(line).child(
                view::part(std::move(m), ed.props.classes, ed.props.styles, EditorPart::CompletionMatch));
        }
        at = e;
    }
    plain(at, label.size());
    return std::move(line).into_element();
}

ElNode popup_row(const Ed& ed, size_t index, const ListSize& size, const EditorCompletionItem& item, const Hit& hit,
                 bool selected) {
    View row = View()
                   .absolute()
                   .left(Points(0))
                   .right(Points(0))
                   .top(Points(size.row_height * float(index)))
                   .h(Points(size.row_height))
                   .flex_row()
                   .items_center()
                   .gap(6)
                   .px(8)
                   .focusable(false);
    if (size.kind_width > 0) {
        Text kind = Text(SharedString(std::string(item.kind ? kind_mark(*item.kind) : std::string_view())))
                        .w(Points(size.kind_width))
                        .text_color([] { return theme::current()->muted_foreground; });
        popup_one_line(kind);
        setters::number(kind.node().style, StyleKey::FlexShrink, 0.0f);
        row = std::move(row).child(view::part(std::move(kind), ed.props.classes, ed.props.styles, EditorPart::CompletionKind));
    }
    row = std::move(row).child(popup_label(ed, item.label.view(), hit));
    if (item.detail) {
        Text detail = Text(*item.detail).text_color([] { return theme::current()->muted_foreground; });
        popup_one_line(detail);
        auto& r = detail.node().style;
        setters::number(r, StyleKey::FlexGrow, 1.0f);
        setters::number(r, StyleKey::FlexShrink, 1.0f);
        setters::length(r, StyleKey::FlexBasis, Length(Points(0)));
        setters::length(r, StyleKey::MinWidth, Length(Points(0)));
        setters::keyword(r, StyleKey::TextAlign, "right");
        row = std::move(row).child(view::part(std::move(detail), ed.props.classes, ed.props.styles, EditorPart::CompletionDetail));
    }
    if (selected)
        row = std::move(row)
                  .bg([] { return theme::current()->accent; })
                  .text_color([] { return theme::current()->accent_foreground; });
    row = std::move(row).test_id(selected ? "editor-completion-selected" : "editor-completion-row");
    // The pointer selects what it rests on; a press accepts (on a desktop as the button goes down,
    // so the editor keeps the keyboard).
    row = std::move(row).on_mouse_enter([ed, index](const ops::MouseEvent&) {
        const bool changed = ed.completion.write([&](CompletionState& c) {
            if (!c.menu || index >= c.menu->hits.size() || c.menu->selected == index) return false;
            c.menu->selected = index;
            return true;
        });
        if (changed) ed.completion_version.update([](uint64_t& v) { ++v; });
    });
    const bool desktop = kiv_core::element::ambient::is_desktop();
    row = std::move(row)
              .on_press_down([ed, index, desktop](const ops::PressEvent&) {
                  if (desktop) ed.accept_completion(index);
              })
              .on_press([ed, index, desktop](const ops::PressEvent&) {
                  if (!desktop) ed.accept_completion(index);
              });
    const std::vector<EditorPart> list = selected
                                             ? std::vector<EditorPart>{EditorPart::CompletionItem, EditorPart::SelectedCompletionItem}
                                             : std::vector<EditorPart>{EditorPart::CompletionItem};
    return view::parts(std::move(row), ed.props.classes, ed.props.styles, list).into_element();
}

// The rows of the hits in the list's window: two before the first visible one, the ten visible and
// two after.
ElNode popup_rows(const Ed& ed) {
    return flow::dynamic(flow::render_fn([ed]() -> std::vector<ElNode> {
        const ListSize size = list_size(ed);
        const float offset = ed.completion_scroll.get();
        std::vector<ElNode> out;
        const double first = std::floor(double(offset) / double(std::max(size.row_height, 1.0f)));
        const size_t top = first > 0 && std::isfinite(first) ? size_t(first) : 0;
        const size_t start = top > POPUP_ROWS_AROUND ? top - POPUP_ROWS_AROUND : 0;
        ed.completion.read([&](const CompletionState& c) {
            if (!c.menu) return;
            const size_t end = std::min(start + POPUP_VISIBLE_ROWS + 2 * POPUP_ROWS_AROUND, c.menu->hits.size());
            for (size_t i = start; i < end; ++i) {
                // The menu's hits carry no ranges; the rows shown match again for theirs.
                Hit hit = c.menu->hits[i];
                const EditorCompletionItem& item = c.menu->items[hit.index];
                if (c.menu->query) hit.ranges = hit_ranges(item, *c.menu->query);
                out.push_back(popup_row(ed, i, size, item, hit, i == c.menu->selected));
            }
        });
        return out;
    }));
}

ElNode popup_list(const Ed& ed) {
    auto scroll = kiv_core::element::host::Scroll()
                      .h([ed] {
                          const ListSize size = list_size(ed);
                          return Length(Points(size.row_height * float(std::min(size.rows, POPUP_VISIBLE_ROWS))));
                      })
                      .listen_scroll(ops::EventKind::Scroll,
                                     builder::Listener<kiv_core::element::events::ScrollEvent>::of_event(
                                         [ed](const kiv_core::element::events::ScrollEvent& e) {
                                             ed.completion_scroll.set(e.offset.y.value);
                                         }));
    View deep = View().h([ed] {
        const ListSize size = list_size(ed);
        return Length(Points(size.row_height * float(size.rows)));
    });
    setters::keyword(deep.node().style, StyleKey::Position, "relative");
    ElNode scroll_el = std::move(scroll).child(std::move(deep).child(popup_rows(ed))).into_element();
    kiv_base::bind_ref(scroll_el, ed.completion_list);
    View box = View()
                   .w([ed] { return Length(Points(list_size(ed).width)); })
                   .bg([] { return theme::current()->popover; })
                   .text_color([] { return theme::current()->popover_foreground; })
                   .border(Points(1))
                   .border_color([] { return theme::current()->border; })
                   .rounded([] { return Length(Points(popup_radius())); })
                   .app_class(SharedString("shadow-md"));
    setters::keyword(box.node().style, StyleKey::Overflow, "hidden");
    box = std::move(box).test_id("editor-completion-list");
    ElNode el = view::part(std::move(box), ed.props.classes, ed.props.styles, EditorPart::CompletionMenu).into_element();
    el.children.push_back(std::move(scroll_el));
    return el;
}

ElNode popup_documentation(const Ed& ed) {
    return flow::dynamic(flow::render_fn([ed]() -> std::vector<ElNode> {
        (void)ed.completion_version.get();
        const std::optional<SharedString> doc = ed.completion.read([](const CompletionState& c) -> std::optional<SharedString> {
            if (!c.menu || c.menu->selected >= c.menu->hits.size()) return std::nullopt;
            return c.menu->items[c.menu->hits[c.menu->selected].index].documentation;
        });
        if (!doc) return {};
        View panel = View()
                         .px(8)
                         .py(6)
                         .bg([] { return theme::current()->popover; })
                         .text_color([] { return theme::current()->popover_foreground; })
                         .border(Points(1))
                         .border_color([] { return theme::current()->border; })
                         .rounded([] { return Length(Points(popup_radius())); })
                         .app_class(SharedString("shadow-md"))
                         .test_id("editor-completion-documentation");
        setters::length(panel.node().style, StyleKey::MaxWidth, Length(Points(320)));
        panel = std::move(panel).child(Text(*doc));
        return {view::part(std::move(panel), ed.props.classes, ed.props.styles, EditorPart::CompletionDocumentation)
                    .into_element()};
    }));
}

// The ghost text of inline completion at the caret: its first line over the rest of the caret's
// line, its other lines from the left edge below.
ElNode popup_ghost(const Ed& ed, view::OriginMemo origin) {
    return flow::dynamic(flow::render_fn([ed, origin]() -> std::vector<ElNode> {
        const bool shown = ed.inline_shown.get();
        (void)ed.content_rev.get();
        (void)ed.view_rev.get();
        if (!shown) return {};
        const std::optional<std::string> text =
            ed.completion.read([](const CompletionState& c) { return c.inline_text; });
        if (!text) return {};
        struct Place {
            uint64_t row = 0;
            double x = 0;
            float lh = 20;
            bool at_line_end = false;
        };
        const Place at = ed.with_state([](const State& st) {
            const uint64_t head = st.selections.main().head;
            const auto [row, x] = st.display.locate(st.buffer, head);
            return Place{row, x, st.font.line_height, head == st.buffer.line_end(st.buffer.line_of(head))};
        });
        const view::Origin o = origin.get();
        const double top = view::origin_y(o, at.lh);
        const size_t lf = text->find('\n');
        const std::string first = text->substr(0, lf);
        std::vector<ElNode> out;
        Text head_line = Text(SharedString(first))
                             .absolute()
                             .left(Points(view::from_origin(at.x, o.x)))
                             .top(Points(view::from_origin(double(at.row) * double(at.lh), top)))
                             .h(Points(at.lh))
                             .pointer_events(kiv_core::props::PointerEvents::None)
                             .text_color([] { return theme::current()->muted_foreground; });
        popup_one_line(head_line);
        if (lf != std::string::npos || !at.at_line_end)
            head_line = std::move(head_line).bg([] { return theme::current()->background; });
        head_line = std::move(head_line).test_id("editor-ghost");
        out.push_back(view::part(std::move(head_line), ed.props.classes, ed.props.styles, EditorPart::InlineCompletion)
                          .into_element());
        if (lf != std::string::npos) {
            Text rest = Text(SharedString(text->substr(lf + 1)))
                            .absolute()
                            .left(Points(view::from_origin(0, o.x)))
                            .top(Points(view::from_origin(double(at.row + 1) * double(at.lh), top)))
                            .pointer_events(kiv_core::props::PointerEvents::None)
                            .text_color([] { return theme::current()->muted_foreground; })
                            .bg([] { return theme::current()->background; })
                            .test_id("editor-ghost-rest");
            out.push_back(view::part(std::move(rest), ed.props.classes, ed.props.styles, EditorPart::InlineCompletion)
                              .into_element());
        }
        return out;
    }));
}

}  // namespace

std::string_view kind_mark(EditorCompletionKind kind) {
    static constexpr std::string_view MARKS[KIND_COUNT] = {
        "abc", "fn", "fn", "new", "fld", "var", "cls", "ifc", "mod", "prop", "unit", "val", "enum",
        "kw", "snip", "clr", "file", "ref", "dir", "mem", "const", "st", "ev", "op", "T",
    };
    const size_t at = static_cast<size_t>(kind);
    return at < KIND_COUNT ? MARKS[at] : std::string_view();
}

ListSize list_size(const Ed& ed) {
    (void)ed.completion_version.get();
    ListSize out;
    out.row_height = ed.row_height();
    struct Counted {
        size_t rows = 0;
        size_t label = 0;
        size_t detail = 0;
        bool kinds = false;
        bool menu = false;
    };
    const Counted n = ed.completion.read([](const CompletionState& c) {
        Counted k;
        if (!c.menu) return k;
        k.menu = true;
        k.rows = c.menu->hits.size();
        k.kinds = c.menu->has_kinds;
        const size_t look = std::min(c.menu->hits.size(), POPUP_MEASURED_HITS);
        for (size_t i = 0; i < look; ++i) {
            const EditorCompletionItem& item = c.menu->items[c.menu->hits[i].index];
            k.label = std::max(k.label, popup_chars(item.label.view()));
            if (item.detail) k.detail = std::max(k.detail, std::min(popup_chars(item.detail->view()), POPUP_DETAIL_CHARS));
        }
        return k;
    });
    if (!n.menu) return out;
    const float cw = popup_char_width(ed);
    out.rows = n.rows;
    out.kind_width = n.kinds ? 5 * cw : 0;
    const float width = cw * float(n.label + n.detail) + out.kind_width + (n.kinds ? 6.0f : 0.0f) +
                        (n.detail > 0 ? 6.0f : 0.0f) + 18.0f;
    out.width = std::clamp(width, 160.0f, 480.0f);
    return out;
}

ElNode menu(const Ed& ed) {
    return flow::dynamic(flow::render_fn([ed]() -> std::vector<ElNode> {
        if (!ed.completion_open.get()) return {};
        View content = View().flex_row().gap(4);
        setters::keyword(content.node().style, StyleKey::AlignItems, "flex-start");
        ElNode inner = std::move(content).into_element();
        inner.children.push_back(popup_list(ed));
        inner.children.push_back(popup_documentation(ed));
        auto overlay = kiv_core::element::host::Overlay()
                           .anchor(ed.completion_anchor)
                           .placement(ops::Placement::Bottom)
                           .align(ops::Align::Start)
                           .offset(2.0f)
                           .listen(ops::EventKind::PressOutside,
                                   builder::into_listener<kiv_core::element::events::Point>(
                                       [ed](const kiv_core::element::events::Point&) { ed.hide_completions(); }));
        ElNode el = std::move(overlay).into_element();
        el.children.push_back(std::move(inner));
        return {std::move(el)};
    }));
}

ElNode marks(const Ed& ed, view::OriginMemo origin) {
    // The anchor: at the query's start on the caret's row while the popup is open.
    View anchor = View()
                      .absolute()
                      .w(Points(1))
                      .left([ed, origin] {
                          const bool open = ed.completion_open.get();
                          (void)ed.completion_version.get();
                          (void)ed.content_rev.get();
                          (void)ed.view_rev.get();
                          if (!open) return Length(Points(0));
                          const uint64_t start = ed.completion.read([](const CompletionState& c) { return c.start; });
                          const double x = ed.with_state([&](const State& st) {
                              const uint64_t head = st.selections.main().head;
                              const uint64_t at = std::min(start, head);
                              return st.display.locate(st.buffer, at).second;
                          });
                          return Length(Points(view::from_origin(x, origin.get().x)));
                      })
                      .top([ed, origin] {
                          const bool open = ed.completion_open.get();
                          (void)ed.completion_version.get();
                          (void)ed.content_rev.get();
                          (void)ed.view_rev.get();
                          if (!open) return Length(Points(0));
                          const auto [row, lh] = ed.with_state([](const State& st) {
                              const auto [row, x] = st.display.locate(st.buffer, st.selections.main().head);
                              (void)x;
                              return std::pair(row, double(st.font.line_height));
                          });
                          return Length(Points(view::from_origin(double(row) * lh, view::origin_y(origin.get(), lh))));
                      })
                      .h([ed] { return Length(Points(ed.completion_open.get() ? ed.row_height() : 0.0f)); })
                      .pointer_events(kiv_core::props::PointerEvents::None)
                      .test_id("editor-completion-anchor");
    ElNode anchor_el = std::move(anchor).into_element();
    kiv_base::bind_ref(anchor_el, ed.completion_anchor);
    ElNode layer = View()
                       .absolute()
                       .left(Points(0))
                       .top(Points(0))
                       .pointer_events(kiv_core::props::PointerEvents::None)
                       .into_element();
    layer.children.push_back(std::move(anchor_el));
    layer.children.push_back(popup_ghost(ed, origin));
    return layer;
}

}  // namespace kiv_base::editor::completion
