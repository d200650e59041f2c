// Resize bands, grips and the controls layer of rendered tables.

#include "kiv-base/rich_editor/view/table_chrome.h"

#include "kiv-base/rich_editor/tables/table_map.h"
#include "kiv-base/rich_editor/view/render.h"
#include "kiv-base/theme/theme.h"

#include "kiv-core/classes/state.h"
#include "kiv-core/element/ambient.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/flow/region.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/element/style/styled.h"
#include "kiv-core/geometry/units.h"
#include "kiv-core/style/keys.h"

namespace kiv_base::rich_editor::view::table {

namespace {

namespace builder = kiv_core::element::builder;
namespace flow = kiv_core::element::flow;
namespace reactive = kiv_core::element::reactive;
namespace setters = kiv_core::element::style::setters;
using kiv_core::geometry::Points;
using kiv_core::style::StyleKey;

builder::View chrome_box(const geometry::Rect& r) {
    return builder::View().absolute().left(Points(r.x)).top(Points(r.y)).w(Points(r.width)).h(Points(r.height));
}

ElNode chrome_grip(const controller::Rv& rv, const geometry::Rect& hit, bool column) {
    const auto classes = rv.props().classes;
    const auto styles = rv.props().styles;
    auto bar = builder::View()
                   .w(Points(column ? 16 : 4))
                   .h(Points(column ? 4 : 16))
                   .rounded(Points(2))
                   .pointer_events(kiv_core::props::PointerEvents::None)
                   .bg([] { return theme::current()->muted_foreground.opacity(0.6f); })
                   .app_class([classes] { return render::part_class_of(classes, {parts::Part::TableGrip}); })
                   .inline_style([styles] { return render::part_style_of(styles, {parts::Part::TableGrip}); });
    auto outer = chrome_box(hit).items_center().justify_center().child(std::move(bar)).test_id("rich-table-grip");
    setters::keyword(outer.node().style, StyleKey::Cursor, "grab");
    return std::move(outer).into_element();
}

}  // namespace

ElNode band(const controller::Rv& rv, geometry::Rect outer, geometry::Rect inner, std::string_view cursor, bool active) {
    const auto classes = rv.props().classes;
    const auto styles = rv.props().styles;
    auto line = chrome_box(inner)
                    .pointer_events(kiv_core::props::PointerEvents::None)
                    .bg([] { return theme::current()->primary; })
                    .opacity(active ? 1.0f : 0.0f)
                    .app_class([classes] { return render::part_class_of(classes, {parts::Part::TableResizeHandle}); })
                    .inline_style([styles] { return render::part_style_of(styles, {parts::Part::TableResizeHandle}); });
    setters::in_group(line.node().style, "", kiv_core::classes::state::HOVERED,
                      [](kiv_core::element::style::StyleRefinement& r) { setters::opacity(r, 1.0f); });
    auto box = chrome_box(outer).group().child(std::move(line)).test_id("rich-table-band");
    setters::keyword(box.node().style, StyleKey::Cursor, cursor);
    return std::move(box).into_element();
}

std::vector<ElNode> resize_handles(const controller::Rv& rv, const TableLayout& layout, const std::optional<TablePreview>& preview) {
    std::vector<ElNode> out;
    const geometry::Rect& b = layout.bounds;
    const auto active = [&](TablePreview::Kind kind, size_t i) {
        return preview && preview->kind == kind && preview->table == layout.pos && preview->index == i;
    };
    for (size_t i = 0; i < layout.cols.size(); ++i) {
        if (i + 1 == layout.cols.size() && !layout.last_column_resizable) continue;
        const float e = layout.cols[i].second;
        out.push_back(band(rv, {e - 3, b.y, 6, b.height}, {2, 0, 2, b.height}, "col-resize", active(TablePreview::Kind::ResizeColumn, i)));
    }
    for (size_t i = 0; i < layout.rows.size(); ++i) {
        const float e = layout.rows[i].second;
        out.push_back(band(rv, {b.x, e - 3, b.width, 6}, {0, 2, b.width, 2}, "row-resize", active(TablePreview::Kind::ResizeRow, i)));
    }
    return out;
}

std::vector<ElNode> grips(const controller::Rv& rv, const TableLayout& layout) {
    std::vector<ElNode> out;
    const geometry::Rect& b = layout.bounds;
    for (const auto& [start, end] : layout.cols) {
        const float centre = (start + end) / 2;
        out.push_back(chrome_grip(rv, {centre - 12, b.y - 6, 24, 12}, true));
    }
    for (const auto& [start, end] : layout.rows) {
        const float centre = (start + end) / 2;
        out.push_back(chrome_grip(rv, {b.x - 6, centre - 12, 12, 24}, false));
    }
    return out;
}

namespace {

struct ChromeShown {
    std::vector<TableLayout> layouts;
    std::optional<size_t> active;
    std::optional<TablePreview> preview;
};

bool operator==(const ChromeShown& a, const ChromeShown& b) {
    if (a.active != b.active || a.preview != b.preview || a.layouts.size() != b.layouts.size()) return false;
    for (size_t i = 0; i < a.layouts.size(); ++i)
        if (!(a.layouts[i] == b.layouts[i])) return false;
    return true;
}

}  // namespace

ElNode controls(const controller::Rv& rv) {
    // Whether a table is rendered, once per document (the rows know it: a keystroke walks no
    // blocks here): without one the layer does not follow the layout reports of every block.
    const auto has_tables = reactive::computed([rv] {
        (void)rv.doc_version().get();
        return reactive::untracked([&] { return rv.has_tables(); });
    });
    // What the layer shows, worked out again when the layout, the document or the selection
    // moves; the layer is built again only when that changed.
    const auto shown = reactive::computed([rv, has_tables]() -> std::optional<ChromeShown> {
        if (!has_tables.get() || !rv.props().editable.get()) return std::nullopt;
        (void)rv.layout_version().get();
        (void)rv.doc_version().get();
        (void)rv.selection_version().get();
        ChromeShown out;
        out.preview = rv.table_preview().get();
        reactive::untracked([&] {
            out.active = rv.active_table();
            out.layouts = rv.table_layouts();
        });
        return out;
    });
    return flow::dynamic(flow::render_fn([rv, shown]() -> std::vector<ElNode> {
        std::vector<ElNode> out;
        const std::optional<ChromeShown> now = shown.get();
        if (!now) return out;
        const std::optional<TablePreview>& preview = now->preview;
        const bool desktop = kiv_core::element::ambient::is_desktop();
        reactive::untracked([&] {
            for (const TableLayout& layout : now->layouts) {
                if (layout.resizable && desktop)
                    for (ElNode& e : resize_handles(rv, layout, preview)) out.push_back(std::move(e));
                if (now->active && *now->active == layout.pos)
                    for (ElNode& e : grips(rv, layout)) out.push_back(std::move(e));
            }
        });
        if (preview && preview->kind == TablePreview::Kind::Drop) {
            const auto classes = rv.props().classes;
            const auto styles = rv.props().styles;
            out.push_back(chrome_box(preview->line)
                              .pointer_events(kiv_core::props::PointerEvents::None)
                              .bg([] { return theme::current()->primary; })
                              .app_class([classes] { return render::part_class_of(classes, {parts::Part::TableDropIndicator}); })
                              .inline_style([styles] { return render::part_style_of(styles, {parts::Part::TableDropIndicator}); })
                              .test_id("rich-table-drop-indicator")
                              .into_element());
        }
        return out;
    }));
}

}  // namespace kiv_base::rich_editor::view::table
