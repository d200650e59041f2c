// The editor's element tree: root, scroll host, overlay, text areas, rows boxes and their listeners.

#include "kiv-base/editor/view/render.h"

#include "kiv-base/editor/completion_view.h"
#include "kiv-base/editor/language/definition.h"
#include "kiv-base/editor/touch.h"

#include "kiv-base/editor/view/geometry.h"
#include "kiv-base/editor/view/gutter.h"
#include "kiv-base/editor/view/layers.h"
#include "kiv-base/editor/view/overview.h"
#include "kiv-base/editor/view/part.h"
#include "kiv-base/editor/view/rows.h"
#include "kiv-base/editor/view/sink.h"
#include "kiv-base/lib/bind_ref.h"
#include "kiv-base/theme/theme.h"

#include "kiv-core/element/ambient.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/events/events.h"
#include "kiv-core/element/flow/region.h"
#include "kiv-core/element/host/elements.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/element/reactive/signal.h"
#include "kiv-core/element/responder/responder.h"
#include "kiv-core/element/style/styled.h"
#include "kiv-core/geometry/units.h"
#include "kiv-core/ops/payload.h"
#include "kiv-core/style/keys.h"

#include <algorithm>
#include <vector>

namespace kiv_base::editor::view {

namespace {

namespace reactive = kiv_core::element::reactive;
namespace builder = kiv_core::element::builder;
namespace flow = kiv_core::element::flow;
namespace setters = kiv_core::element::style::setters;
namespace ops = kiv_core::ops;
namespace responder = kiv_core::element::responder;
using builder::ElNode;
using builder::View;
using kiv_core::geometry::DefiniteLength;
using kiv_core::geometry::Length;
using kiv_core::geometry::Points;
using kiv_core::style::StyleKey;
using parts::EditorPart;

Length editor_render_full() { return Length(DefiniteLength::fraction(1.0f)); }

void editor_render_grow(ElNode& n) {
    setters::number(n.style, StyleKey::FlexGrow, 1.0f);
    setters::number(n.style, StyleKey::FlexShrink, 1.0f);
    setters::length(n.style, StyleKey::FlexBasis, Length(Points(0)));
}

// A length bound to a closure that may yield none, in which case the key is left unset.
void editor_render_optional_length(ElNode& n, StyleKey key, std::function<std::optional<Length>()> f) {
    setters::style_with(n.style, [key, f = std::move(f)](kiv_core::element::style::StyleRefinement& r) {
        if (const auto v = f()) setters::length(r, key, reactive::Reactive<Length>(*v));
    });
}

Ed::Mods editor_render_mods(const ops::Modifiers& m) { return Ed::Mods{m.shift, m.control, m.alt, m.platform}; }

// The rows width without soft wrap: the widest row (of those measured, which include the window's)
// plus two space widths.
std::optional<Length> editor_render_rows_width(const Ed& ed) {
    if (ed.props.soft_wrap.get()) return std::nullopt;
    (void)ed.layout_rev.get();
    const auto [first, end] = ed.visible_rows();
    const auto [widest, css] = ed.with_state([&](const State& s) {
        s.display.measure_rows(first, end);
        return std::pair(s.display.widest_row(), s.font.css());
    });
    const float space = kiv_core::element::ambient::measure_text(css, " ");
    return Length(Points(widest + 2 * space));
}

}  // namespace

std::optional<float> sized_height(uint64_t row_count, float row_height, std::optional<uint32_t> min_rows,
                                  std::optional<uint32_t> max_rows, float beyond) {
    if (!min_rows && !max_rows) return std::nullopt;
    const uint64_t n = std::min<uint64_t>(row_count, 4294967295u);
    const uint64_t m = min_rows ? std::max<uint64_t>(*min_rows, 1) : 1;
    uint64_t rows = n;
    if (n < m)
        rows = m;
    else if (max_rows)
        rows = std::min<uint64_t>(n, std::max<uint64_t>(*max_rows, m));
    return static_cast<float>(double(row_height) * double(rows)) + std::max(beyond, 0.0f);
}

ElNode rows_box(const Ed& ed, int layer, OriginMemo origin) {
    auto box = View()
                   .h([ed] { return Length(Points(rows_height(ed))); })
                   .focusable(false)
                   .min_w(editor_render_full());
    setters::keyword(box.node().style, StyleKey::Position, "relative");
    editor_render_optional_length(box.node(), StyleKey::Width, [ed]() -> std::optional<Length> {
        return editor_render_rows_width(ed);
    });
    if (layer == 0) {
        box = std::move(box).test_id("editor-text");
        setters::keyword(box.node().style, StyleKey::Cursor, "text");
        // Over a definition link the pointer is a pointing hand.
        box = std::move(box).style_when([ed] { return ed.link.get().has_value(); },
                                        [](kiv_core::element::style::StyleRefinement& r) {
                                            setters::keyword(r, StyleKey::Cursor, "pointer");
                                        });
        const bool desktop = kiv_core::element::ambient::is_desktop();
        box = std::move(box).on_layout([ed](const kiv_core::element::events::Rect& b) {
            ed.top_inset.set(b.origin.y.value);
            ed.left_inset.set(b.origin.x.value);
            if (ed.props.soft_wrap.get_untracked()) ed.wrap_width.set(b.size.width.value);
            ed.measure_place();
        });
        if (desktop) {
            box = std::move(box).on_press_down([ed](const ops::PressEvent& e) {
                const Ed::Mods mods = editor_render_mods(e.modifiers);
                const uint32_t clicks = std::max<uint32_t>(e.click_count, 1);
                const float x = e.position.x.value;
                const float y = e.position.y.value;
                const float px = e.page_position.x.value;
                const float py = e.page_position.y.value;
                // A press on the shown definition link leaves the caret where it is.
                if (ed.on_definition_link(mods, clicks, x, y))
                    (void)ed.input.focus();
                else
                    ed.press(mods, clicks, x, y, px, py);
                ed.text_press(mods, clicks, x, y, px, py);
                ed.definition_press(mods, clicks, x, y);
            });
        } else {
            // A touch idiom: taps, double taps and long presses select; the handles drag.
            box = std::move(box)
                      .on_press([ed](const ops::PressEvent& e) {
                          const float x = e.position.x.value;
                          const float y = e.position.y.value;
                          const float px = e.page_position.x.value;
                          const float py = e.page_position.y.value;
                          ed.tap(e.click_count, x, y, px, py);
                          ed.text_press(Ed::Mods{}, std::max<uint32_t>(e.click_count, 1), x, y, px, py);
                      })
                      .on_long_press([ed](const ops::PressEvent& e) {
                          ed.touch.forget_tap();
                          ed.select_word_by_touch(e.position.x.value, e.position.y.value, e.page_position.x.value,
                                                  e.page_position.y.value);
                      });
        }
        box = std::move(box)
                  .on_mouse_move([ed](const ops::MouseEvent& e) {
                      const Ed::Mods mods = editor_render_mods(e.modifiers);
                      ed.hover_move(mods, e.position.x.value, e.position.y.value, e.page_position.x.value,
                                    e.page_position.y.value);
                      ed.definition_hover(mods, e.position.x.value, e.position.y.value);
                  })
                  .on_mouse_leave([ed](const ops::MouseEvent&) {
                      ed.hover_out();
                      ed.hide_definition_link();
                  })
                  .on_responder_move([ed](const responder::ResponderEvent& e) { ed.drag_to(e.page.x.value, e.page.y.value); })
                  .on_responder_release([ed](const responder::ResponderEvent&) { ed.release(); })
                  .on_responder_terminate([ed](const responder::ResponderEvent&) { ed.release(); })
                  .on_context_menu([ed](const ops::ContextMenuEvent& e) {
                      ed.context_menu(e.position.x.value, e.position.y.value, e.page_position.x.value,
                                      e.page_position.y.value);
                  });
        responder::of(box.node()).keeps_touch = desktop;
        box = std::move(box).claim_touches(responder::TouchClaim::deciding(
            [desktop](const responder::ClaimRequest& request) { request.claim = desktop; }));
        ElNode el = std::move(box).into_element();
        kiv_base::bind_ref(el, ed.rows_box);
        el.children.push_back(active_lines(ed));
        el.children.push_back(touch::handles(ed));
        return el;
    }
    // The overlay's box lets presses through to the scrolled layer below; only what takes presses
    // itself (a folded row's placeholder) does not.
    ElNode el = std::move(box).pointer_events(kiv_core::props::PointerEvents::BoxNone).into_element();
    el.children.push_back(rulers(ed, origin));
    el.children.push_back(indent_guides(ed, origin));
    el.children.push_back(match_rects(ed, origin));
    el.children.push_back(selection_rects(ed, origin));
    el.children.push_back(bracket_rects(ed, origin));
    el.children.push_back(rows(ed, visible_rows(ed), origin));
    el.children.push_back(whitespace_marks(ed, origin));
    el.children.push_back(diagnostic_marks(ed, origin));
    el.children.push_back(definition::link_marks(ed, origin));
    el.children.push_back(placeholder(ed));
    el.children.push_back(carets(ed, origin));
    el.children.push_back(composition(ed, origin));
    el.children.push_back(completion::marks(ed, origin));
    return el;
}

ElNode text_area(const Ed& ed, int layer, OriginMemo origin) {
    const reactive::Memo<bool> wrap = reactive::computed([ed] { return ed.props.soft_wrap.get(); });
    return flow::dynamic(flow::render_fn([ed, layer, wrap, origin]() -> std::vector<ElNode> {
        const bool wrapped = wrap.get();
        // Only the wrap switch reruns the region: what the rows box's pieces read is theirs.
        return reactive::untracked([&]() -> std::vector<ElNode> {
        if (wrapped) {
            auto v = View().pl(Points(4)).child(rows_box(ed, layer, origin));
            if (layer == 1) v = std::move(v).pointer_events(kiv_core::props::PointerEvents::BoxNone);
            editor_render_grow(v.node());
            return {part(std::move(v), ed.props.classes, ed.props.styles, EditorPart::Content).into_element()};
        }
        auto content = part(View().min_w(editor_render_full()).pl(Points(4)).child(rows_box(ed, layer, origin)),
                            ed.props.classes, ed.props.styles, EditorPart::Content);
        if (layer == 0) {
            ElNode scroll =
                kiv_core::element::host::Scroll()
                    .horizontal()
                    .listen_scroll(ops::EventKind::Scroll,
                                   builder::Listener<kiv_core::element::events::ScrollEvent>::of_event(
                                       [ed](const kiv_core::element::events::ScrollEvent& e) {
                                           ed.scroll_left.set(e.offset.x.value);
                                       }))
                    .on_layout([ed](const kiv_core::element::events::Rect& b) { ed.wrap_width.set(b.size.width.value); })
                    .child(std::move(content))
                    .into_element();
            editor_render_grow(scroll);
            kiv_base::bind_ref(scroll, ed.h_scroller);
            return {std::move(scroll)};
        }
        auto clip = View()
                        .h([ed] { return Length(Points(rows_height(ed))); })
                        .pointer_events(kiv_core::props::PointerEvents::BoxNone);
        setters::keyword(clip.node().style, StyleKey::Position, "relative");
        setters::keyword(clip.node().style, StyleKey::Overflow, "hidden");
        editor_render_grow(clip.node());
        // At the origin less the horizontal scroll offset, both exact as doubles.
        auto moved = std::move(content).pointer_events(kiv_core::props::PointerEvents::BoxNone).absolute().top(Points(0)).left(
            [ed, origin] { return Length(Points(from_origin(origin.get().x, double(ed.scroll_left.get())))); });
        return {std::move(clip).child(std::move(moved)).into_element()};
        });
    }));
}

ElNode render(Ed ed) {
    const FoldRows fold_rows{reactive::Signal<std::optional<size_t>>::new_(std::nullopt),
                             reactive::Signal<std::optional<size_t>>::new_(std::nullopt)};
    const OriginMemo at = origin(ed);

    ElNode content_row = View()
                             .flex_row()
                             .on_layout([ed](const kiv_core::element::events::Rect& b) {
                                 ed.content_height.set(b.size.height.value);
                             })
                             .child(gutter(ed, false, fold_rows))
                             .child(text_area(ed, 0, at))
                             .into_element();
    setters::keyword(content_row.style, StyleKey::AlignItems, "stretch");
    ElNode scroll = kiv_core::element::host::Scroll()
                        .absolute()
                        .inset_0()
                        .listen_scroll(ops::EventKind::Scroll,
                                       builder::Listener<kiv_core::element::events::ScrollEvent>::of_event(
                                           [ed](const kiv_core::element::events::ScrollEvent& e) {
                                               ed.scroll_top.set(e.offset.y.value);
                                               ed.viewport.set(e.size);
                                               ed.schedule_highlight();
                                           }))
                        .on_layout([ed](const kiv_core::element::events::Rect& b) { ed.viewport.set(b.size); })
                        .child(std::move(content_row))
                        .into_element();
    kiv_base::bind_ref(scroll, ed.scroller);

    ElNode overlay_row = View()
                             .absolute()
                             .left(Points(0))
                             .right(Points(0))
                             // At the origin less the scroll offset, both exact as doubles: the
                             // overlay's text stays where it belongs however far down it is.
                             .top([ed, at] {
                                 (void)ed.layout_rev.get();
                                 const double h = ed.with_state([](const State& s) { return s.font.line_height; });
                                 return Length(Points(from_origin(origin_y(at.get(), h), double(ed.scroll_top.get()))));
                             })
                             .pointer_events(kiv_core::props::PointerEvents::BoxNone)
                             .flex_row()
                             .child(gutter(ed, true, fold_rows))
                             .child(text_area(ed, 1, at))
                             .into_element();
    setters::keyword(overlay_row.style, StyleKey::AlignItems, "stretch");
    ElNode overlay = View()
                         .absolute()
                         .inset_0()
                         .pointer_events(kiv_core::props::PointerEvents::BoxNone)
                         .child(std::move(overlay_row))
                         .into_element();
    setters::keyword(overlay.style, StyleKey::Overflow, "hidden");

    auto root = View()
                    .on_layout([ed](const kiv_core::element::events::Rect&) { ed.measure_place(); })
                    .text_color([] { return theme::current()->foreground; })
                    .text_size([ed] { return Length(Points(used_font_size(ed.props.font_size.get().value))); })
                    .line_height([ed] {
                        return kiv_core::style::LineHeight{kiv_core::style::LineHeight::Points,
                                                           used_line_height(ed.props.line_height.get().value)};
                    })
                    .font_family([ed] {
                        if (auto f = ed.props.font_family.get()) return *f;
                        if (auto mono = theme::current()->font_mono) return *mono;
                        return SharedString("monospace");
                    });
    setters::keyword(root.node().style, StyleKey::Position, "relative");
    setters::keyword(root.node().style, StyleKey::Overflow, "hidden");
    editor_render_optional_length(root.node(), StyleKey::Height, [ed]() -> std::optional<Length> {
        const auto min_rows = ed.props.min_rows.get();
        const auto max_rows = ed.props.max_rows.get();
        if (!min_rows && !max_rows) return std::nullopt;
        (void)ed.layout_rev.get();
        const auto [count, h] = ed.with_state([](const State& s) {
            return std::pair(s.display.row_count(), s.font.line_height);
        });
        const auto height = sized_height(count, h, min_rows, max_rows, ed.content_height.get() - rows_height(ed));
        return Length(Points(*height));
    });
    ElNode root_el = std::move(root).into_element();
    root_el.children.push_back(std::move(scroll));
    root_el.children.push_back(std::move(overlay));
    root_el.children.push_back(overview_ruler(ed));
    root_el.children.push_back(completion::menu(ed));
    root_el.children.push_back(sink(ed));
    kiv_base::bind_ref(root_el, ed.root);
    return root_el;
}

}  // namespace kiv_base::editor::view
