// The layers above the blocks (caret, gap and drop cursors, bubble menu anchor), the placeholder text and
// the native text input.

#include "kiv-base/lib/bind_ref.h"
#include "kiv-base/rich_editor/tables/cell_selection.h"
#include "kiv-base/rich_editor/view/parts.h"
#include "kiv-base/rich_editor/view/render.h"
#include "kiv-base/theme/theme.h"
#include "kiv-core/element/tokens.h"

#include "kiv-core/element/ambient.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/events/events.h"
#include "kiv-core/element/flow/region.h"
#include "kiv-core/element/host/elements.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/element/responder/responder.h"
#include "kiv-core/element/style/styled.h"
#include "kiv-core/geometry/units.h"
#include "kiv-core/ops/payload.h"
#include "kiv-core/ops/prop.h"
#include "kiv-core/platform/os.h"
#include "kiv-core/style/keys.h"

#include <algorithm>
#include <cmath>

namespace kiv_base::rich_editor::view::render {

namespace {

namespace reactive = kiv_core::element::reactive;
namespace builder = kiv_core::element::builder;
namespace flow = kiv_core::element::flow;
namespace setters = kiv_core::element::style::setters;
namespace ops = kiv_core::ops;
namespace responder = kiv_core::element::responder;
using kiv_core::element::style::AdaptiveColor;
using kiv_core::geometry::Length;
using kiv_core::geometry::Points;
using kiv_core::style::StyleKey;

bool overlay_cells() { return kiv_core::element::ambient::idiom() == kiv_core::platform::Idiom::Terminal; }

// An absolutely placed box that takes no pointer events.
builder::View overlay_rect(const geometry::Rect& r) {
    return builder::View()
        .absolute()
        .left(Points(r.x))
        .top(Points(r.y))
        .w(Points(r.width))
        .h(Points(r.height))
        .pointer_events(kiv_core::props::PointerEvents::None);
}

// Visible while focused and in the blink's visible phase.
float overlay_blink(const Rv& rv) {
    if (!rv.focused().get()) return 0.0f;
    return rv.caret_on().get() ? 1.0f : 0.0f;
}

template <class B>
B overlay_part(B el, const Rv& rv, parts::Part part) {
    const auto classes = rv.props().classes;
    const auto styles = rv.props().styles;
    auto classed = std::move(el).app_class([classes, part] { return part_class_of(classes, {part}); });
    return std::move(classed).inline_style([styles, part] { return part_style_of(styles, {part}); });
}

float overlay_snap(float v, float ratio) { return std::round(v * ratio) / ratio; }

// Whether the document holds no inline node at all (only blocks), kept per document so that
// 100,000 empty paragraphs scan their document once, not once each. The answer keeps its document
// alive: a freed document's place may hold a later one, which must be scanned again.
bool overlay_no_inline(const model::Node& doc) {
    thread_local model::Node last;
    thread_local bool answer = true;
    if (last.same(doc)) return answer;
    bool found = false;
    std::vector<const model::Node*> stack{&doc};
    while (!stack.empty() && !found) {
        const model::Node* n = stack.back();
        stack.pop_back();
        for (size_t i = 0; i < n->child_count() && !found; ++i) {
            const model::Node& c = n->child(i);
            if (!c.is_block()) found = true;
            else stack.push_back(&c);
        }
    }
    last = doc;
    answer = !found;
    return answer;
}

}  // namespace

std::optional<std::string> placeholder_text(const Rv& rv, const BlockItem& item) {
    const model::Node& node = item.node;
    if (!node.is_textblock() || node.content_size() != 0) return std::nullopt;
    const RichEditorProps& props = rv.props();
    if (props.show_only_when_editable.get() && !props.editable.get()) return std::nullopt;
    std::optional<std::string> text;
    bool general = false;
    if (auto per_type = props.placeholders.get()) {
        if (auto it = per_type->find(node.type().name()); it != per_type->end()) text = it->second;
    }
    if (!text) {
        if (auto p = props.placeholder.get()) {
            text = std::string(p->view());
            general = true;
        }
    }
    if (!text) return std::nullopt;
    const bool composing = rv.composition().get().has_value();
    const bool only_current = props.show_only_current.get();
    if (composing || only_current) (void)rv.selection_version().get();
    if (general) {
        (void)rv.doc_version().get();
        const bool empty = reactive::untracked([&] { return overlay_no_inline(rv.state().doc()); });
        if (!empty) return std::nullopt;
    }
    if (!props.include_children.get() && (item.parent & ~tree::kViewContentBit) != 0) return std::nullopt;
    const state::Selection sel = reactive::untracked([&] { return rv.state().selection(); });
    const size_t end = item.pos + node.node_size();
    if (only_current && !(item.pos <= sel.anchor() && sel.anchor() <= end)) return std::nullopt;
    if (composing && item.pos <= sel.head() && sel.head() <= end) return std::nullopt;
    return text;
}

ElNode caret(const Rv& rv) {
    // Where the caret stands (snapped to device pixels), or none. The box is made when the caret
    // appears and follows this place through its style: a caret moving by a keystroke or a layout
    // pass changes four lengths, and the layer is not built again.
    const auto placed = reactive::computed([rv]() -> std::optional<geometry::Rect> {
        (void)rv.doc_version().get();
        (void)rv.selection_version().get();
        (void)rv.layout_version().get();
        if (rv.composition().get()) return std::nullopt;
        if (!rv.props().editable.get()) return std::nullopt;
        if (overlay_cells()) return std::nullopt;
        const std::optional<geometry::Rect> glyph = reactive::untracked([&]() -> std::optional<geometry::Rect> {
            const state::Selection sel = rv.state().selection();
            if (sel.kind() != state::Selection::Kind::Text) return std::nullopt;
            for (const auto& r : sel.ranges())
                if (r.from.pos() != r.to.pos()) return std::nullopt;
            return rv.caret_glyph_rect();
        });
        if (!glyph) return std::nullopt;
        const float ratio = std::max(kiv_core::element::ambient::pixel_ratio(), 1.0f);
        const float w = std::max(overlay_snap(1.5f, ratio), 1.0f / ratio);
        return geometry::Rect{overlay_snap(glyph->x - w / 2, ratio), overlay_snap(glyph->y, ratio), w,
                              overlay_snap(glyph->height, ratio)};
    });
    return flow::when([placed] { return placed.get().has_value(); },
                      [rv, placed] {
                          const auto at = [placed] { return placed.get().value_or(geometry::Rect{}); };
                          auto box = builder::View()
                                         .absolute()
                                         .left([at] { return Length(Points(at().x)); })
                                         .top([at] { return Length(Points(at().y)); })
                                         .w([at] { return Length(Points(at().width)); })
                                         .h([at] { return Length(Points(at().height)); })
                                         .pointer_events(kiv_core::props::PointerEvents::None)
                                         .bg([] { return theme::current()->foreground; })
                                         .opacity([rv] { return overlay_blink(rv); });
                          return overlay_part(std::move(box), rv, parts::Part::Caret).test_id("rich-caret").into_element();
                      })
        .into_element();
}

ElNode gap_cursor(const Rv& rv) {
    // The layout is followed only while the selection is a gap cursor.
    const auto edge = reactive::computed([rv]() -> std::optional<geometry::Rect> {
        (void)rv.doc_version().get();
        (void)rv.selection_version().get();
        const bool gap = reactive::untracked([&] { return rv.state().selection().is_gap_cursor(); });
        if (!gap) return std::nullopt;
        (void)rv.layout_version().get();
        return reactive::untracked([&] { return rv.block_edge_rect(rv.state().selection().head()); });
    });
    return flow::dynamic(flow::render_fn([rv, edge]() -> std::vector<ElNode> {
        std::vector<ElNode> out;
        const std::optional<geometry::Rect> at = edge.get();
        if (!at) return out;
        auto box = overlay_rect(geometry::Rect{at->x, at->y - 0.75f, 20, 1.5f})
                       .bg([] { return theme::current()->foreground; })
                       .opacity([rv] { return overlay_blink(rv); });
        out.push_back(overlay_part(std::move(box), rv, parts::Part::GapCursor).test_id("rich-gap-cursor").into_element());
        return out;
    }));
}

ElNode drop_cursor(const Rv& rv) {
    // The layout is followed only while a move drag shows where it would drop.
    const auto bar = reactive::computed([rv]() -> std::optional<geometry::Rect> {
        const std::optional<size_t> at = rv.drop_pos().get();
        if (!at) return std::nullopt;
        (void)rv.layout_version().get();
        return reactive::untracked([&]() -> std::optional<geometry::Rect> {
            const state::EditorState st = rv.state();
            auto resolved = model::ResolvedPos::resolve(st.doc(), *at);
            if (resolved && resolved.value().parent().inline_content()) {
                if (auto c = rv.geometry().caret_rect(*at, true)) return geometry::Rect{c->x - 0.75f, c->y, 1.5f, c->height};
                return std::nullopt;
            }
            if (auto edge = rv.block_edge_rect(*at)) return geometry::Rect{edge->x, edge->y - 0.75f, edge->width, 1.5f};
            return std::nullopt;
        });
    });
    return flow::dynamic(flow::render_fn([rv, bar]() -> std::vector<ElNode> {
        std::vector<ElNode> out;
        const std::optional<geometry::Rect> at = bar.get();
        if (!at) return out;
        auto box = overlay_rect(*at).bg([] { return theme::current()->foreground; });
        out.push_back(overlay_part(std::move(box), rv, parts::Part::DropCursor).test_id("rich-editor-drop-cursor").into_element());
        return out;
    }));
}

namespace {

// One selection handle: a 32-point strip over its end's caret, reaching 16 points above it (the
// start's knob) or below it (the end's), dragged through the responder.
ElNode overlay_handle(const Rv& rv, bool is_end) {
    const auto box = reactive::computed([rv, is_end] {
        (void)rv.selection_version().get();
        (void)rv.layout_version().get();
        (void)rv.doc_version().get();
        (void)rv.touch().rev().get();
        (void)rv.focused().get();
        return reactive::untracked([&] { return rv.handle_at(is_end); });
    });
    const auto classes = rv.props().classes;
    const auto styles = rv.props().styles;
    const std::vector<parts::Part> names{parts::Part::SelectionHandle,
                                         is_end ? parts::Part::SelectionHandleEnd : parts::Part::SelectionHandleStart};
    auto knob = builder::View()
                    .w(Points(10))
                    .h(Points(10))
                    .rounded(Points(9999))
                    .pointer_events(kiv_core::props::PointerEvents::None)
                    .bg([] { return theme::current()->primary; })
                    .app_class([classes, names] { return part_class_of(classes, names); })
                    .inline_style([styles, names] { return part_style_of(styles, names); });
    auto knob_box = builder::View().h(Points(16)).items_center().justify_center().pointer_events(kiv_core::props::PointerEvents::None).child(
        std::move(knob));
    auto stem = builder::View()
                    .h([box] { return Length(Points(box.get() ? std::max(box.get()->height - 16, 0.0f) : 0.0f)); })
                    .pointer_events(kiv_core::props::PointerEvents::None);
    auto root = builder::View()
                    .absolute()
                    .w(Points(32))
                    .left([box] { return Length(Points(box.get() ? box.get()->x : 0.0f)); })
                    .top([box] { return Length(Points(box.get() ? box.get()->y : 0.0f)); })
                    .opacity([box] { return box.get() ? 1.0f : 0.0f; })
                    .test_id(is_end ? "rich-handle-end" : "rich-handle-start");
    if (is_end) root = std::move(root).child(std::move(stem)).child(std::move(knob_box));
    else root = std::move(root).child(std::move(knob_box)).child(std::move(stem));
    root = std::move(root)
               .on_responder_grant([rv, is_end](const responder::ResponderEvent& e) { rv.begin_handle_drag(is_end, e.page.x.value, e.page.y.value); })
               .on_responder_move([rv](const responder::ResponderEvent& e) { rv.handle_drag_to(e.page.x.value, e.page.y.value); })
               .on_responder_release([rv](const responder::ResponderEvent&) { rv.end_handle_drag(); })
               .on_responder_terminate([rv](const responder::ResponderEvent&) { rv.end_handle_drag(); });
    responder::of(root.node()).keeps_touch = true;
    return std::move(root)
        .claim_touches(responder::TouchClaim::deciding([box](const responder::ClaimRequest& request) { request.claim = box.get_untracked().has_value(); }))
        .into_element();
}

}  // namespace

ElNode selection_handles(const Rv& rv) {
    return flow::when(
               [rv] {
                   (void)rv.selection_version().get();
                   (void)rv.touch().rev().get();
                   return rv.focused().get() && reactive::untracked([&] { return rv.touch_range().has_value(); });
               },
               [rv] {
                   return builder::View()
                       .absolute()
                       .inset_0()
                       .pointer_events(kiv_core::props::PointerEvents::BoxNone)
                       .child(overlay_handle(rv, false))
                       .child(overlay_handle(rv, true))
                       .into_element();
               })
        .into_element();
}

geometry::Rect bubble_anchor_box(const Rv& rv) {
    const state::Selection sel = rv.state().selection();
    // Over a cell selection the menu stands over the selected cells together.
    if (const auto* cells = dynamic_cast<const tables::CellSelection*>(sel.custom_value().get()))
        if (auto box = rv.cells_box(cells->cell_positions())) return *box;
    std::optional<geometry::Rect> box;
    const auto& main = sel.ranges().front();
    for (const geometry::Rect& r : rv.geometry().range_rects(main.from.pos(), main.to.pos())) geometry::include(box, r);
    if (!box) box = rv.caret_rect();
    return box.value_or(geometry::Rect{});
}

geometry::Point sink_point(std::optional<geometry::Rect> caret, float scroll_y, geometry::Point viewport, bool cells) {
    float x = 0, y = -scroll_y;
    if (caret) {
        x = caret->x;
        y = caret->y + (cells ? 0.0f : std::max(caret->height - 16.0f, 0.0f)) - scroll_y;
    }
    x = std::max(std::min(x, viewport.x - 1), 0.0f);
    y = std::max(std::min(y, viewport.y - 1), 0.0f);
    return geometry::Point{x, y};
}

ElNode sink(const Rv& rv) {
    const bool cells = overlay_cells();
    const auto point = reactive::computed([rv, cells] {
        (void)rv.selection_version().get();
        (void)rv.layout_version().get();
        const float scroll = rv.scroll_y().get();
        const geometry::Point view = rv.viewport().get();
        const auto caret = reactive::untracked([&] { return rv.caret_rect(); });
        return sink_point(caret, scroll, view, cells);
    });
    const auto label = rv.props().accessibility_label;
    kiv_core::element::host::Input input =
        kiv_core::element::host::Input()
            .absolute()
            .left([point] { return Length(Points(point.get().x)); })
            .top([point] { return Length(Points(point.get().y)); })
            .w(Points(1))
            .h(Points(16))
            .pointer_events(kiv_core::props::PointerEvents::None)
            .value([rv] { return SharedString(rv.sink_text().get()); })
            .label([label] { return label.get().value_or(SharedString()); })
            .on_change([rv](const std::string& text) { rv.sink_changed(text); })
            .listen(ops::EventKind::CompositionChange,
                    builder::Listener<kiv_core::element::events::Composition>::of_event(
                        [rv](const kiv_core::element::events::Composition& c) { rv.composition_changed(c.text, c.composing); }))
            .on(ops::EventKind::KeyPress,
                [rv](const ops::EventPayload& payload) {
                    if (const std::string* key = kiv_core::element::events::key(payload)) rv.sink_key(*key);
                })
            .listen(ops::EventKind::Paste,
                    builder::Listener<ops::PasteEvent>::of_event([rv](const ops::PasteEvent& p) { rv.paste(p); }))
            .on(ops::EventKind::EditAction,
                [rv](const ops::EventPayload& payload) {
                    const ops::PayloadValue* action = payload.field("action");
                    const std::string* name = action ? action->as_text() : nullptr;
                    rv.edit_action(name ? std::string_view(*name) : std::string_view());
                })
            .on_focus([rv] { rv.focus_changed(true); })
            .on_blur([rv] { rv.focus_changed(false); })
            .test_id("rich-sink");
    {
        auto& r = input.node().style;
        setters::length(r, StyleKey::Padding, reactive::Reactive<Length>(Length(Points(0))));
        setters::number(r, StyleKey::BorderWidth, 0.0f);
        setters::color(r, StyleKey::Color, AdaptiveColor::rgb(0, 0).opacity(0.0f));
        setters::color(r, StyleKey::BackgroundColor, AdaptiveColor::rgb(0, 0).opacity(0.0f));
    }
    ElNode el = std::move(input).into_element();
    kiv_core::element::host::set(el, ops::Prop(ops::prop::Caret{false}));
    kiv_core::element::host::set(el, ops::Prop(ops::prop::Multiline{true}));
    kiv_core::element::host::set(el, ops::Prop(ops::prop::AutoCorrect{false}));
    kiv_core::element::host::set(el, ops::Prop(ops::prop::AutoCapitalize{ops::AutoCapitalize::None}));
    kiv_core::element::host::set(el, ops::Prop(ops::prop::PasteBehavior{ops::PasteBehavior::Report}));
    bind_ref(el, rv.sink_ref());
    return el;
}

}  // namespace kiv_base::rich_editor::view::render
