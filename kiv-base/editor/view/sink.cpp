// The input sink, the composition overlay and the placeholder.

#include "kiv-base/editor/view/sink.h"

#include "kiv-base/editor/view/part.h"
#include "kiv-base/lib/bind_ref.h"
#include "kiv-base/theme/theme.h"

#include "kiv-core/element/ambient.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/events/events.h"
#include "kiv-core/element/flow/region.h"
#include "kiv-core/element/host/elements.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/element/style/styled.h"
#include "kiv-core/geometry/units.h"
#include "kiv-core/ops/prop.h"
#include "kiv-core/platform/os.h"
#include "kiv-core/style/keys.h"

#include <algorithm>
#include <string>
#include <vector>

namespace kiv_base::editor::view {

namespace {

namespace reactive = kiv_core::element::reactive;
namespace builder = kiv_core::element::builder;
namespace flow = kiv_core::element::flow;
namespace setters = kiv_core::element::style::setters;
namespace ops = kiv_core::ops;
using builder::ElNode;
using builder::Text;
using builder::View;
using kiv_core::element::style::AdaptiveColor;
using kiv_core::geometry::Length;
using kiv_core::geometry::Points;
using kiv_core::style::StyleKey;
using parts::EditorPart;

AdaptiveColor editor_sink_clear() { return AdaptiveColor::rgb(0, 0).opacity(0.0f); }

}  // namespace

std::pair<float, float> sink_point_in(float x, float y, float width, float height, float row_height) {
    return {std::max(std::min(x, width - 1), 0.0f), std::max(std::min(y, height - row_height), 0.0f)};
}

ElNode sink(const Ed& ed) {
    const reactive::Memo<std::pair<float, float>> point = reactive::computed([ed] {
        (void)ed.layout_rev.get();
        (void)ed.view_rev.get();
        (void)ed.scroll_top.get();
        (void)ed.scroll_left.get();
        (void)ed.placement_rev.get();
        const auto view = ed.viewport.get();
        const auto [x, y, h] = ed.with_state([](const State& s) {
            const uint64_t head = s.selections.main().head;
            const auto [row, at] = s.display.locate(s.buffer, head);
            return std::tuple(at, static_cast<float>(double(row) * double(s.font.line_height)), s.font.line_height);
        });
        const auto [rx, ry] = ed.in_editor(x, y);
        return sink_point_in(rx, ry, view.width.value, view.height.value, h);
    });
    const bool cell = kiv_core::element::ambient::idiom() == kiv_core::platform::Idiom::Terminal;
    kiv_core::element::host::Input input =
        kiv_core::element::host::Input()
            .test_id("editor-sink")
            .absolute()
            .left([point] { return Length(Points(point.get().first)); })
            .top([point] { return Length(Points(point.get().second)); })
            .w(Points(1))
            .h([ed] {
                (void)ed.layout_rev.get();
                return Length(Points(ed.with_state([](const State& s) { return s.font.line_height; })));
            })
            .pointer_events(kiv_core::props::PointerEvents::None)
            .opacity(cell ? 1.0f : 0.02f)
            .value([ed] { return SharedString(ed.input_text.get()); })
            .label([ed] { return ed.props.accessibility_label.get().value_or(SharedString()); })
            .on_change([ed](const std::string& text) { ed.sink_changed(text); })
            .listen(ops::EventKind::CompositionChange,
                    builder::Listener<kiv_core::element::events::Composition>::of_event(
                        [ed](const kiv_core::element::events::Composition& c) { ed.composition(c.composing, c.text); }))
            .on(ops::EventKind::KeyPress,
                [ed](const ops::EventPayload& payload) {
                    if (const std::string* key = kiv_core::element::events::key(payload)) ed.sink_key(*key);
                })
            .listen(ops::EventKind::Paste,
                    builder::Listener<ops::PasteEvent>::of_event([ed](const ops::PasteEvent& p) { ed.paste(p.text); }))
            // The desktop's edit actions (its Edit menu) act on the editor's text, not the input's.
            .on(ops::EventKind::EditAction,
                [ed](const ops::EventPayload& payload) {
                    const ops::PayloadValue* action = payload.field("action");
                    const std::string* name = action ? action->as_text() : nullptr;
                    if (!name) return;
                    if (*name == "selectAll")
                        ed.run_public(EditorCommand::SelectAll);
                    else if (*name == "copy")
                        ed.copy();
                    else if (*name == "cut")
                        ed.cut();
                })
            .on_focus([ed] { ed.focus_changed(true); })
            .on_blur([ed] { ed.focus_changed(false); });
    {
        auto& r = input.node().style;
        setters::length(r, StyleKey::Padding, reactive::Reactive<Length>(Length(Points(0))));
        setters::number(r, StyleKey::BorderWidth, 0.0f);
        setters::color(r, StyleKey::Color, editor_sink_clear());
        setters::color(r, StyleKey::BackgroundColor, editor_sink_clear());
    }
    ElNode el = std::move(input).into_element();
    kiv_core::element::host::set(el, ops::Prop(ops::prop::Caret{false}));
    kiv_core::element::host::set(el, ops::Prop(ops::prop::Multiline{true}));
    kiv_core::element::host::set(el, ops::Prop(ops::prop::AutoCorrect{false}));
    kiv_core::element::host::set(el, ops::Prop(ops::prop::AutoCapitalize{ops::AutoCapitalize::None}));
    kiv_core::element::host::set(el, ops::Prop(ops::prop::PasteBehavior{ops::PasteBehavior::Report}));
    kiv_base::bind_ref(el, ed.input);
    return el;
}

ElNode composition(const Ed& ed, OriginMemo origin) {
    return flow::dynamic(flow::render_fn([ed, origin]() -> std::vector<ElNode> {
        (void)ed.layout_rev.get();
        (void)ed.view_rev.get();
        const bool active = ed.props.active_line.get();
        struct Composed {
            std::string marked;
            std::string rest;
            uint64_t row = 0;
            double x = 0;
            double h = 20;
        };
        const std::optional<Composed> c = ed.with_state([](const State& s) -> std::optional<Composed> {
            if (!s.marked || s.marked->empty()) return std::nullopt;
            const uint64_t head = s.selections.main().head;
            const auto [row, x] = s.display.locate(s.buffer, head);
            return Composed{*s.marked, s.row_after(head), row, float(x), s.font.line_height};
        });
        if (!c) return {};
        Text marked = Text(SharedString(c->marked));
        setters::number(marked.node().style, StyleKey::NumberOfLines, 1.0f);
        setters::keyword(marked.node().style, StyleKey::TextDecorationLine, "underline");
        Text rest = Text(SharedString(c->rest));
        setters::number(rest.node().style, StyleKey::NumberOfLines, 1.0f);
        auto inner = View().flex_row().h(Length(kiv_core::geometry::DefiniteLength::fraction(1.0f)));
        if (active) inner = std::move(inner).bg([] { return theme::current()->muted.opacity(0.6f); });
        inner = std::move(inner)
                    .child(part(std::move(marked), ed.props.classes, ed.props.styles, EditorPart::Composition))
                    .child(std::move(rest));
        const Origin o = origin.get();
        return {View()
                    .absolute()
                    .left(Points(from_origin(c->x, o.x)))
                    .top(Points(from_origin(double(c->row) * c->h, origin_y(o, c->h))))
                    .h(Points(static_cast<float>(c->h)))
                    .pointer_events(kiv_core::props::PointerEvents::None)
                    .bg([] { return theme::current()->background; })
                    .child(std::move(inner))
                    .into_element()};
    }));
}

ElNode placeholder(const Ed& ed) {
    return flow::dynamic(flow::render_fn([ed]() -> std::vector<ElNode> {
        (void)ed.layout_rev.get();
        const auto text = ed.props.placeholder.get();
        const bool empty = ed.with_state([](const State& s) { return s.buffer.len() == 0; });
        if (!text || !empty) return {};
        return {part(Text(*text)
                         .absolute()
                         .top(Points(0))
                         .left(Points(0))
                         .pointer_events(kiv_core::props::PointerEvents::None)
                         .text_color([] { return theme::current()->muted_foreground; }),
                     ed.props.classes, ed.props.styles, EditorPart::Placeholder)
                    .into_element()};
    }));
}

}  // namespace kiv_base::editor::view
