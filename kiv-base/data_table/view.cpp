// The data table's element tree: root, frame, body regions with slot-bound rows and cells, the hit
// layer, the header and the overlays.

#include "kiv-base/data_table/view.h"

#include "kiv-base/data_table/api.h"
#include "kiv-base/data_table/axis.h"
#include "kiv-base/data_table/columns.h"
#include "kiv-base/data_table/geometry.h"
#include "kiv-base/data_table/gestures.h"
#include "kiv-base/data_table/groups.h"
#include "kiv-base/data_table/selection.h"
#include "kiv-base/kit/keys/keys.h"
#include "kiv-base/lib/bind_ref.h"
#include "kiv-base/resizable/resize_handle.h"

#include "kiv-core/canvas/drawing.h"
#include "kiv-core/element/ambient.h"
#include "kiv-core/element/ambient_requests.h"
#include "kiv-core/element/ambient_tasks.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/flow/region.h"
#include "kiv-core/element/flow/rows.h"
#include "kiv-core/element/host/elements.h"
#include "kiv-core/element/host/painter.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/element/responder/responder.h"
#include "kiv-core/ops/payload.h"
#include "kiv-core/ops/prop.h"
#include "kiv-core/time/time.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace kiv_base::data_table::view {

namespace {

namespace reactive = kiv_core::element::reactive;
namespace ambient = kiv_core::element::ambient;
namespace builder = kiv_core::element::builder;
namespace flow = kiv_core::element::flow;
namespace ops = kiv_core::ops;
using builder::ElNode;
using builder::Text;
using builder::View;
using controller::Dt;
using controller::StateCell;
using geometry::Region;
using kiv_core::element::SharedString;
using kiv_core::geometry::Length;
using kiv_core::geometry::Points;
using parts::DataTablePart;
using reactive::Memo;

Length dt_points(double v) { return Length(Points(static_cast<float>(v))); }

// A value snapped to the device pixel grid.
float dt_snap(double v) {
    const double r = std::max<double>(ambient::pixel_ratio(), std::numeric_limits<float>::min());
    return static_cast<float>(std::round(v * r) / r);
}

// The built-in look of a part followed by the host's class for it.
SharedString dt_class(const Dt& dt, DataTablePart part, std::string_view built_in) {
    const parts::DataTableClasses classes = dt.props().classes.get();
    const auto& own = classes.get(part);
    if (!own) return SharedString(std::string(built_in));
    return SharedString(fmt::format("{} {}", built_in, own->view()));
}

// The mounted windows of the body, shared by every region.
struct DtWindows {
    // The row height alone: rows are placed by it and need not follow every scroll step.
    Memo<float> row_height;
    Memo<axis::Range> rows;
    Memo<uint64_t> base;
    Memo<size_t> slot_count;
    Memo<std::vector<size_t>> slots;
    // The scrolling columns mounted, as display positions, and their slots.
    Memo<axis::Range> cols;
    Memo<size_t> col_slot_count;
    Memo<std::vector<size_t>> col_slots;
};

// The row a slot shows, none while it shows nothing.
using DtRow = Memo<std::optional<uint64_t>>;
// The column a cell shows, none while its slot shows nothing.
using DtCol = Memo<std::optional<size_t>>;

// The cells whose content the host renders, each with the reference of its content, so a press
// over one can be handed to what it shows first. An entry lives as long as its cell's content.
struct DtCustomCell {
    uint64_t id = 0;
    kiv_core::element::element_ref::ElementRef ref;
    Memo<std::optional<uint64_t>> row;
    DtCol column;
};
struct DtCustomCellList {
    std::vector<DtCustomCell> entries;
    uint64_t last = 0;
    // Whether the body being built shows the host's content (`renderCell` is given); the body is
    // built again when that changes.
    bool rendered = false;
};
using DtCustomCells = std::shared_ptr<DtCustomCellList>;

// Which of the two horizontal scrollers moved the other last, and when: the grid's (the hit
// layer's) or the strip's. Each ignores its own echo of the other's move for 250 ms.
enum class DtSide : uint8_t { Grid, Strip };
struct DtMirror {
    std::optional<std::pair<DtSide, kiv_core::time::Instant>> last;
    kiv_core::element::element_ref::ElementRef strip;
};
using DtMirrorRecord = std::shared_ptr<DtMirror>;
constexpr uint64_t DT_ECHO_NS = 250'000'000;

// Whether the record holds `side` younger than the echo window.
bool dt_echo_of(const DtMirror& mirror, DtSide side) {
    if (!mirror.last || mirror.last->first != side) return false;
    const kiv_core::time::Duration since = kiv_core::time::now().saturating_since(mirror.last->second);
    return since.secs == 0 && since.nanos < DT_ECHO_NS;
}

std::vector<size_t> dt_region_columns(const Dt& dt, Region region);

DtWindows dt_windows(const Dt& dt) {
    DtWindows w;
    w.row_height = reactive::computed([dt] { return dt.geo().row_height; });
    w.rows = reactive::computed([dt] { return axis::row_window(dt.visible_rows(), dt.row_count()); });
    w.base = reactive::computed([dt] { return axis::row_base(dt.visible_rows()); });
    const auto pool = std::make_shared<axis::Slots>();
    const Memo<axis::Range> rows = w.rows;
    w.slot_count = reactive::computed([pool, rows] { return pool->count(rows.get()); });
    const Memo<size_t> count = w.slot_count;
    w.slots = reactive::computed([count] {
        std::vector<size_t> list(count.get());
        for (size_t i = 0; i < list.size(); ++i) list[i] = i;
        return list;
    });
    w.cols = reactive::computed([dt] {
        const std::vector<size_t> list = dt_region_columns(dt, Region::Middle);
        if (list.empty()) return axis::Range{};
        StateCell::Read state(dt.state());
        const columns::Columns& set = state->set;
        if (list.front() >= set.position().size()) return axis::Range{};
        const uint64_t first = set.position()[list.front()];
        return axis::Range{first, first + list.size()};
    });
    const auto col_pool = std::make_shared<axis::Slots>();
    const Memo<axis::Range> cols = w.cols;
    w.col_slot_count = reactive::computed([col_pool, cols] { return col_pool->count(cols.get()); });
    const Memo<size_t> col_count = w.col_slot_count;
    w.col_slots = reactive::computed([col_count] {
        std::vector<size_t> list(col_count.get());
        for (size_t i = 0; i < list.size(); ++i) list[i] = i;
        return list;
    });
    return w;
}

// The display positions a region shows: the row-number column shows none; the scrolling region
// its mounted window.
std::vector<size_t> dt_region_columns(const Dt& dt, Region region) {
    (void)dt.layout_rev().get();
    const axis::Range visible = region == Region::Middle ? dt.visible_cols() : axis::Range{};
    StateCell::Read state(dt.state());
    const columns::Columns& set = state->set;
    std::vector<size_t> out;
    switch (region) {
    case Region::RowHeader: break;
    // A fixed region mounts its first columns only (thousands of fixed columns overflow any view).
    case Region::Left:
        for (size_t p = 0; p < std::min(set.left(), axis::MAX_MOUNTED_COLUMNS); ++p) out.push_back(set.order()[p]);
        break;
    case Region::Right: {
        const size_t first = set.count() - set.right();
        for (size_t p = first; p < first + std::min(set.right(), axis::MAX_MOUNTED_COLUMNS); ++p)
            out.push_back(set.order()[p]);
        break;
    }
    case Region::Middle: out = axis::col_window(set, visible); break;
    }
    return out;
}

// The first display position of a region's columns.
size_t dt_region_first(const columns::Columns& set, Region region) {
    switch (region) {
    case Region::Left: return 0;
    case Region::Middle: return set.left();
    case Region::Right: return set.count() - set.right();
    default: return 0;
    }
}

bool dt_region_present(const Dt& dt, Region region) {
    switch (region) {
    case Region::RowHeader: return dt.row_header_shown();
    case Region::Middle: return true;
    case Region::Left:
    case Region::Right: {
        if (dt.layout_rev().get() == 0) return false;
        StateCell::Read state(dt.state());
        return (region == Region::Left ? state->set.left() : state->set.right()) > 0;
    }
    }
    return false;
}

// The width binding of a region: a width for the fixed ones, the right inset for the middle.
template <typename B>
B dt_region_width(B element, const Dt& dt, Region region) {
    if (region == Region::Middle)
        return std::move(element).right([dt] {
            const geometry::Geo g = dt.geo();
            if (g.right_width <= 0) return dt_points(0);
            const double inset =
                (g.middle_view + g.left_width + g.right_width) - (g.region_left(Region::Right) - g.row_header_width);
            return dt_points(std::max(0.0, inset));
        });
    return std::move(element).w([dt, region] {
        const geometry::Geo g = dt.geo();
        const float w = region == Region::RowHeader ? g.row_header_width
                        : region == Region::Left    ? g.left_width
                                                    : g.right_width;
        return dt_points(w);
    });
}

// An accessibility state that tells only whether the element is selected.
ops::AccessibilityState dt_selected_state(bool selected) {
    ops::AccessibilityState state;
    state.selected = selected;
    return state;
}

// A column's alignment as the header cell's justification and as its title's text alignment
// (start sets neither).
DataTableAlign dt_align_of(const Dt& dt, size_t column) {
    (void)dt.layout_rev().get();
    StateCell::Read state(dt.state());
    return column < state->list.size() ? state->list[column].align : DataTableAlign::Start;
}
const char* dt_justify_of(const Dt& dt, size_t column) {
    const DataTableAlign a = dt_align_of(dt, column);
    return a == DataTableAlign::End ? " justify-end" : a == DataTableAlign::Center ? " justify-center" : "";
}
const char* dt_text_align_of(const Dt& dt, size_t column) {
    const DataTableAlign a = dt_align_of(dt, column);
    return a == DataTableAlign::End ? " text-right" : a == DataTableAlign::Center ? " text-center" : "";
}

// The loaded cell of (row, column), or none for a row that is not loaded; with the column's
// definition.
template <class F>
auto dt_with_cell(const Dt& dt, uint64_t row, size_t column, F f) {
    const uint32_t start = dt.props().data_start.get();
    DataTableColumn definition;
    {
        (void)dt.layout_rev().get();
        StateCell::Read state(dt.state());
        if (column >= state->list.size()) return f(static_cast<const data::Cell*>(nullptr), definition);
        definition = state->list[column];
    }
    return reactive::Node(dt.props().data.handle()).with<data::DataTableRows>("a prop", [&](const data::DataTableRows& rows) {
        if (row < start || row - start >= rows.loaded_rows()) return f(static_cast<const data::Cell*>(nullptr), definition);
        return f(&rows.cell(static_cast<size_t>(row - start), definition.key.view(), column), definition);
    });
}

// The text of a loaded cell; empty for a row that is not loaded.
SharedString dt_cell_text(const Dt& dt, uint64_t row, size_t column) {
    return dt_with_cell(dt, row, column, [](const data::Cell* cell, const DataTableColumn&) {
        return cell ? cell->text() : SharedString();
    });
}

// The column class of a body cell: the column's `cellClass`, then its class for the cell's sign.
std::optional<std::string> dt_column_class(const Dt& dt, uint64_t row, size_t column) {
    return dt_with_cell(dt, row, column, [](const data::Cell* cell, const DataTableColumn& c) -> std::optional<std::string> {
        std::optional<std::string> out;
        if (c.cell_class) out = c.cell_class->str();
        if (!cell || (!c.positive_class && !c.negative_class)) return out;
        const auto sign = cell_sign(*cell);
        const auto& picked = !sign ? std::optional<SharedString>() : *sign ? c.positive_class : c.negative_class;
        if (!picked) return out;
        return out ? *out + " " + picked->str() : picked->str();
    });
}

// The host's look of a part list: the class of each part that has one, then the extra class, after
// the built-in look.
SharedString dt_parts_class(const Dt& dt, std::string built_in, const std::vector<DataTablePart>& list,
                            const std::optional<std::string>& extra = std::nullopt) {
    const parts::DataTableClasses classes = dt.props().classes.get();
    for (const DataTablePart part : list)
        if (const auto& own = classes.get(part)) {
            if (!built_in.empty()) built_in += ' ';
            built_in += own->view();
        }
    if (extra) {
        if (!built_in.empty()) built_in += ' ';
        built_in += *extra;
    }
    return SharedString(std::move(built_in));
}

// The inline style of a part list: each part's declarations in order, a later one winning.
builder::Style dt_parts_style(const Dt& dt, const std::vector<DataTablePart>& list) {
    const parts::DataTableStyles styles = dt.props().styles.get();
    builder::Style out;
    for (const DataTablePart part : list)
        if (const auto& own = styles.get(part)) out = builder::Style::then(out, *own);
    return out;
}

// One fixed part's inline style on an element.
template <class B>
B dt_part_style(B el, const Dt& dt, DataTablePart part) {
    return std::move(el).inline_style([dt, part] { return dt_parts_style(dt, {part}); });
}

// The group rows the header shows.
size_t dt_group_rows(const Dt& dt) { return groups::shown_group_rows(dt.props().groups.get().size()); }

bool dt_row_selected(const Dt& dt, uint64_t row) {
    (void)dt.selection_rev().get();
    const Selected s = dt.selected();
    return (s.kind == Selected::Kind::Row && s.row == row);
}

// The state of one body cell: selected as a cell, in the selected column, the menu's target.
struct DtCellFlags {
    bool selected = false;
    bool column_selected = false;
    bool active = false;
    bool operator==(const DtCellFlags&) const = default;
};

DtCellFlags dt_cell_flags(const Dt& dt, uint64_t row, size_t column) {
    (void)dt.selection_rev().get();
    const Selected s = dt.selected();
    DtCellFlags f;
    f.selected = s.kind == Selected::Kind::Cell && s.row == row && s.column == column;
    f.column_selected = s.kind == Selected::Kind::Column && s.column == column;
    const auto target = dt.menu_target();
    f.active = target && target->row == std::optional<uint32_t>(uint32_t(std::min<uint64_t>(row, UINT32_MAX))) &&
               target->column == std::optional<uint32_t>(uint32_t(std::min<size_t>(column, UINT32_MAX)));
    return f;
}

// In character-cell hosts a row is one line of text tall: a text of a row takes that line's height,
// so its glyphs fill the row instead of sitting in a taller line box centred over it, cut off.
Text dt_one_line(const Dt& dt, Text text) {
    if (const auto line = dt.cell_line())
        return std::move(text).line_height([line = *line] {
            return kiv_core::style::LineHeight{kiv_core::style::LineHeight::Points, line.get()};
        });
    return text;
}

// What a cell shows: its text, or, in a body built for `renderCell`, the host's content in a
// filling wrapper, registered so a press over the cell reaches the content first.
ElNode dt_cell_content(const Dt& dt, const DtRow& slot, const DtCol& col, Memo<SharedString> text,
                       const DtCustomCells& cells) {
    if (!cells->rendered)
        return dt_one_line(dt, Text([text] { return text.get(); }).app_class(SharedString("text-foreground")))
            .into_element();
    return flow::dynamic(flow::render_of([dt, slot, col, text, cells]() -> flow::Elements {
        const auto ref = ambient::element_ref();
        const uint64_t id = ++cells->last;
        cells->entries.push_back(DtCustomCell{id, ref, slot, col});
        reactive::cleanup_boxed([cells, id] {
            std::erase_if(cells->entries, [id](const DtCustomCell& c) { return c.id == id; });
        });
        ElNode wrapper = flow::dynamic(flow::render_of([dt, slot, col, text]() -> flow::Elements {
                             const auto render = dt.props().render_cell.get();
                             if (!render) return {};
                             const auto shown = slot.get();
                             const auto shown_column = col.get();
                             if (!shown || !shown_column) return {};
                             const uint64_t row = *shown;
                             const size_t column = *shown_column;
                             DataTableCell value;
                             value.row = static_cast<uint32_t>(std::min<uint64_t>(row, UINT32_MAX));
                             value.column = static_cast<uint32_t>(std::min<size_t>(column, UINT32_MAX));
                             {
                                 (void)dt.selection_rev().get();
                                 StateCell::Read state(dt.state());
                                 if (column >= state->list.size()) return {};
                                 value.key = state->list[column].key;
                                 const Selected& s = state->selected;
                                 value.selected = (s.kind == Selected::Kind::Row && s.row == row) ||
                                                  (s.kind == Selected::Kind::Cell && s.row == row && s.column == column);
                             }
                             value.text = text.get();
                             return flow::into_elements(
                                 render->render(value, SharedString(fmt::format("cell:{}:{}", row, column))));
                         }));
        ElNode box = View()
                         .app_class(SharedString("flex-1 min-w-0 flex-row items-center"))
                         .child(std::move(wrapper))
                         .into_element();
        bind_ref(box, ref);
        return flow::into_elements(std::move(box));
    }));
}

// One body cell of a row: placed at its column's offset within the region. It shows the column
// its memo holds, so a cell of the scrolling region follows its column slot.
ElNode dt_cell(const Dt& dt, const DtRow& slot, const DtCol& col, Region region, const DtCustomCells& cells) {
    const auto text = reactive::computed([dt, slot, col] {
        const auto row = slot.get();
        const auto column = col.get();
        return row && column ? dt_cell_text(dt, *row, *column) : SharedString();
    });
    const auto flags = reactive::computed([dt, slot, col] {
        const auto row = slot.get();
        const auto column = col.get();
        return row && column ? dt_cell_flags(dt, *row, *column) : DtCellFlags{};
    });
    const auto left = [dt, col, region] {
        (void)dt.layout_rev().get();
        const auto column = col.get();
        StateCell::Read state(dt.state());
        const columns::Columns& set = state->set;
        if (!column || *column >= set.count()) return dt_points(0);
        const size_t first = dt_region_first(set, region);
        return dt_points(set.offsets()[set.position()[*column]] - set.offsets()[first]);
    };
    const auto width = [dt, col] {
        (void)dt.layout_rev().get();
        const auto column = col.get();
        StateCell::Read state(dt.state());
        if (!column || *column >= state->set.count()) return dt_points(0);
        return dt_points(state->set.widths()[*column]);
    };
    const auto justify = [dt, col] {
        (void)dt.layout_rev().get();
        const auto column = col.get();
        StateCell::Read state(dt.state());
        const auto align =
            column && *column < state->list.size() ? state->list[*column].align : DataTableAlign::Start;
        return align == DataTableAlign::End ? "justify-end" : align == DataTableAlign::Center ? "justify-center" : "";
    };
    const auto list = [flags] {
        const DtCellFlags f = flags.get();
        std::vector<DataTablePart> out{DataTablePart::Cell};
        if (f.column_selected) out.push_back(DataTablePart::CellColumnSelected);
        if (f.selected) out.push_back(DataTablePart::CellSelected);
        if (f.active) out.push_back(DataTablePart::CellActive);
        return out;
    };
    // The column's class for the row shown (its sign class among it): kept apart, so a new row with
    // the same class leaves the cell's look alone.
    const auto own = reactive::computed([dt, slot, col]() -> std::optional<std::string> {
        const auto row = slot.get();
        const auto column = col.get();
        return row && column ? dt_column_class(dt, *row, *column) : std::nullopt;
    });
    const auto shown = reactive::computed([col] { return col.get().has_value(); });
    const auto klass = [dt, own, shown, justify, flags, list] {
        std::string c = fmt::format("{}absolute top-0 bottom-0 flex-row items-center px-2 overflow-hidden {}",
                                    shown.get() ? "" : "hidden ", justify());
        const DtCellFlags f = flags.get();
        if (f.selected || f.column_selected) c += " bg-primary/25";
        else if (f.active) c += " bg-primary/10";
        return dt_parts_class(dt, std::move(c), list(), own.get());
    };
    return View()
        .test_id(SharedString("cell"))
        .role(ops::AccessibilityRole::Cell)
        .accessibility_state([flags] {
            const DtCellFlags f = flags.get();
            return dt_selected_state(f.selected || f.column_selected);
        })
        .app_class(klass)
        .inline_style([dt, list] { return dt_parts_style(dt, list()); })
        .left(left)
        .w(width)
        .child(dt_cell_content(dt, slot, col, text, cells))
        .into_element();
}

// One row of a region while its slot shows a row. The row-number column's rows shade with the
// rest of the row under the pointer.
ElNode dt_body_row(const Dt& dt, const DtRow& slot, Region region, const DtWindows& windows, const DtCustomCells& cells) {
    const Memo<uint64_t> base = windows.base;
    const Memo<float> row_height = windows.row_height;
    const auto top = [slot, base, row_height] {
        const float h = row_height.get();
        const uint64_t row = slot.get().value_or(0);
        const uint64_t b = base.get();
        return dt_points(row >= b ? double(row - b) * h : -double(b - row) * h);
    };
    const auto height = [row_height] { return dt_points(row_height.get()); };
    const auto hovered = reactive::computed([dt, slot] {
        const auto row = slot.get();
        return row && dt.hovered_row().get() == *row;
    });
    const auto selected = reactive::computed([dt, slot] {
        const auto row = slot.get();
        return row && dt_row_selected(dt, *row);
    });
    const auto active = reactive::computed([dt, slot] {
        (void)dt.selection_rev().get();
        const auto row = slot.get();
        if (!row) return false;
        const auto target = dt.menu_target();
        return target && !target->column &&
               target->row == std::optional<uint32_t>(uint32_t(std::min<uint64_t>(*row, UINT32_MAX)));
    });
    const auto odd = reactive::computed([slot] {
        const auto row = slot.get();
        return row && *row % 2 == 1;
    });
    const auto list = [dt, odd, hovered, selected, active] {
        std::vector<DataTablePart> out{DataTablePart::Row};
        if (dt.props().stripe.get() && odd.get()) out.push_back(DataTablePart::RowOdd);
        if (hovered.get()) out.push_back(DataTablePart::RowHover);
        if (selected.get()) out.push_back(DataTablePart::RowSelected);
        if (active.get()) out.push_back(DataTablePart::RowActive);
        return out;
    };
    // Whether the slot shows a row, and the host's class for that row: a new row that keeps both
    // leaves the row's look alone.
    const auto shown = reactive::computed([slot] { return slot.get().has_value(); });
    const auto own = reactive::computed([dt, slot]() -> std::optional<std::string> {
        const auto row = slot.get();
        if (!row) return std::nullopt;
        return dt.row_class(*row);
    });
    const auto klass = [dt, shown, own, odd, region, hovered, selected, active, list] {
        std::string c = shown.get() ? "absolute left-0 right-0" : "hidden absolute left-0 right-0";
        if (selected.get())
            c += " bg-primary/15";
        else if (hovered.get())
            c += " bg-accent";
        else if (active.get())
            c += " bg-primary/10";
        else if (dt.props().stripe.get() && odd.get())
            c += " bg-muted/50";
        else if (region == Region::RowHeader)
            c += " bg-muted/50";
        else
            c += " bg-background";
        c += " border-b border-border";
        return dt_parts_class(dt, std::move(c), list(), own.get());
    };
    auto el = View()
                  .accessibility_state([selected] { return dt_selected_state(selected.get()); })
                  .app_class(klass)
                  .inline_style([dt, list] { return dt_parts_style(dt, list()); })
                  .top(top)
                  .h(height);
    if (region == Region::RowHeader)
        return std::move(el)
            .test_id(SharedString("rownum"))
            .child(View()
                       .app_class([dt] {
                           // "px-2": the row-number column's width allows for this padding.
                           return dt_parts_class(dt, "absolute inset-0 flex-row items-center justify-end px-2",
                                                 {DataTablePart::RowHeader});
                       })
                       .inline_style([dt] { return dt_parts_style(dt, {DataTablePart::RowHeader}); })
                       .child(dt_one_line(dt, Text([slot] {
                                                  const auto row = slot.get();
                                                  return row ? SharedString(fmt::format("{}", *row + 1)) : SharedString();
                                              }).app_class(SharedString("text-muted-foreground")))))
            .into_element();
    auto row = std::move(el).test_id(SharedString(fmt::format("row:{}", static_cast<int>(region))));
    if (region == Region::Middle) {
        // One cell per column slot: slot k shows the mounted display position congruent to k, so a
        // sideways step hands one slot a new column and builds no cell.
        const Memo<size_t> count = windows.col_slot_count;
        const Memo<axis::Range> cols = windows.cols;
        return std::move(row)
            .child(flow::each(
                windows.col_slots, [](const size_t& k) { return k; },
                [dt, slot, count, cols, cells](reactive::ReadSignal<size_t> k_signal, reactive::ReadSignal<size_t>) {
                    const size_t k = k_signal.get_untracked();
                    const DtCol col = reactive::computed([dt, count, cols, k]() -> std::optional<size_t> {
                        const auto p = axis::Slots::item(k, count.get(), cols.get());
                        if (!p) return std::nullopt;
                        (void)dt.layout_rev().get();
                        StateCell::Read state(dt.state());
                        const columns::Columns& set = state->set;
                        if (*p >= set.count()) return std::nullopt;
                        return set.order()[size_t(*p)];
                    });
                    return dt_cell(dt, slot, col, Region::Middle, cells);
                }))
            .into_element();
    }
    const auto cols = reactive::computed([dt, region] { return dt_region_columns(dt, region); });
    return std::move(row)
        .child(flow::each(
            cols, [](const size_t& c) { return c; },
            [dt, slot, region, cells](reactive::ReadSignal<size_t> c, reactive::ReadSignal<size_t>) {
                const size_t column = c.get_untracked();
                const DtCol col = reactive::computed([column] { return std::optional<size_t>(column); });
                return dt_cell(dt, slot, col, region, cells);
            }))
        .into_element();
}

// A region of the body: its clip, its inner layer placed from the row base, and the slot rows.
ElNode dt_region(const Dt& dt, Region region, const DtWindows& windows, const DtCustomCells& cells) {
    const Memo<uint64_t> base = windows.base;
    const auto inner_top = [dt, base] {
        const geometry::Geo g = dt.geo();
        return Length(Points(dt_snap(double(base.get()) * g.row_height - g.offset_y)));
    };
    const auto inner_left = [dt, region] {
        if (region != Region::Middle) return dt_points(0);
        return Length(Points(dt_snap(-dt.geo().offset_x)));
    };
    const Memo<size_t> count = windows.slot_count;
    const Memo<axis::Range> rows = windows.rows;
    const DtWindows w = windows;
    ElNode slots = flow::each(windows.slots, [](const size_t& k) { return k; },
                              [dt, region, count, rows, w, cells](reactive::ReadSignal<size_t> slot, reactive::ReadSignal<size_t>) {
                                  const size_t k = slot.get_untracked();
                                  const auto shown = reactive::computed(
                                      [count, rows, k] { return axis::Slots::item(k, count.get(), rows.get()); });
                                  // The slot's row is built once and follows the row the slot shows.
                                  return dt_body_row(dt, shown, region, w, cells);
                              });
    auto outer = View()
                     .app_class(SharedString("absolute top-0 bottom-0 overflow-hidden"))
                     .left([dt, region] { return dt_points(dt.geo().region_left(region)); });
    return dt_region_width(std::move(outer), dt, region)
        .child(View()
                   .app_class(SharedString("absolute right-0"))
                   .top(inner_top)
                   .left(inner_left)
                   .w([dt, region] {
                       const geometry::Geo g = dt.geo();
                       const double w = region == Region::Middle ? g.middle_width
                                        : region == Region::RowHeader ? g.row_header_width
                                        : region == Region::Left ? g.left_width
                                                                 : g.right_width;
                       return dt_points(w);
                   })
                   .child(std::move(slots)))
        .into_element();
}

ElNode dt_present(const Dt& dt, Region region, std::function<ElNode()> build) {
    return flow::when([dt, region] { return dt_region_present(dt, region); }, [build] { return build(); })
        .into_element();
}

ElNode dt_body(const Dt& dt, const DtCustomCells& cells) {
    const DtWindows windows = dt_windows(dt);
    ElNode body = View()
                      .app_class(SharedString("absolute left-0 right-0 bottom-0 overflow-hidden"))
                      .top([dt] { return dt_points(dt.geo().header_height); })
                      .into_element();
    for (const Region region : {Region::Middle, Region::Left, Region::Right, Region::RowHeader})
        body.children.push_back(
            dt_present(dt, region, [dt, region, windows, cells] { return dt_region(dt, region, windows, cells); }));
    // The lines at the inner edges of the fixed regions.
    for (const Region side : {Region::Left, Region::Right})
        body.children.push_back(dt_present(dt, side, [dt, side] {
            return View()
                .inline_style([dt] { return dt_parts_style(dt, {DataTablePart::FixedEdge}); })
.app_class([dt] { return dt_class(dt, DataTablePart::FixedEdge, "absolute top-0 bottom-0 bg-border"); })
                .w(1)
                .left([dt, side] {
                    const geometry::Geo g = dt.geo();
                    const double at = side == Region::Left ? g.region_left(Region::Middle) - 1 : g.region_left(Region::Right);
                    return dt_points(at);
                })
                .into_element();
        }));
    return body;
}

// The row and column under a point of the body (in the body's own coordinates).
struct DtHit {
    std::optional<uint64_t> row;
    std::optional<size_t> column;
};

DtHit dt_hit(const Dt& dt, double x, double y) {
    DtHit hit;
    const geometry::Geo g = reactive::untracked([&] { return dt.geo(); });
    const uint64_t rows = reactive::untracked([&] { return dt.row_count(); });
    const double content_y = g.offset_y + y;
    if (content_y < 0 || g.row_height <= 0) return hit;
    const double r = std::floor(content_y / g.row_height);
    if (r < double(rows)) hit.row = static_cast<uint64_t>(r);
    if (x < g.row_header_width) return hit;
    StateCell::Read state(dt.state());
    const auto at = state->set.display_at(x - g.row_header_width, g.offset_x, g.left_width + g.middle_view + g.right_width);
    if (at && *at < state->set.count()) hit.column = state->set.order()[*at];
    return hit;
}

void dt_emit(const Dt& dt, DataTableEvent event) {
    reactive::emit(dt.emit_id(), std::make_unique<DataTableEvent>(std::move(event)));
}

selection::PressRules dt_rules(const Dt& dt, const DataTableColumns* list) {
    selection::PressRules rules;
    rules.kinds = dt.selectable_kinds();
    rules.select_on_modifier_press = dt.props().select_on_modifier_press.get_untracked();
    rules.row_header_shown = dt.row_header_shown();
    rules.columns = list;
    return rules;
}

using DtModifiers = decltype(ops::PressEvent::modifiers);

// Presses and context menus on the body and the titles give the table keyboard focus, so the
// keys move what the pointer selected.
void dt_take_focus(const Dt& dt) {
    if (const auto& root = dt.scrollers().root) (void)root->focus();
}

// A press the table takes at a hit: focus, the selection by the press rules, "rowPress" and, for
// a second click, "doublePress".
void dt_press_hit(const Dt& dt, const DtHit& hit, uint32_t clicks, const DtModifiers& modifiers) {
    reactive::untracked([&] {
        dt_take_focus(dt);
        dt.set_menu_target(std::nullopt);
        if (!hit.row) return;
        // The primary modifier is Command on Apple's systems, Control elsewhere.
        const auto os = ambient::os();
        const bool platform = os == kiv_core::platform::OsKind::Macos || os == kiv_core::platform::OsKind::Ios;
        const bool shift = modifiers.shift;
        const bool control = modifiers.control;
        const bool primary = platform ? modifiers.platform : control;
        DataTableColumns list;
        {
            StateCell::Read state(dt.state());
            list = state->list;
        }
        selection::RowPress press{*hit.row, hit.column, std::max<uint32_t>(clicks, 1), shift || primary};
        const auto next = selection::press_selection(dt_rules(dt, &list), dt.selected(), press);
        if (next) dt.set_selection(*next, true);
        DataTablePress out;
        out.row = static_cast<uint32_t>(std::min<uint64_t>(*hit.row, UINT32_MAX));
        if (hit.column) out.column = static_cast<uint32_t>(*hit.column);
        out.clicks = press.count;
        out.shift = shift;
        out.control = control;
        out.alt = modifiers.alt;
        out.platform = modifiers.platform;
        dt_emit(dt, DataTableEvent::row_press(out));
        if (press.count == 2) {
            const Selected target = hit.column ? Selected::of_cell(*hit.row, *hit.column) : Selected::of_row(*hit.row);
            dt_emit(dt, DataTableEvent::double_press(DataTableTarget::of(target)));
        }
    });
}

// A press on the hit surface. Over a cell whose content the host renders, the content has the
// first say: the press goes to the cell's element, and the table takes it only when nothing there
// did.
void dt_body_press(const Dt& dt, const DtCustomCells& cells, const ops::PressEvent& e, float native_x, float native_y) {
    const DtHit hit = reactive::untracked(
        [&] { return dt_hit(dt, e.position.x.value - native_x, e.position.y.value - native_y); });
    const uint32_t clicks = e.click_count;
    const DtModifiers modifiers = e.modifiers;
    if (hit.row && hit.column) {
        std::optional<kiv_core::element::element_ref::ElementRef> content;
        for (const DtCustomCell& c : cells->entries)
            if (c.column.get_untracked() == hit.column && c.row.get_untracked() == hit.row) content = c.ref;
        if (content) {
            auto answer = content->press_at({e.page_position.x, e.page_position.y});
            (void)ambient::spawn<ambient::Unit>(
                [](Dt dt, DtHit hit, uint32_t clicks, DtModifiers modifiers,
                   kiv_core::element::task::Answer<bool> answer) -> ambient::Async<ambient::Unit> {
                    const bool taken = co_await answer;
                    if (!taken) dt_press_hit(dt, hit, clicks, modifiers);
                    co_return;
                }(dt, hit, clicks, modifiers, std::move(answer)));
            return;
        }
    }
    dt_press_hit(dt, hit, clicks, modifiers);
}

// A context menu over the body: the row (and, with cell selection, the cell) becomes the menu
// target; the request reports what is under it and where on the page a menu should open.
void dt_body_context_menu(const Dt& dt, const ops::ContextMenuEvent& e, float native_x, float native_y) {
    reactive::untracked([&] {
        dt_take_focus(dt);
        const DtHit hit = dt_hit(dt, e.position.x.value - native_x, e.position.y.value - native_y);
        const bool cells = dt.props().cell_selectable.get();
        dt.set_menu_target(std::pair(hit.row, (!hit.row || cells) ? hit.column : std::nullopt));
        dt.selection_rev().set(dt.selection_rev().get_untracked() + 1);
        DataTableContextMenu out;
        if (hit.row) out.row = static_cast<uint32_t>(std::min<uint64_t>(*hit.row, UINT32_MAX));
        if (hit.column) out.column = static_cast<uint32_t>(std::min<size_t>(*hit.column, UINT32_MAX));
        out.x = e.page_position.x;
        out.y = e.page_position.y;
        dt_emit(dt, DataTableEvent::context_menu(out));
    });
}

// A test id that follows what an element shows.
template <typename F>
void dt_test_id(ElNode& element, F id) {
    kiv_core::element::host::set_reactive(element, builder::reactive_of<SharedString>(std::move(id)),
                                          [](SharedString v) { return ops::Prop(ops::prop::TestId{std::move(v)}); });
}

// A scroller's hold or release by the user, handed to the controller with where it was.
builder::Listener<kiv_core::element::events::Point> dt_drag_listener(const Dt& dt, bool horizontal, bool start) {
    return builder::Listener<kiv_core::element::events::Point>::of_event(
        [dt, horizontal, start](const kiv_core::element::events::Point& at) {
            const float position = horizontal ? at.x.value : at.y.value;
            reactive::untracked([&] {
                if (start)
                    dt.drag_started(horizontal, position);
                else
                    dt.drag_ended(horizontal, position);
            });
        });
}

builder::Listener<kiv_core::element::events::Point> dt_rest_listener(const Dt& dt) {
    return builder::Listener<kiv_core::element::events::Point>::of_event(
        [dt](const kiv_core::element::events::Point&) { reactive::untracked([&] { dt.rest(); }); });
}

// A scroller of the table bounces at its ends as `bounces` says.
void dt_bounces(ElNode& scroller, const Dt& dt) {
    kiv_core::element::host::set_reactive(scroller, builder::reactive_of<bool>([dt] { return dt.props().bounces.get(); }),
                                          [](bool on) {
                                              return ops::Prop(ops::prop::Scroll{
                                                  ops::ScrollProp(ops::scroll_prop::Bounces{on})});
                                          });
}

// Whether the rows have a scroll bar: the native scroller's (`own` false) unless the rows are too
// long for it on a web desktop, where the table draws its own proportional bar (`own` true).
bool dt_vertical_bar_shown(const Dt& dt, bool own) {
    const bool projected = dt.web_desktop() && dt.geo().rows_height > axis::NATIVE_CAP;
    if (projected != own) return false;
    const auto asked = dt.props().vertical_scrollbar.get();
    return asked ? *asked : dt.props().scrollbar.get();
}

// A line of a wheel that reports lines, in points: what the native scrollers move for one.
constexpr double DT_WHEEL_LINE = 10;

// Without anchors a projected axis spreads its native positions evenly over the content, so a
// wheel step the native scroller took would move the table by the projection's ratio: ten times as
// far in a table of a million rows. While an axis is projected the hit surface holds this pad,
// which takes the wheel itself and moves the table by the wheel's travel in content points. (A
// table that long keeps its wheel at its ends too: the wheel does not go on to a scroll view around
// it.) Presses, hover and context menus pass through to the surface beneath.
ElNode dt_wheel_pad(const Dt& dt) {
    const auto projected = reactive::computed([dt] {
        const geometry::Geo g = dt.geo();
        return g.vertical().projected() || g.horizontal().projected();
    });
    return flow::when([projected] { return projected.get(); },
                      [dt] {
                          return View()
                              .test_id(SharedString("dt-wheel"))
                              .app_class(SharedString("absolute inset-0"))
                              .on_wheel([dt](const ops::WheelEvent& e) {
                                  const double unit = e.delta_mode == ops::DeltaMode::Lines ? DT_WHEEL_LINE : 1.0;
                                  reactive::untracked([&] {
                                      dt.wheel(double{e.delta.x.value} * unit, double{e.delta.y.value} * unit);
                                  });
                              })
                              .into_element();
                      })
        .into_element();
}

// The hit layer: a vertical scroller over the body holding a horizontal one, both sized to the
// content's native extent (capped), so the platform scrolls them and wheels them on either axis;
// what they report is the native position the geometry reads. The innermost view takes presses,
// hover and context menus; its positions include both scroll positions. It covers the whole body
// even where a short table's rows end, so a press below the last row still focuses the table.
ElNode dt_hit_layer(const Dt& dt, const DtCustomCells& cells, const DtMirrorRecord& mirror) {
    const auto native_x = dt.native_x();
    const auto native_y = dt.native_y();
    const auto hit_width = dt.hit_width();
    const auto surface_width = [dt] {
        const geometry::Geo g = dt.geo();
        const double w = double{g.right_width} + (double{g.row_header_width} + double{g.left_width}) +
                         std::min(g.middle_width, axis::NATIVE_CAP);
        return dt_points(w);
    };
    const auto extent = [dt] { return dt_points(std::min(dt.geo().rows_height, axis::NATIVE_CAP)); };
    auto surface = View()
                       .test_id(SharedString("dt-content"))
                       .focusable(false)
                       .app_class(SharedString("relative min-w-full min-h-full"))
                       .w(surface_width)
                       .h(extent)
                       .on_press([dt, cells, native_x, native_y](const ops::PressEvent& e) {
                           dt_body_press(dt, cells, e, native_x.get_untracked(), native_y.get_untracked());
                       })
                       .on_mouse_move([dt, native_x, native_y](const ops::MouseEvent& e) {
                           // A move with a button held is a drag, not a hover.
                           if (e.pressed_button) return;
                           reactive::untracked([&] {
                               dt.hover(dt_hit(dt, e.position.x.value - native_x.get_untracked(),
                                               e.position.y.value - native_y.get_untracked())
                                            .row);
                           });
                       })
                       .on_mouse_leave([dt] { reactive::untracked([&] { dt.hover(std::nullopt); }); })
                       .on_context_menu([dt, native_x, native_y](const ops::ContextMenuEvent& e) {
                           dt_body_context_menu(dt, e, native_x.get_untracked(), native_y.get_untracked());
                       });
    if (!dt.anchored()) (void)std::move(surface).child(dt_wheel_pad(dt));
    ElNode across = kiv_core::element::host::Scroll()
                        .horizontal()
                        .scrollbar(true)
                        .test_id(SharedString("dt-hit-x"))
                        .app_class(SharedString("flex-1"))
                        .listen_scroll(ops::EventKind::ScrollDragStart, dt_drag_listener(dt, true, true))
                        .listen_scroll(ops::EventKind::ScrollDragEnd, dt_drag_listener(dt, true, false))
                        .listen_scroll(ops::EventKind::ScrollEnd, dt_rest_listener(dt))
                        .listen_scroll(ops::EventKind::Scroll,
                                       builder::Listener<kiv_core::element::events::Point>::of_event(
                                           [native_x, mirror](const kiv_core::element::events::Point& at) {
                                               native_x.set(at.x.value);
                                               // The strip follows, unless this is its own move's echo.
                                               if (dt_echo_of(*mirror, DtSide::Strip)) return;
                                               mirror->last = std::pair(DtSide::Grid, kiv_core::time::now());
                                               mirror->strip.scroll_to(at.x.value, 0, false);
                                           }))
                        .child(std::move(surface))
                        .into_element();
    dt_bounces(across, dt);
    if (const auto& ref = dt.scrollers().horizontal) bind_ref(across, *ref);
    ElNode spacer = View()
                        .app_class(SharedString("flex-row items-stretch min-h-full"))
                        .h(extent)
                        .on_layout([hit_width](const kiv_core::element::events::Rect& b) {
                            const float w = b.size.width.value;
                            if (hit_width.get_untracked() != std::optional<float>(w)) hit_width.set(w);
                        })
                        .child(std::move(across))
                        .into_element();
    ElNode scroll = kiv_core::element::host::Scroll()
                        .test_id(SharedString("dt-hit"))
                        .app_class(SharedString("absolute left-0 right-0 bottom-0"))
                        .top([dt] { return dt_points(dt.geo().header_height); })
                        .listen_scroll(ops::EventKind::Scroll,
                                       builder::Listener<kiv_core::element::events::Point>::of_event(
                                           [native_y](const kiv_core::element::events::Point& at) {
                                               native_y.set(at.y.value);
                                           }))
                        .listen_scroll(ops::EventKind::ScrollDragStart, dt_drag_listener(dt, false, true))
                        .listen_scroll(ops::EventKind::ScrollDragEnd, dt_drag_listener(dt, false, false))
                        .listen_scroll(ops::EventKind::ScrollEnd, dt_rest_listener(dt))
                        .child(std::move(spacer))
                        .into_element();
    // The rows' scroll bar: hidden where the table draws its own proportional one, else
    // `verticalScrollbar`, else `scrollbar`.
    // A memo, so scrolling (which moves the geometry) sends the setting only when it changes.
    const auto bar_shown = reactive::computed([dt] { return dt_vertical_bar_shown(dt, false); });
    kiv_core::element::host::set_reactive(
        scroll, builder::reactive_of<bool>([bar_shown] { return bar_shown.get(); }), [](bool shown) {
            ops::ScrollbarSetting setting;
            setting.kind = shown ? ops::ScrollbarSetting::Kind::Default : ops::ScrollbarSetting::Kind::Hidden;
            return ops::Prop(ops::prop::Scrollbar{std::move(setting)});
        });
    dt_bounces(scroll, dt);
    if (const auto& ref = dt.scrollers().vertical) bind_ref(scroll, *ref);
    return scroll;
}

// The character-cell sort mark: "▲" ascending, "▼" descending, "↕" unsorted.
std::string_view dt_sort_glyph(std::optional<DataTableSortDirection> direction) {
    if (!direction) return "\u2195";
    return *direction == DataTableSortDirection::Ascending ? "\u25B2" : "\u25BC";
}

// One chevron of the drawn sort mark, stroked in the canvas's own stroke colour (the text colour
// unless a part's style sets one): up in the upper half, down in the lower.
ElNode dt_chevron(const Dt& dt, DataTablePart part, bool up, Memo<bool> active) {
    namespace host = kiv_core::element::host;
    namespace op = kiv_core::canvas::op;
    namespace path = kiv_core::canvas::path;
    using kiv_core::canvas::Num;
    const float y0 = up ? 4.5f : 7.5f;
    const float y1 = up ? 2.0f : 10.0f;
    auto paint = [y0, y1] {
        return host::Painter()
            .stroke_style_from_view(host::ViewColor::current_color())
            .op(op::LineWidth{Num::of(1)})
            .line_cap(kiv_core::canvas::LineCap::Round)
            .line_join(kiv_core::canvas::LineJoin::Round)
            .begin_path()
            .path(path::MoveTo{Num::of(3.5f), Num::of(y0)})
            .path(path::LineTo{Num::of(6.0f), Num::of(y1)})
            .path(path::LineTo{Num::of(8.5f), Num::of(y0)})
            .stroke();
    };
    return host::CanvasView(paint)
        .app_class([dt, part] { return dt_parts_class(dt, "absolute inset-0 text-muted-foreground", {part}); })
        .inline_style([dt, part] { return dt_parts_style(dt, {part}); })
        .pointer_events(kiv_core::props::PointerEvents::None)
        .accessibility_state([active] {
            ops::AccessibilityState state;
            state.selected = active.get();
            return state;
        })
        .into_element();
}

// The on-screen start of the right-fixed region within the column area.
double dt_right_start(const columns::Columns& set, const geometry::Geo& g) {
    const size_t n = set.count();
    const double l = set.offsets()[set.left()];
    const double t = set.offsets()[n];
    const double r = t - set.offsets()[n - set.right()];
    return l + std::min((t - l - r) - g.offset_x, (g.middle_view + g.left_width + g.right_width) - l - r);
}

// Where a column's left edge shows within the column area (after the row numbers).
double dt_column_screen_left(const columns::Columns& set, const geometry::Geo& g, size_t column) {
    const size_t n = set.count();
    const size_t p = column < n ? set.position()[column] : 0;
    const double at = set.offsets()[std::min(p, n)];
    if (p < set.left()) return at;
    if (set.right() > 0 && p >= n - set.right()) return at - set.offsets()[n - set.right()] + dt_right_start(set, g);
    return at - g.offset_x;
}

// Where the line that marks a moving column's landing seam shows, from the table's left edge.
double dt_move_line_x(const columns::Columns& set, const geometry::Geo& g, const controller::MoveDrag& move) {
    const size_t n = set.count();
    const size_t b = std::min(move.target > move.from ? move.target + 1 : move.target, n);
    const double h = g.row_header_width;
    if (b < set.left()) return h + set.offsets()[b];
    if (b > n - set.right()) return h + set.offsets()[b] - set.offsets()[n - set.right()] + dt_right_start(set, g);
    const double x = h + set.offsets()[b] - g.offset_x;
    return std::clamp(x, h + double{g.left_width}, std::max(h + double{g.left_width}, h + dt_right_start(set, g)));
}

// A title dragged sideways moves its column: the cell claims the pointer once it has travelled
// more sideways than up or down, and swallows the press that ends the drag.
//
// A touch's location is given in the view it landed on (the title text, the sort mark), so the
// pointer's x in the table comes from its page x less the table's page left, which the header
// learns from the mouse passing over it; without a mouse it is the column's edge plus the location.
template <typename B>
B dt_move_gesture(B cell, const Dt& dt, DtCol col, std::shared_ptr<bool> swallow,
                  std::shared_ptr<std::optional<double>> page_left) {
    namespace responder = kiv_core::element::responder;
    const auto granted_at = std::make_shared<double>(0);
    responder::of(cell.node()).keeps_touch = true;
    return std::move(cell)
        // A drag whose press the platform cancels leaves the flag set: a new press starts clean.
        .on_press_down([swallow](const ops::PressEvent&) { *swallow = false; })
        .claim_touches(responder::TouchClaim::deciding(
            [dt, col](const responder::ClaimRequest& request) {
                const double dx = std::fabs(request.pan.translation.x.value);
                const double dy = std::fabs(request.pan.translation.y.value);
                const auto column = col.get_untracked();
                if (column && dx > gestures::DRAG_SLOP && dx > dy &&
                    reactive::untracked([&] { return dt.movable(*column); }))
                    request.claim = true;
            },
            responder::ClaimPhase::Move))
        .on_responder_grant([dt, col, swallow, granted_at](const responder::ResponderEvent& e) {
            *swallow = true;
            *granted_at = e.page.x.value;
            if (const auto column = col.get_untracked()) reactive::untracked([&] { dt.start_move(*column); });
        })
        .on_responder_move([dt, col, granted_at, page_left](const responder::ResponderEvent& e) {
            const auto column = col.get_untracked();
            if (!column) return;
            reactive::untracked([&] {
                const double dx = e.page.x.value - *granted_at;
                if (*page_left) {
                    dt.move_to(e.page.x.value - **page_left, dx);
                    return;
                }
                const geometry::Geo g = dt.geo();
                double edge = 0;
                {
                    StateCell::Read state(dt.state());
                    edge = dt_column_screen_left(state->set, g, *column);
                }
                dt.move_to(g.row_header_width + edge + e.location.x.value, dx);
            });
        })
        .on_responder_release([dt](const responder::ResponderEvent&) { reactive::untracked([&] { dt.move_end(true); }); })
        .on_responder_terminate(
            [dt](const responder::ResponderEvent&) { reactive::untracked([&] { dt.move_end(false); }); });
}

// The sort control of a sortable column, 20 points square: a press proposes the next sort. Its mark
// is two chevrons, drawn (which one is active shows in their accessibility states and the header
// cell's sorted part), or in character-cell hosts one glyph for the direction.
ElNode dt_sort_button(const Dt& dt, Memo<SharedString> key, Memo<std::optional<DataTableSortDirection>> sorted) {
    ElNode mark;
    if (ambient::idiom() == kiv_core::platform::Idiom::Terminal) {
        mark = dt_one_line(dt, Text([sorted] { return SharedString(std::string(dt_sort_glyph(sorted.get()))); }))
                   .app_class([dt, sorted] {
                       const auto d = sorted.get();
                       const DataTablePart part = d == DataTableSortDirection::Descending ? DataTablePart::SortDescending
                                                                                           : DataTablePart::SortAscending;
                       return dt_parts_class(dt, "", {part});
                   })
                   .accessibility_state([sorted] {
                       ops::AccessibilityState state;
                       state.selected = sorted.get().has_value();
                       return state;
                   })
                   .into_element();
    } else {
        const auto up = reactive::computed([sorted] { return sorted.get() == DataTableSortDirection::Ascending; });
        const auto down = reactive::computed([sorted] { return sorted.get() == DataTableSortDirection::Descending; });
        mark = View()
                   .app_class(SharedString("relative w-[12px] h-[12px]"))
                   .child(dt_chevron(dt, DataTablePart::SortAscending, true, up))
                   .child(dt_chevron(dt, DataTablePart::SortDescending, false, down))
                   .into_element();
    }
    auto button = View()
        .focusable(false)
        .app_class([dt] {
            return dt_parts_class(dt, "grow-0 shrink-0 w-[20px] h-[20px] items-center justify-center",
                                  {DataTablePart::SortIndicator});
        })
        .inline_style([dt] { return dt_parts_style(dt, {DataTablePart::SortIndicator}); })
        .on_press([dt, key](const ops::PressEvent&) {
            reactive::untracked([&] {
                dt_emit(dt, DataTableEvent::sort_change(sort_next(dt.props().sort.get(), key.get_untracked())));
            });
        })
        .child(std::move(mark))
        .into_element();
    dt_test_id(button, [key] { return SharedString(fmt::format("sort:{}", key.get().view())); });
    return button;
}

ElNode dt_header_cell(const Dt& dt, DtCol col, Region region, std::shared_ptr<std::optional<double>> page_left) {
    // What the slot's column is, as the column list says: its key, its shown title, whether it sorts.
    const auto info = reactive::computed([dt, col]() -> std::optional<DataTableColumn> {
        const auto column = col.get();
        if (!column) return std::nullopt;
        (void)dt.layout_rev().get();
        StateCell::Read state(dt.state());
        if (*column >= state->list.size()) return std::nullopt;
        return state->list[*column];
    });
    const auto key = reactive::computed([info] {
        const auto c = info.get();
        return c ? c->key : SharedString();
    });
    const auto left = [dt, col, region] {
        const auto column = col.get();
        (void)dt.layout_rev().get();
        StateCell::Read state(dt.state());
        const columns::Columns& set = state->set;
        if (!column || *column >= set.count()) return dt_points(0);
        return dt_points(set.offsets()[set.position()[*column]] - set.offsets()[dt_region_first(set, region)]);
    };
    const auto width = [dt, col] {
        const auto column = col.get();
        (void)dt.layout_rev().get();
        StateCell::Read state(dt.state());
        return dt_points(column && *column < state->set.count() ? state->set.widths()[*column] : 0);
    };
    const auto sorted = reactive::computed([dt, key]() -> std::optional<DataTableSortDirection> {
        const auto sort = dt.props().sort.get();
        if (!sort || key.get().view().empty() || sort->key != key.get()) return std::nullopt;
        return sort->direction;
    });
    const auto selected = reactive::computed([dt, col] {
        const auto column = col.get();
        (void)dt.selection_rev().get();
        const Selected s = dt.selected();
        return column && s.kind == Selected::Kind::Column && s.column == *column;
    });
    const auto dragging = reactive::computed([dt, col] {
        const auto column = col.get();
        const auto move = dt.moving().get();
        if (!column || !move || !move->moved) return false;
        StateCell::Read state(dt.state());
        return *column < state->set.count() && state->set.position()[*column] == move->from;
    });
    const auto list = [sorted, selected, dragging] {
        std::vector<DataTablePart> out{DataTablePart::HeaderCell};
        if (sorted.get()) out.push_back(DataTablePart::HeaderCellSorted);
        if (selected.get()) out.push_back(DataTablePart::HeaderCellSelected);
        if (dragging.get()) out.push_back(DataTablePart::HeaderCellDragging);
        return out;
    };
    const auto klass = [dt, col, info, selected, dragging, list] {
        const auto column = col.get();
        const auto shown = info.get();
        // A slot with no column to show keeps its title hidden.
        std::string c = shown ? "absolute flex-row items-center px-2 overflow-hidden border-b border-border"
                              : "hidden absolute flex-row items-center px-2 overflow-hidden border-b border-border";
        if (column) c += dt_justify_of(dt, *column);
        c += selected.get() ? " bg-primary/25" : " bg-muted";
        if (dragging.get()) c += " opacity-50";
        std::optional<std::string> extra;
        if (shown && shown->header_class) extra = shown->header_class->str();
        return dt_parts_class(dt, std::move(c), list(), extra);
    };
    const auto swallow = std::make_shared<bool>(false);
    auto cell = View()
                    .focusable(false)
                    .accessibility_state([selected] { return dt_selected_state(selected.get()); })
                    .app_class(klass)
                    .inline_style([dt, list] { return dt_parts_style(dt, list()); })
                    .left(left)
                    .w(width)
                    // The last of the header's bands; the group rows take the ones above.
                    .top([dt] {
                        const float bands = static_cast<float>(dt_group_rows(dt) + 1);
                        return dt_points(dt.geo().header_height / bands * (bands - 1));
                    })
                    .h([dt] {
                        const float bands = static_cast<float>(dt_group_rows(dt) + 1);
                        return dt_points(dt.geo().header_height / bands);
                    })
                    .on_press([dt, col, swallow](const ops::PressEvent& e) {
                        // The press that ends a title drag is no press on the title.
                        if (*swallow) {
                            *swallow = false;
                            return;
                        }
                        const auto shown = col.get_untracked();
                        if (!shown) return;
                        const size_t column = *shown;
                        reactive::untracked([&] {
                            dt_take_focus(dt);
                            DataTableColumns list;
                            {
                                StateCell::Read state(dt.state());
                                list = state->list;
                            }
                            const auto next = selection::header_selection(dt_rules(dt, &list), column);
                            if (next) dt.set_selection(*next, true);
                            // A double press on a title targets the column; a title press is no row press.
                            if (e.click_count == 2) {
                                DataTableTarget target;
                                target.column = static_cast<uint32_t>(std::min<size_t>(column, UINT32_MAX));
                                dt_emit(dt, DataTableEvent::double_press(target));
                            }
                        });
                    })
                    .on_context_menu([dt, col](const ops::ContextMenuEvent& e) {
                        const auto shown = col.get_untracked();
                        if (!shown) return;
                        const size_t column = *shown;
                        reactive::untracked([&] {
                            dt_take_focus(dt);
                            dt.set_menu_target(std::pair(std::optional<uint64_t>(), std::optional<size_t>(column)));
                            dt.selection_rev().set(dt.selection_rev().get_untracked() + 1);
                            DataTableContextMenu out;
                            out.column = static_cast<uint32_t>(std::min<size_t>(column, UINT32_MAX));
                            out.x = e.page_position.x;
                            out.y = e.page_position.y;
                            dt_emit(dt, DataTableEvent::context_menu(out));
                        });
                    })
        ;
    cell = dt_move_gesture(std::move(cell), dt, col, swallow, std::move(page_left));
    const auto title = reactive::computed([info] {
        const auto c = info.get();
        return c ? c->shown_title() : SharedString();
    });
    // The title, or while `renderHeaderCell` is given the host's content for the column (made
    // again when the slot shows another column: the host renders per column).
    const auto rendered = reactive::computed([dt] { return dt.props().render_header_cell.get().has_value(); });
    ElNode shown = flow::dynamic(flow::render_of([dt, col, key, title, sorted, selected, rendered]() -> flow::Elements {
        if (!rendered.get())
            return flow::into_elements(dt_one_line(dt, Text([title] { return title.get(); })
                                                           .app_class([dt, col] {
                                                               const auto column = col.get();
                                                               return SharedString(fmt::format(
                                                                   "font-semibold text-foreground flex-1 min-w-0{}",
                                                                   column ? dt_text_align_of(dt, *column) : ""));
                                                           }))
                                           .into_element());
        const auto column = col.get();
        if (!column) return {};
        const auto render = reactive::untracked([&] { return dt.props().render_header_cell.get(); });
        if (!render) return {};
        DataTableHeaderCell value(static_cast<uint32_t>(std::min<size_t>(*column, UINT32_MAX)), key.get(), title.get(),
                                  sorted.get(), selected.get());
        return flow::into_elements(View()
                                       .app_class(SharedString("flex-1 min-w-0 flex-row items-center"))
                                       .child(render->render(value, SharedString(fmt::format("head:{}", *column))))
                                       .into_element());
    }));
    auto content = View()
                       .app_class([dt] {
                           return dt_parts_class(dt, "flex-1 min-w-0 flex-row items-center overflow-hidden",
                                                 {DataTablePart::HeaderContent});
                       })
                       .inline_style([dt] { return dt_parts_style(dt, {DataTablePart::HeaderContent}); })
                       .child(std::move(shown));
    content = std::move(content).child(
        flow::when([info] { const auto c = info.get(); return c && c->sortable; },
                   [dt, key, sorted] { return dt_sort_button(dt, key, sorted); })
            .into_element());
    // The handle on the trailing edge: a drag sets the width, two short presses fit the column.
    ElNode handle = flow::when([dt, col] { const auto c = col.get(); return c && dt.resizable(*c); },
                               [dt, col, key] {
                                   reactive::provide_context(kiv_base::resizable::resize_handle::PointerOnly{});
                                   ElNode line = dt_part_style(View()
                                                                   .app_class([dt] {
                                                                       return dt_parts_class(dt, "absolute top-0 bottom-0 right-0 w-[1px] bg-border",
                                                                                             {DataTablePart::ResizeHandle});
                                                                   }),
                                                               dt, DataTablePart::ResizeHandle)
                                                     .into_element();
                                   ElNode band = kiv_base::resizable::resize_handle::resize_handle()
                                                     .axis(kiv_core::geometry::Axis::Horizontal)
                                                     .edge(kiv_base::resizable::resize_handle::HandleEdge::Trailing)
                                                     .on_drag_start([dt, col] {
                                                         if (const auto column = col.get_untracked())
                                                             reactive::untracked([&] { dt.resize_start(*column); });
                                                     })
                                                     .on_drag_move([dt](Points dx) {
                                                         reactive::untracked([&] { dt.resize_move(dx.value); });
                                                     })
                                                     .on_drag_end([dt](Points dx) {
                                                         reactive::untracked([&] { dt.resize_end(dx.value); });
                                                     })
                                                     .into_element();
                                   dt_test_id(line, [key] { return SharedString(fmt::format("resize:{}", key.get().view())); });
                                   band.children.push_back(std::move(line));
                                   return band;
                               })
                          .into_element();
    ElNode out = std::move(cell).child(std::move(content)).child(std::move(handle)).into_element();
    dt_test_id(out, [key] { return SharedString(fmt::format("head:{}", key.get().view())); });
    return out;
}

// One group band over the display positions it covers, placed as the header cells of its region
// are; a start past the column set gives no geometry.
ElNode dt_group_cell(const Dt& dt, const groups::GroupCell& cell, Region region) {
    const size_t row = cell.row;
    const size_t start = cell.start;
    const size_t end = cell.end;
    const auto band = [dt] {
        const float bands = static_cast<float>(dt_group_rows(dt) + 1);
        return dt.geo().header_height / bands;
    };
    return View()
        .test_id(SharedString(fmt::format("group:{}:{}", row, start)))
        .inline_style([dt] { return dt_parts_style(dt, {DataTablePart::GroupCell}); })
.app_class([dt] {
            return dt_class(dt, DataTablePart::GroupCell,
                            "absolute flex-row items-center justify-center overflow-hidden bg-muted border-b border-r "
                            "border-border");
        })
        .top([dt, band, row] {
            const size_t g = dt_group_rows(dt);
            return dt_points(row + 1 > g ? 0.0f : band() * static_cast<float>(g - 1 - row));
        })
        .h([band] { return dt_points(band()); })
        .left([dt, start, region] {
            (void)dt.layout_rev().get();
            StateCell::Read state(dt.state());
            const columns::Columns& set = state->set;
            if (start >= set.count()) return dt_points(0);
            return dt_points(static_cast<float>(set.offsets()[start] - set.offsets()[dt_region_first(set, region)]));
        })
        .w([dt, start, end] {
            (void)dt.layout_rev().get();
            StateCell::Read state(dt.state());
            const columns::Columns& set = state->set;
            if (start >= set.count()) return dt_points(0);
            return dt_points(static_cast<float>(set.offsets()[std::min(end, set.count())] - set.offsets()[start]));
        })
        .child(dt_one_line(dt, Text(cell.label).app_class(SharedString("font-semibold text-foreground"))))
        .into_element();
}

// A region's titles: the fixed regions' one per column; the scrolling region's one per column slot,
// each following the column its slot shows, so a sideways scroll re-binds titles instead of making
// and dropping them.
ElNode dt_header_cells(const Dt& dt, Region region, Memo<std::vector<size_t>> cols,
                       std::shared_ptr<std::optional<double>> page_left) {
    if (region != Region::Middle)
        return flow::each(
            cols, [](const size_t& c) { return c; },
            [dt, region, page_left](reactive::ReadSignal<size_t> c, reactive::ReadSignal<size_t>) {
                const size_t column = c.get_untracked();
                return dt_header_cell(dt, reactive::computed([column] { return std::optional<size_t>(column); }), region,
                                      page_left);
            });
    const auto window = reactive::computed([dt, cols] {
        const std::vector<size_t> list = cols.get();
        if (list.empty()) return axis::Range{};
        StateCell::Read state(dt.state());
        const columns::Columns& set = state->set;
        if (list.front() >= set.position().size()) return axis::Range{};
        const uint64_t first = set.position()[list.front()];
        return axis::Range{first, first + list.size()};
    });
    const auto pool = std::make_shared<axis::Slots>();
    const auto count = reactive::computed([pool, window] { return pool->count(window.get()); });
    const auto slots = reactive::computed([count] {
        std::vector<size_t> list(count.get());
        for (size_t i = 0; i < list.size(); ++i) list[i] = i;
        return list;
    });
    return flow::each(
        slots, [](const size_t& k) { return k; },
        [dt, count, window, page_left](reactive::ReadSignal<size_t> k_signal, reactive::ReadSignal<size_t>) {
            const size_t k = k_signal.get_untracked();
            const DtCol col = reactive::computed([dt, count, window, k]() -> std::optional<size_t> {
                const auto p = axis::Slots::item(k, count.get(), window.get());
                if (!p) return std::nullopt;
                (void)dt.layout_rev().get();
                StateCell::Read state(dt.state());
                const columns::Columns& set = state->set;
                if (*p >= set.count()) return std::nullopt;
                return set.order()[size_t(*p)];
            });
            return dt_header_cell(dt, col, Region::Middle, page_left);
        });
}

ElNode dt_header_region(const Dt& dt, Region region, std::shared_ptr<std::optional<double>> page_left) {
    const auto cols = reactive::computed([dt, region] { return dt_region_columns(dt, region); });
    const auto bands = reactive::computed([dt, region, cols] {
        const std::vector<size_t> middle = region == Region::Middle ? cols.get() : std::vector<size_t>{};
        (void)dt.layout_rev().get();
        const DataTableGroups rows = dt.props().groups.get();
        StateCell::Read state(dt.state());
        const columns::Columns& set = state->set;
        // The scrolling strip carries its mounted window only.
        const size_t base = !middle.empty() && middle.front() < set.count() ? set.position()[middle.front()] : set.left();
        return groups::group_cells(set, rows, region, middle, base);
    });
    auto outer = View()
                     .app_class(SharedString("absolute top-0 bottom-0 overflow-hidden"))
                     .left([dt, region] { return dt_points(dt.geo().region_left(region)); });
    return dt_region_width(std::move(outer), dt, region)
        .child(View()
                   .app_class(SharedString("absolute top-0 bottom-0"))
                   .left([dt, region] {
                       return region == Region::Middle ? Length(Points(dt_snap(-dt.geo().offset_x))) : dt_points(0);
                   })
                   .w([dt] { return dt_points(dt.geo().middle_width + dt.geo().left_width + dt.geo().right_width); })
                   .child(flow::each(
                       bands, [](const groups::GroupCell& g) { return std::pair(g.row, g.start); },
                       [dt, region](reactive::ReadSignal<groups::GroupCell> g, reactive::ReadSignal<size_t>) {
                           return dt_group_cell(dt, g.get_untracked(), region);
                       }))
                   .child(dt_header_cells(dt, region, cols, page_left)))
        .into_element();
}

ElNode dt_header(const Dt& dt) {
    // The header starts at the table's left edge: the mouse over it tells where that is on the page.
    const auto page_left = std::make_shared<std::optional<double>>();
    ElNode header = View()
                        .on_mouse_move([page_left](const ops::MouseEvent& e) {
                            *page_left = double{e.page_position.x.value} - e.position.x.value;
                        })
                        .inline_style([dt] { return dt_parts_style(dt, {DataTablePart::Header}); })
.app_class([dt] { return dt_class(dt, DataTablePart::Header, "absolute top-0 left-0 right-0 overflow-hidden bg-muted"); })
                        .h([dt] { return dt_points(dt.geo().header_height); })
                        .into_element();
    for (const Region region : {Region::Middle, Region::Left, Region::Right})
        header.children.push_back(
            dt_present(dt, region, [dt, region, page_left] { return dt_header_region(dt, region, page_left); }));
    header.children.push_back(flow::when([dt] { return dt.row_header_shown(); },
                                         [dt] {
                                             return View()
                                                 .inline_style([dt] { return dt_parts_style(dt, {DataTablePart::RowHeaderCorner}); })
.app_class([dt] {
                                                     return dt_class(dt, DataTablePart::RowHeaderCorner,
                                                                     "absolute top-0 bottom-0 left-0 bg-muted border-b border-border");
                                                 })
                                                 .w([dt] { return dt_points(dt.geo().row_header_width); })
                                                 .into_element();
                                         })
                                  .into_element());
    // Above every region: the seam a dragged column will land at.
    header.children.push_back(
        flow::when([dt] { const auto m = dt.moving().get(); return m && m->moved; },
                   [dt] {
                       return View()
                           .test_id(SharedString("dt-move-line"))
                           .inline_style([dt] { return dt_parts_style(dt, {DataTablePart::MoveIndicator}); })
.app_class([dt] { return dt_class(dt, DataTablePart::MoveIndicator, "absolute top-0 bottom-0 bg-primary"); })
                           .pointer_events(kiv_core::props::PointerEvents::None)
                           .w(2)
                           .left([dt] {
                               const auto m = dt.moving().get();
                               const geometry::Geo g = dt.geo();
                               StateCell::Read state(dt.state());
                               if (!m || state->set.count() == 0) return dt_points(0);
                               return dt_points(dt_move_line_x(state->set, g, *m) - 1);
                           })
                           .into_element();
                   })
            .into_element());
    return header;
}

// The horizontal strip: on desktops, while the scrolling columns overflow, a thin scroller along
// the table's bottom whose range matches the grid's; either one moved moves the other.
ElNode dt_strip(const Dt& dt, const DtMirrorRecord& mirror) {
    const auto shown = [dt] {
        if (!ambient::is_desktop()) return false;
        const auto own = dt.props().horizontal_scrollbar.get();
        if (!(own ? *own : dt.props().scrollbar.get())) return false;
        const geometry::Geo g = dt.geo();
        return g.middle_view < std::min(g.middle_width, axis::NATIVE_CAP);
    };
    return flow::when(shown,
                      [dt, mirror] {
                          const auto native_x = dt.native_x();
                          ElNode strip =
                              kiv_core::element::host::Scroll()
                                  .horizontal()
                                  .scrollbar(true)
                                  .test_id(SharedString("data-table-scrollbar"))
                                  .app_class(SharedString("absolute left-0 right-0 bottom-0 h-[12px]"))
                                  .listen_scroll(ops::EventKind::Scroll,
                                                 builder::Listener<kiv_core::element::events::Point>::of_event(
                                                     [dt, mirror, native_x](const kiv_core::element::events::Point& at) {
                                                         if (dt_echo_of(*mirror, DtSide::Grid)) return;
                                                         mirror->last = std::pair(DtSide::Strip, kiv_core::time::now());
                                                         if (std::fabs(at.x.value - native_x.get_untracked()) <= 0.5f) return;
                                                         if (const auto& grid = dt.scrollers().horizontal)
                                                             grid->scroll_to(at.x.value, 0, false);
                                                     }))
                                  .child(View().h(1).w([dt] {
                                      const geometry::Geo g = dt.geo();
                                      return dt_points(double{g.row_header_width} + double{g.left_width} +
                                                       std::min(g.middle_width, axis::NATIVE_CAP) + double{g.right_width});
                                  }))
                                  .into_element();
                          bind_ref(strip, mirror->strip);
                          return strip;
                      })
        .into_element();
}

// The rows' own scroll bar on a web desktop when the rows are longer than a native scroller holds:
// a thin scroller along the right edge whose range stands for the whole table, so its thumb is
// proportional to the rows shown. It follows the table (never echoing its own move back) and moves
// the table when dragged or wheeled.
ElNode dt_proportional_bar(const Dt& dt) {
    return flow::when([dt] { return dt_vertical_bar_shown(dt, true); },
                      [dt] {
                          const auto bar = ambient::element_ref();
                          // The native position the table last gave the bar.
                          const auto echo = std::make_shared<std::optional<float>>();
                          // `placed`: the bar was just laid out, so a move asked for before it was
                          // mounted (and lost) is made again.
                          const auto follow = [dt, bar, echo](bool placed) {
                              const geometry::Geo g = dt.geo();
                              const float p = g.vertical().scroll_points(g.offset_y);
                              reactive::untracked([&] {
                                  if (!placed && *echo == std::optional<float>(p)) return;
                                  *echo = p;
                                  bar.scroll_to(0, p, false);
                              });
                          };
                          reactive::create_effect([follow] { follow(false); });
                          const auto move_rows = [dt](double offset) {
                              reactive::untracked([&] {
                                  const float native = dt.vertical_native_for(offset);
                                  if (const auto& rows = dt.scrollers().vertical) rows->scroll_to(0, native, false);
                              });
                          };
                          ElNode track =
                              View()
                                  .app_class(SharedString("w-full"))
                                  .h([dt] { return dt_points(std::min(dt.geo().rows_height, axis::NATIVE_CAP)); })
                                  .on_wheel([dt, move_rows](const ops::WheelEvent& e) {
                                      const double step = reactive::untracked([&] { return dt.geo().row_height; });
                                      const double dy = e.delta_mode == ops::DeltaMode::Lines
                                                            ? double{e.delta.y.value} * step
                                                            : double{e.delta.y.value};
                                      const double from = reactive::untracked([&] { return dt.geo().offset_y; });
                                      move_rows(from + dy);
                                  })
                                  .into_element();
                          ElNode scroller =
                              kiv_core::element::host::Scroll()
                                  .scrollbar(true)
                                  .test_id(SharedString("data-table-proportional-scrollbar"))
                                  .app_class(SharedString("absolute right-0 bottom-0 w-[12px]"))
                                  .top([dt] { return dt_points(dt.geo().header_height); })
                                  .listen_scroll(
                                      ops::EventKind::Scroll,
                                      builder::Listener<kiv_core::element::events::Point>::of_event(
                                          [dt, echo, move_rows](const kiv_core::element::events::Point& at) {
                                              const float y = at.y.value;
                                              if (*echo && std::fabs(**echo - y) <= 0.5f) return;
                                              const geometry::Geo g = reactive::untracked([&] { return dt.geo(); });
                                              const axis::Axis v = g.vertical();
                                              double offset = y;
                                              if (v.projected())
                                                  offset = double{y} * std::max(g.rows_height - g.body_height, 0.0) /
                                                           std::max(std::min(g.rows_height, axis::NATIVE_CAP) - g.body_height, 1.0);
                                              move_rows(std::max(offset, 0.0));
                                          }))
                                  .on_layout([follow](const kiv_core::element::events::Rect&) {
                                      reactive::untracked([&] { follow(true); });
                                  })
                                  .child(std::move(track))
                                  .into_element();
                          kiv_core::element::host::set(
                              scroller, ops::Prop(ops::prop::Scroll{ops::ScrollProp(ops::scroll_prop::Bounces{false})}));
                          bind_ref(scroller, bar);
                          return scroller;
                      })
        .into_element();
}

// A slot prop's content where it is placed: the named slot's children, nothing without one.
ElNode dt_slot(const kiv_core::element::prop::Prop<std::optional<builder::Slot>>& slot) {
    return flow::dynamic(flow::render_of([slot]() -> flow::Elements {
        const auto named = slot.get();
        if (!named) return {};
        return flow::into_elements(named->element());
    }));
}

ElNode dt_overlays(const Dt& dt) {
    ElNode layer = View()
                       .app_class(SharedString("absolute left-0 right-0 bottom-0"))
                       .top([dt] { return dt_points(dt.geo().header_height); })
                       .pointer_events(kiv_core::props::PointerEvents::BoxNone)
                       .into_element();
    layer.children.push_back(
        flow::when([dt] { return dt.row_count() == 0 && !dt.props().loading.get(); },
                   [dt] {
                       return View()
                           .test_id(SharedString("dt-empty"))
                           .inline_style([dt] { return dt_parts_style(dt, {DataTablePart::Empty}); })
.app_class([dt] {
                               return dt_class(dt, DataTablePart::Empty, "absolute inset-0 flex-col items-center justify-center");
                           })
                           .child(dt_slot(dt.props().empty))
                           .into_element();
                   })
            .into_element());
    layer.children.push_back(flow::when([dt] { return dt.props().loading.get(); },
                                        [dt] {
                                            return View()
                                                .test_id(SharedString("dt-loading"))
                                                .app_class(SharedString("absolute inset-0"))
                                                .child(dt_slot(dt.props().loading_view))
                                                .into_element();
                                        })
                                 .into_element());
    return layer;
}

enum class DtKey : uint8_t { Up, Down, Left, Right, PageUp, PageDown, Home, End, Escape, Copy };

// The keys of a focused table; Tab and Shift-Tab move like the arrows except in character-cell
// hosts, where they keep moving focus.
constexpr keys::Entry<DtKey> DT_KEYS[] = {
    {"up", true, DtKey::Up},           {"down", true, DtKey::Down},         {"left", true, DtKey::Left},
    {"right", true, DtKey::Right},     {"shift+tab", false, DtKey::Left},   {"tab", false, DtKey::Right},
    {"pageup", true, DtKey::PageUp},   {"pagedown", true, DtKey::PageDown}, {"home", true, DtKey::Home},
    {"end", true, DtKey::End},         {"escape", false, DtKey::Escape},    {"mod+c", false, DtKey::Copy},
};
constexpr keys::Entry<DtKey> DT_KEYS_NO_TAB[] = {
    {"up", true, DtKey::Up},           {"down", true, DtKey::Down},         {"left", true, DtKey::Left},
    {"right", true, DtKey::Right},     {"pageup", true, DtKey::PageUp},     {"pagedown", true, DtKey::PageDown},
    {"home", true, DtKey::Home},       {"end", true, DtKey::End},           {"escape", false, DtKey::Escape},
    {"mod+c", false, DtKey::Copy},
};

// Scrolls the selected row (or the selected column) into view.
void dt_reveal(const Dt& dt, const kiv_core::element::element_ref::ElementRef& scroller) {
    const Selected s = dt.selected();
    if (s.kind != Selected::Kind::Row && s.kind != Selected::Kind::Cell) return;
    const geometry::Geo g = dt.geo();
    const double to = axis::reveal_offset(double(s.row) * g.row_height, g.row_height, g.offset_y, g.body_height);
    if (to == g.offset_y) return;
    const float native = g.vertical().scroll_points(to);
    scroller.scroll_to(0, native, false);
}

void dt_bind_keys(const Dt& dt, Memo<bool> focused, const kiv_core::element::element_ref::ElementRef& scroller,
                  const kiv_core::element::element_ref::ElementRef& root) {
    const bool tabs = ambient::idiom() != kiv_core::platform::Idiom::Terminal;
    keys::bind<DtKey>(focused, keys::When::NotEditing, true,
                      tabs ? std::span<const keys::Entry<DtKey>>(DT_KEYS) : std::span<const keys::Entry<DtKey>>(DT_KEYS_NO_TAB),
                      [dt, scroller, root](DtKey key) {
                          reactive::untracked([&] {
                              const geometry::Geo g = dt.geo();
                              const uint64_t page = selection::page_rows(g.body_height, g.row_height);
                              switch (key) {
                              case DtKey::Up: dt.key_move(selection::KeyMove::Up, page); break;
                              case DtKey::Down: dt.key_move(selection::KeyMove::Down, page); break;
                              case DtKey::Left: dt.key_move(selection::KeyMove::Left, page); break;
                              case DtKey::Right: dt.key_move(selection::KeyMove::Right, page); break;
                              case DtKey::PageUp: dt.key_move(selection::KeyMove::PageUp, page); break;
                              case DtKey::PageDown: dt.key_move(selection::KeyMove::PageDown, page); break;
                              case DtKey::Home: dt.key_move(selection::KeyMove::Home, page); break;
                              case DtKey::End: dt.key_move(selection::KeyMove::End, page); break;
                              case DtKey::Escape:
                                  // With nothing to clear, Escape leaves the table.
                                  if (!dt.escape()) root.blur();
                                  return;
                              case DtKey::Copy: dt.copy_selection(); return;
                              }
                              dt_reveal(dt, scroller);
                          });
                      });
}

}  // namespace

ElNode render(const Dt& dt) {
    const auto scroller = ambient::element_ref();
    const auto across = ambient::element_ref();
    dt.scrollers().vertical = scroller;
    dt.scrollers().horizontal = across;
    const auto root_ref = ambient::element_ref();
    dt.scrollers().root = root_ref;
    reactive::register_api(dt.emit_id(), DataTableApi{std::make_shared<const DataTableHandles>(
                                             DataTableHandles{dt, scroller, across, root_ref})});
    const DtCustomCells cells = std::make_shared<DtCustomCellList>();
    const DtMirrorRecord mirror = std::make_shared<DtMirror>();
    mirror->strip = ambient::element_ref();
    const auto focused = reactive::Signal<bool>::new_(false);
    dt_bind_keys(dt, reactive::computed([focused] { return focused.get(); }), scroller, root_ref);

    const auto viewport = dt.viewport();
    ElNode frame = View()
                       .app_class(SharedString("absolute inset-0"))
                       .on_layout([viewport](const kiv_core::element::events::Rect& b) {
                           viewport.set({b.size.width.value, b.size.height.value});
                       })
                       .into_element();
    const auto rendered = reactive::computed([dt] { return dt.props().render_cell.get().has_value(); });
    frame.children.push_back(flow::dynamic(flow::render_of([dt, cells, rendered]() -> flow::Elements {
        cells->rendered = rendered.get();
        return flow::into_elements(reactive::untracked([&] { return dt_body(dt, cells); }));
    })));
    frame.children.push_back(dt_hit_layer(dt, cells, mirror));
    frame.children.push_back(dt_header(dt));
    frame.children.push_back(dt_strip(dt, mirror));
    frame.children.push_back(dt_proportional_bar(dt));
    frame.children.push_back(dt_overlays(dt));

    auto root = View()
                    .role(ops::AccessibilityRole::Grid)
                    .optional_label(dt.props().accessibility_label)
                    .focusable(true)
                    .on_focus([focused] { focused.set(true); })
                    .on_blur([focused] { focused.set(false); })
                    .text_size([dt] { return Length(Points(geometry::used_font_size(dt.props().font_size.get().value))); })
                    .inline_style([dt] { return dt_parts_style(dt, {DataTablePart::Root}); })
.app_class([dt] { return dt_class(dt, DataTablePart::Root, "relative overflow-hidden bg-background"); });
    if (const auto family = reactive::untracked([&] { return dt.props().font_family.get(); }))
        root = std::move(root).font_family(*family);
    ElNode root_el = std::move(root).child(std::move(frame)).into_element();
    bind_ref(root_el, root_ref);
    return root_el;
}

}  // namespace kiv_base::data_table::view
