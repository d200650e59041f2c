#pragma once
// A small view over a rich-text controller's public surface, for stage tests until the editor's
// own rendering exists: the engine's input element as the controller's text-input sink (its value
// bound to `sink_text`; its text, composition, key, focus and blur listeners calling the
// controller's sink methods), a text element with the document's text blocks joined by "|"
// (following `doc_version`), one with the caret's state ("focused" or "blurred", then "on" or
// "off"), and one with the selection (`selection_form`). The controller made while building is
// handed out through `RichViewStagePage::rv`; setting `shown` to false on the engine thread takes
// the view and its controller's owner away.

#include "kiv-base/rich_editor/tables/table_map.h"
#include "kiv-base/rich_editor/view/controller.h"
#include "kiv-base/testing/widget_stage.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/events/events.h"
#include "kiv-core/ops/payload.h"
#include "kiv-core/ops/prop.h"
#include "kiv-core/text/unicode.h"
#include "kiv-core/element/flow/region.h"
#include "kiv-core/element/reactive/signal.h"
#include "kiv-core/element/responder/responder.h"
#include "kiv-core/element/style/styled.h"
#include "kiv-core/style/keys.h"
#include "kiv-core/element/host/elements.h"
#include "kiv-core/element/shared_string.h"

#include <memory>
#include <optional>
#include <string>

namespace rich_view_stage {

namespace rvc = kiv_base::rich_editor::view::controller;
namespace builder = kiv_core::element::builder;
using kiv_core::element::SharedString;

// A selection as "T3" (a caret), "T1-4" (anchor and head), "N5" (a node), "A" (all) or "G1" (a gap).
inline std::string selection_form(const kiv_base::rich_editor::state::Selection& s) {
    using Kind = kiv_base::rich_editor::state::Selection::Kind;
    switch (s.kind()) {
        case Kind::Text:
            return "T" + std::to_string(s.anchor()) + (s.anchor() == s.head() ? "" : "-" + std::to_string(s.head()));
        case Kind::Node: return "N" + std::to_string(s.from());
        case Kind::All: return "A";
        case Kind::Custom: break;
    }
    return (s.is_gap_cursor() ? "G" : "C") + std::to_string(s.head());
}

// One element per block row, nested as the rows are, re-made when the document changes: a text
// element `width` points wide per text row showing its plain text (a zero-width space when empty),
// reporting its frame, its bounds and its laid-out lines, with the row's plain runs; a column per
// container row (padded 20 points left and 10 on top) reporting its frame, a table's cells placed on a grid of 40-point rows; a 20-point
// box per atom row. The outer column's own size is the viewport.
namespace rich_view_rows_detail {

namespace ops = kiv_core::ops;
namespace geo = kiv_base::rich_editor::view::geometry;

inline geo::Rect rect_of(const kiv_core::element::events::Rect& b) {
    return geo::Rect{b.origin.x.value, b.origin.y.value, b.size.width.value, b.size.height.value};
}

inline std::string utf8_of(const std::u16string& units) {
    std::string text;
    for (size_t i = 0; i < units.size(); ++i) {
        uint32_t c = units[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < units.size()) c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
        kiv_core::text::append_utf8(text, char32_t(c));
    }
    return text;
}

inline builder::ElNode text_row(const rvc::Rv& rv, uint64_t parent, const kiv_base::rich_editor::view::tree::BlockItem& row,
                                float width) {
    const uint64_t key = row.key;
    auto [runs, len] = geo::plain_runs(row.node);
    rv.set_runs(key, runs, row.node.content_size(), len);
    std::u16string units = rvc::inline_text(row.node);
    if (units.empty()) units = u"\u200b";
    return builder::Text(SharedString(utf8_of(units)))
        .w(kiv_core::geometry::Points(width))
        .on_layout([rv, key, parent](const kiv_core::element::events::Rect& b) {
            rv.set_frame(key, parent, rect_of(b));
            rv.set_text_bounds(key, key, geo::Rect{0, 0, b.size.width.value, b.size.height.value});
        })
        .on(ops::EventKind::TextLayout,
            [rv, key](const ops::EventPayload& payload) {
                const auto* layout = payload.get_if<ops::payload::TextLayout>();
                if (!layout) return;
                std::vector<geo::Line> lines;
                for (const auto& l : layout->lines) {
                    geo::Line line;
                    line.text = l.text;
                    line.x = l.bounds.origin.x.value;
                    line.y = l.bounds.origin.y.value;
                    line.width = l.bounds.size.width.value;
                    line.height = l.bounds.size.height.value;
                    line.ascent = l.ascender;
                    line.descent = l.descender;
                    lines.push_back(std::move(line));
                }
                rv.set_lines(key, geo::lines_from_texts(std::move(lines)));
            })
        .test_id("rich-row-" + std::to_string(key))
        .into_element();
}

inline std::vector<builder::ElNode> rows_under(const rvc::Rv& rv, uint64_t parent, float width) {
    namespace tables = kiv_base::rich_editor::tables;
    std::vector<builder::ElNode> out;
    for (const auto& row : rv.tree().children(parent)) {
        const uint64_t key = row.key;
        auto frame = [rv, key, parent](const kiv_core::element::events::Rect& b) { rv.set_frame(key, parent, rect_of(b)); };
        if (row.node.is_textblock()) {
            out.push_back(text_row(rv, parent, row, width));
        } else if (rv.tree().rows.count(key) && tables::table_role(row.node.type()) == tables::TableRole::Table) {
            auto map = tables::TableMap::get(row.node);
            const float cw = width / float(std::max<size_t>(map->width, 1));
            builder::View grid = builder::View().w(kiv_core::geometry::Points(width)).h(kiv_core::geometry::Points(40.0f * float(map->height)));
            for (const auto& cell : rv.tree().children(key)) {
                const size_t rel = cell.pos - (row.pos + 1);
                size_t slot = 0;
                while (slot < map->map.size() && map->map[slot] != rel) ++slot;
                const uint64_t ck = cell.key;
                builder::View box = builder::View()
                                        .absolute()
                                        .left(kiv_core::geometry::Points(cw * float(slot % map->width)))
                                        .top(kiv_core::geometry::Points(40.0f * float(slot / map->width)))
                                        .w(kiv_core::geometry::Points(cw))
                                        .h(kiv_core::geometry::Points(40))
                                        .on_layout([rv, ck, key](const kiv_core::element::events::Rect& b) { rv.set_frame(ck, key, rect_of(b)); })
                                        .test_id("rich-row-" + std::to_string(ck));
                for (auto& child : rows_under(rv, ck, cw)) box = std::move(box).child(std::move(child));
                grid = std::move(grid).child(std::move(box).into_element());
            }
            out.push_back(std::move(grid).on_layout(frame).test_id("rich-row-" + std::to_string(key)).into_element());
        } else if (rv.tree().rows.count(key)) {
            builder::View column = builder::View().w(kiv_core::geometry::Points(width)).pl(kiv_core::geometry::Points(20));
            kiv_core::element::style::setters::length(
                column.node().style, kiv_core::style::StyleKey::PaddingTop,
                kiv_core::element::reactive::Reactive<kiv_core::geometry::Length>(kiv_core::geometry::Length(kiv_core::geometry::Points(10))));
            for (auto& child : rows_under(rv, key, width - 20)) column = std::move(column).child(std::move(child));
            out.push_back(std::move(column).on_layout(frame).test_id("rich-row-" + std::to_string(key)).into_element());
        } else {
            out.push_back(builder::View()
                              .w(kiv_core::geometry::Points(width))
                              .h(kiv_core::geometry::Points(20))
                              .on_layout(frame)
                              .test_id("rich-row-" + std::to_string(key))
                              .into_element());
        }
    }
    return out;
}

}  // namespace rich_view_rows_detail

// The rows in a scroll container `height` points high (the viewport), the content element and
// the scroll container bound to the controller's references, the scroll offset reported; pointer
// presses, moves and releases on the content go to the controller's pointer methods.
inline builder::ElNode rich_view_rows(const rvc::Rv& rv, float width, float height) {
    namespace flow = kiv_core::element::flow;
    namespace geo = kiv_base::rich_editor::view::geometry;
    auto rows = flow::dynamic(flow::render_fn([rv, width]() -> std::vector<builder::ElNode> {
        (void)rv.doc_version().get();
        std::vector<builder::ElNode> out;
        kiv_core::element::reactive::untracked([&] { out = rich_view_rows_detail::rows_under(rv, 0, width); });
        return out;
    }));
    namespace responder = kiv_core::element::responder;
    builder::View column =
        builder::View()
            .child(std::move(rows))
            .on_layout([rv](const kiv_core::element::events::Rect& b) {
                rv.set_content_height(b.size.height.value);
                rv.place();
            })
            .on_press_down([rv](const kiv_core::ops::PressEvent& e) {
                rv.press(rvc::PressModifiers{e.modifiers.control, e.modifiers.alt, e.modifiers.shift, e.modifiers.platform},
                         std::max<uint32_t>(e.click_count, 1), e.position.x.value, e.position.y.value,
                         e.page_position.x.value, e.page_position.y.value);
            })
            .on_responder_move([rv](const responder::ResponderEvent& e) { rv.drag_to(e.page.x.value, e.page.y.value); })
            .on_responder_release([rv](const responder::ResponderEvent&) { rv.release(); })
            .on_responder_terminate([rv](const responder::ResponderEvent&) { rv.release(); })
            .test_id("rich-rows");
    responder::of(column.node()).keeps_touch = true;
    column = std::move(column).claim_touches(
        responder::TouchClaim::deciding([](const responder::ClaimRequest& request) { request.claim = true; }));
    builder::ElNode content = std::move(column).into_element();
    if (auto target = rv.content_ref().target()) content.attrs.mut().target = *target;
    builder::ElNode scroll =
        kiv_core::element::host::Scroll()
            .w(kiv_core::geometry::Points(width))
            .h(kiv_core::geometry::Points(height))
            .listen_scroll(kiv_core::ops::EventKind::Scroll,
                           builder::Listener<kiv_core::element::events::ScrollEvent>::of_event(
                               [rv](const kiv_core::element::events::ScrollEvent& e) {
                                   rv.set_scroll(e.offset.y.value, rv.viewport().get_untracked());
                               }))
            .on_layout([rv](const kiv_core::element::events::Rect& b) {
                rv.set_scroll(rv.scroll_y().get_untracked(), geo::Point{b.size.width.value, b.size.height.value});
            })
            .child(std::move(content))
            .test_id("rich-scroll")
            .into_element();
    if (auto target = rv.scroller_ref().target()) scroll.attrs.mut().target = *target;
    return scroll;
}

struct RichViewStagePage {
    // Also shows the rows (`rich_view_rows`) this wide when set, in a viewport this high.
    std::optional<float> rows_width;
    float rows_height = 300;
    // Filled on the engine thread while the page is built; read there only.
    std::shared_ptr<std::optional<rvc::Rv>> rv = std::make_shared<std::optional<rvc::Rv>>();
    std::shared_ptr<std::optional<kiv_core::element::reactive::Signal<bool>>> shown =
        std::make_shared<std::optional<kiv_core::element::reactive::Signal<bool>>>();

    // The page of a controller made from the props `make_props` gives (called on the engine thread).
    kiv_base::testing::WidgetStage::Build build(std::function<rvc::RichEditorProps()> make_props) const {
        auto slot = rv;
        auto switch_slot = shown;
        auto rows = rows_width;
        auto rows_h = rows_height;
        return [slot, switch_slot, make_props, rows, rows_h](const kiv_base::testing::Notes&) -> builder::ElNode {
            const auto on = kiv_core::element::reactive::Signal<bool>::new_(true);
            *switch_slot = on;
            return builder::View()
                .child(kiv_core::element::flow::when([on] { return on.get(); },
                                                     [slot, make_props, rows, rows_h] { return editor(slot, make_props, rows, rows_h); }))
                .into_element();
        };
    }

private:
    static builder::ElNode editor(const std::shared_ptr<std::optional<rvc::Rv>>& slot,
                                  const std::function<rvc::RichEditorProps()>& make_props, std::optional<float> rows,
                                  float rows_height) {
        const rvc::Rv made = rvc::Rv::make(make_props(), 0);
        *slot = made;
        namespace ops = kiv_core::ops;
        kiv_core::element::host::Input sink =
            kiv_core::element::host::Input()
                .value([made] { return SharedString(made.sink_text().get()); })
                .on_change([made](const std::string& text) { made.sink_changed(text); })
                .listen(ops::EventKind::CompositionChange,
                        builder::Listener<kiv_core::element::events::Composition>::of_event(
                            [made](const kiv_core::element::events::Composition& c) {
                                made.composition_changed(c.text, c.composing);
                            }))
                .on(ops::EventKind::KeyPress,
                    [made](const ops::EventPayload& payload) {
                        if (const std::string* key = kiv_core::element::events::key(payload)) made.sink_key(*key);
                    })
                .on_focus([made] { made.focus_changed(true); })
                .on_blur([made] { made.focus_changed(false); });
        builder::ElNode field = std::move(sink).test_id("rich-sink").into_element();
        kiv_core::element::host::set(field, ops::Prop(ops::prop::Caret{false}));
        kiv_core::element::host::set(field, ops::Prop(ops::prop::Multiline{true}));
        kiv_core::element::host::set(field, ops::Prop(ops::prop::AutoCorrect{false}));
        kiv_core::element::host::set(field, ops::Prop(ops::prop::PasteBehavior{ops::PasteBehavior::Report}));
        if (auto target = made.sink_ref().target()) field.attrs.mut().target = *target;
        auto doc_text = [made] {
            (void)made.doc_version().get();
            const auto& doc = made.state().doc();
            return SharedString(doc.text_between(0, doc.content_size(), std::string("|")));
        };
        auto caret = [made] {
            return SharedString(std::string(made.focused().get() ? "focused " : "blurred ") +
                                (made.caret_on().get() ? "on" : "off"));
        };
        auto selection = [made] {
            (void)made.selection_version().get();
            return SharedString(selection_form(made.state().selection()));
        };
        builder::View page = builder::View()
                                 .child(std::move(field))
                                 .child(builder::Text(doc_text).test_id("rich-doc"))
                                 .child(builder::Text(caret).test_id("rich-caret"))
                                 .child(builder::Text(selection).test_id("rich-sel"));
        if (rows) page = std::move(page).child(rich_view_rows(made, *rows, rows_height));
        return std::move(page).into_element();
    }
};

}  // namespace rich_view_stage
