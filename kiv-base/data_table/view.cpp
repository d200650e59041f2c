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
#include "kiv-base/keys/keys.h"

#include "kiv-core/element/ambient.h"
#include "kiv-core/element/ambient_requests.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/flow/region.h"
#include "kiv-core/element/flow/rows.h"
#include "kiv-core/element/host/elements.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/element/responder/responder.h"
#include "kiv-core/ops/payload.h"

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
    Memo<axis::Range> rows;
    Memo<uint64_t> base;
    Memo<size_t> slot_count;
    Memo<std::vector<size_t>> slots;
};

DtWindows dt_windows(const Dt& dt) {
    DtWindows w;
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
    case Region::Left:
        for (size_t p = 0; p < set.left(); ++p) out.push_back(set.order()[p]);
        break;
    case Region::Right:
        for (size_t p = set.count() - set.right(); p < set.count(); ++p) out.push_back(set.order()[p]);
        break;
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

// The text of a loaded cell; empty for a row that is not loaded.
SharedString dt_cell_text(const Dt& dt, uint64_t row, size_t column) {
    const uint32_t start = dt.props().data_start.get();
    if (row < start) return SharedString();
    const uint64_t local = row - start;
    SharedString key;
    {
        (void)dt.layout_rev().get();
        StateCell::Read state(dt.state());
        if (column >= state->list.size()) return SharedString();
        key = state->list[column].key;
    }
    return reactive::Node(dt.props().data.handle()).with<data::DataTableRows>("a prop", [&](const data::DataTableRows& rows) {
        if (local >= rows.loaded_rows()) return SharedString();
        return rows.cell(static_cast<size_t>(local), key.view(), column).text();
    });
}

bool dt_row_selected(const Dt& dt, uint64_t row) {
    (void)dt.selection_rev().get();
    const Selected s = dt.selected();
    return (s.kind == Selected::Kind::Row && s.row == row);
}

bool dt_cell_selected(const Dt& dt, uint64_t row, size_t column) {
    (void)dt.selection_rev().get();
    const Selected s = dt.selected();
    return (s.kind == Selected::Kind::Column && s.column == column) ||
           (s.kind == Selected::Kind::Cell && s.row == row && s.column == column);
}

// One body cell of a row: placed at its column's offset within the region.
ElNode dt_cell(const Dt& dt, uint64_t row, size_t column, Region region) {
    const auto text = reactive::computed([dt, row, column] { return dt_cell_text(dt, row, column); });
    const auto left = [dt, column, region] {
        (void)dt.layout_rev().get();
        StateCell::Read state(dt.state());
        const columns::Columns& set = state->set;
        if (column >= set.count()) return dt_points(0);
        const size_t first = dt_region_first(set, region);
        return dt_points(set.offsets()[set.position()[column]] - set.offsets()[first]);
    };
    const auto width = [dt, column] {
        (void)dt.layout_rev().get();
        StateCell::Read state(dt.state());
        if (column >= state->set.count()) return dt_points(0);
        return dt_points(state->set.widths()[column]);
    };
    const auto justify = [dt, column] {
        (void)dt.layout_rev().get();
        StateCell::Read state(dt.state());
        const auto align = column < state->list.size() ? state->list[column].align : DataTableAlign::Start;
        return align == DataTableAlign::End ? "justify-end" : align == DataTableAlign::Center ? "justify-center" : "";
    };
    const auto klass = [dt, row, column, justify] {
        std::string c = fmt::format("absolute top-0 bottom-0 flex-row items-center px-2 overflow-hidden {}", justify());
        if (dt_cell_selected(dt, row, column)) c += " bg-[#bfdbfe]";
        const parts::DataTableClasses classes = dt.props().classes.get();
        if (classes.get(DataTablePart::Cell)) c += " " + classes.get(DataTablePart::Cell)->str();
        if (dt_cell_selected(dt, row, column) && classes.get(DataTablePart::CellSelected))
            c += " " + classes.get(DataTablePart::CellSelected)->str();
        return SharedString(c);
    };
    return View()
        .test_id(SharedString(fmt::format("cell:{}:{}", row, column)))
        .app_class(klass)
        .left(left)
        .w(width)
        .child(Text([text] { return text.get(); }).app_class(SharedString("text-[#0f172a]")))
        .into_element();
}

// One row of a region while its slot shows a row.
ElNode dt_body_row(const Dt& dt, uint64_t row, Region region, const DtWindows& windows) {
    const Memo<uint64_t> base = windows.base;
    const auto top = [dt, row, base] {
        const geometry::Geo g = dt.geo();
        const uint64_t b = base.get();
        return dt_points(row >= b ? double(row - b) * g.row_height : -double(b - row) * g.row_height);
    };
    const auto height = [dt] { return dt_points(dt.geo().row_height); };
    const auto klass = [dt, row, region] {
        std::string c = "absolute left-0 right-0";
        const bool selected = dt_row_selected(dt, row);
        const bool odd = row % 2 == 1;
        const bool hovered = region != Region::RowHeader && dt.hovered_row().get() == row;
        if (selected)
            c += " bg-[#dbeafe]";
        else if (hovered)
            c += " bg-[#eef2ff]";
        else if (dt.props().stripe.get() && odd)
            c += " bg-[#f1f5f9]";
        else if (region == Region::RowHeader)
            c += " bg-[#f8fafc]";
        else
            c += " bg-[#ffffff]";
        c += " border-b border-[#e2e8f0]";
        const parts::DataTableClasses classes = dt.props().classes.get();
        const auto add = [&](DataTablePart part) {
            if (classes.get(part)) c += " " + classes.get(part)->str();
        };
        add(region == Region::RowHeader ? DataTablePart::RowHeader : DataTablePart::Row);
        if (odd) add(DataTablePart::RowOdd);
        if (dt.hovered_row().get() == row) add(DataTablePart::RowHover);
        if (selected) add(DataTablePart::RowSelected);
        return SharedString(c);
    };
    auto el = View().app_class(klass).top(top).h(height);
    if (region == Region::RowHeader)
        return std::move(el)
            .test_id(SharedString(fmt::format("rownum:{}", row)))
            .child(View()
                       .app_class(SharedString("absolute inset-0 flex-row items-center justify-end px-2"))
                       .child(Text(SharedString(fmt::format("{}", row + 1))).app_class(SharedString("text-[#64748b]"))))
            .into_element();
    const auto cols = reactive::computed([dt, region] { return dt_region_columns(dt, region); });
    return std::move(el)
        .test_id(SharedString(fmt::format("row:{}:{}", row, static_cast<int>(region))))
        .child(flow::each(
            cols, [](const size_t& c) { return c; },
            [dt, row, region](reactive::ReadSignal<size_t> c, reactive::ReadSignal<size_t>) {
                return dt_cell(dt, row, c.get_untracked(), region);
            }))
        .into_element();
}

// A region of the body: its clip, its inner layer placed from the row base, and the slot rows.
ElNode dt_region(const Dt& dt, Region region, const DtWindows& windows) {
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
                              [dt, region, count, rows, w](reactive::ReadSignal<size_t> slot, reactive::ReadSignal<size_t>) {
                                  const size_t k = slot.get_untracked();
                                  const auto shown = reactive::computed(
                                      [count, rows, k] { return axis::Slots::item(k, count.get(), rows.get()); });
                                  // The slot keeps one node of its own while the row it shows comes
                                  // and goes.
                                  return View()
                                      .app_class(SharedString("absolute left-0 right-0 top-0"))
                                      .child(flow::dynamic(flow::render_of([dt, region, shown, w]() -> flow::Elements {
                                          const auto row = shown.get();
                                          if (!row) return {};
                                          return flow::into_elements(dt_body_row(dt, *row, region, w));
                                      })))
                                      .into_element();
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

ElNode dt_body(const Dt& dt) {
    const DtWindows windows = dt_windows(dt);
    ElNode body = View()
                      .app_class(SharedString("absolute left-0 right-0 bottom-0 overflow-hidden"))
                      .top([dt] { return dt_points(dt.geo().header_height); })
                      .into_element();
    for (const Region region : {Region::Middle, Region::Left, Region::Right, Region::RowHeader})
        body.children.push_back(dt_present(dt, region, [dt, region, windows] { return dt_region(dt, region, windows); }));
    // The lines at the inner edges of the fixed regions.
    for (const Region side : {Region::Left, Region::Right})
        body.children.push_back(dt_present(dt, side, [dt, side] {
            return View()
                .app_class([dt] { return dt_class(dt, DataTablePart::FixedEdge, "absolute top-0 bottom-0 bg-[#cbd5e1]"); })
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

void dt_body_press(const Dt& dt, const ops::PressEvent& e, float native_y) {
    reactive::untracked([&] {
        const DtHit hit = dt_hit(dt, e.position.x.value, e.position.y.value - native_y);
        dt.set_menu_target(std::nullopt);
        if (!hit.row) return;
        const bool platform = ambient::os() == kiv_core::platform::OsKind::Macos;
        const bool shift = e.modifiers.shift;
        const bool control = e.modifiers.control;
        const bool primary = platform ? e.modifiers.platform : control;
        DataTableColumns list;
        {
            StateCell::Read state(dt.state());
            list = state->list;
        }
        selection::RowPress press{*hit.row, hit.column, std::max<uint32_t>(e.click_count, 1), shift || primary};
        const auto next = selection::press_selection(dt_rules(dt, &list), dt.selected(), press);
        if (next) dt.set_selection(*next, true);
        DataTablePress out;
        out.row = static_cast<uint32_t>(std::min<uint64_t>(*hit.row, UINT32_MAX));
        if (hit.column) out.column = static_cast<uint32_t>(*hit.column);
        out.clicks = press.count;
        out.shift = shift;
        out.control = control;
        out.alt = e.modifiers.alt;
        out.platform = e.modifiers.platform;
        dt_emit(dt, DataTableEvent::row_press(out));
        if (press.count == 2) {
            const Selected target = hit.column ? Selected::of_cell(*hit.row, *hit.column) : Selected::of_row(*hit.row);
            dt_emit(dt, DataTableEvent::double_press(DataTableTarget::of(target)));
        }
    });
}

// A context menu over the body: the row (and, with cell selection, the cell) becomes the menu
// target; the request reports what is under it and where on the page a menu should open.
void dt_body_context_menu(const Dt& dt, const ops::ContextMenuEvent& e, float native_y) {
    reactive::untracked([&] {
        const DtHit hit = dt_hit(dt, e.position.x.value, e.position.y.value - native_y);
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

// The hit layer: a scroll view over the body whose content is the rows' native extent; wheel
// scrolling moves the native position the geometry reads, a press is found by its point.
ElNode dt_hit_layer(const Dt& dt, kiv_core::element::element_ref::ElementRef scroller) {
    const auto native_y = dt.native_y();
    auto spacer = View()
                      .test_id(SharedString("dt-content"))
                      .focusable(false)
                      .w([dt] { return dt_points(std::max(0.0, dt.geo().horizontal().view + dt.geo().left_width)); })
                      .h([dt] { return dt_points(dt.geo().vertical().native_extent()); })
                      .on_press([dt, native_y](const ops::PressEvent& e) {
                          dt_body_press(dt, e, native_y.get_untracked());
                      })
                      .on_mouse_move([dt, native_y](const ops::MouseEvent& e) {
                          // A move with a button held is a drag, not a hover.
                          if (e.pressed_button) return;
                          reactive::untracked([&] {
                              dt.hover(dt_hit(dt, e.position.x.value, e.position.y.value - native_y.get_untracked()).row);
                          });
                      })
                      .on_mouse_leave([dt] { reactive::untracked([&] { dt.hover(std::nullopt); }); })
                      .on_context_menu([dt, native_y](const ops::ContextMenuEvent& e) {
                          dt_body_context_menu(dt, e, native_y.get_untracked());
                      });
    ElNode scroll = kiv_core::element::host::Scroll()
                        .scrollbar(true)
                        .test_id(SharedString("dt-hit"))
                        .app_class(SharedString("absolute left-0 right-0 bottom-0"))
                        .top([dt] { return dt_points(dt.geo().header_height); })
                        .listen_scroll(ops::EventKind::Scroll,
                                       builder::Listener<kiv_core::element::events::Point>::of_event(
                                           [native_y](const kiv_core::element::events::Point& at) {
                                               native_y.set(at.y.value);
                                           }))
                        .child(std::move(spacer))
                        .into_element();
    if (const auto target = scroller.target()) scroll.attrs.mut().target = *target;
    return scroll;
}

// The sort mark of a header cell: an arrow for the sorted direction, a faint pair when unsorted.
std::string_view dt_sort_mark(const std::optional<DataTableSort>& sort, const SharedString& key) {
    if (!sort || sort->key != key) return "\u2195";
    return sort->direction == DataTableSortDirection::Ascending ? "\u2191" : "\u2193";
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
B dt_move_gesture(B cell, const Dt& dt, size_t column, std::shared_ptr<bool> swallow,
                  std::shared_ptr<std::optional<double>> page_left) {
    namespace responder = kiv_core::element::responder;
    const auto granted_at = std::make_shared<double>(0);
    responder::of(cell.node()).keeps_touch = true;
    return std::move(cell)
        // A drag whose press the platform cancels leaves the flag set: a new press starts clean.
        .on_press_down([swallow](const ops::PressEvent&) { *swallow = false; })
        .claim_touches(responder::TouchClaim::deciding(
            [dt, column](const responder::ClaimRequest& request) {
                const double dx = std::fabs(request.pan.translation.x.value);
                const double dy = std::fabs(request.pan.translation.y.value);
                if (dx > gestures::DRAG_SLOP && dx > dy && reactive::untracked([&] { return dt.movable(column); }))
                    request.claim = true;
            },
            responder::ClaimPhase::Move))
        .on_responder_grant([dt, column, swallow, granted_at](const responder::ResponderEvent& e) {
            *swallow = true;
            *granted_at = e.page.x.value;
            reactive::untracked([&] { dt.start_move(column); });
        })
        .on_responder_move([dt, column, granted_at, page_left](const responder::ResponderEvent& e) {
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
                    edge = dt_column_screen_left(state->set, g, column);
                }
                dt.move_to(g.row_header_width + edge + e.location.x.value, dx);
            });
        })
        .on_responder_release([dt](const responder::ResponderEvent&) { reactive::untracked([&] { dt.move_end(true); }); })
        .on_responder_terminate(
            [dt](const responder::ResponderEvent&) { reactive::untracked([&] { dt.move_end(false); }); });
}

ElNode dt_header_cell(const Dt& dt, size_t column, Region region, std::shared_ptr<std::optional<double>> page_left) {
    const auto info = [dt, column] {
        (void)dt.layout_rev().get();
        StateCell::Read state(dt.state());
        return column < state->list.size() ? state->list[column] : DataTableColumn{};
    };
    const DataTableColumn col = reactive::untracked(info);
    const SharedString key = col.key;
    const auto left = [dt, column, region] {
        (void)dt.layout_rev().get();
        StateCell::Read state(dt.state());
        const columns::Columns& set = state->set;
        if (column >= set.count()) return dt_points(0);
        return dt_points(set.offsets()[set.position()[column]] - set.offsets()[dt_region_first(set, region)]);
    };
    const auto width = [dt, column] {
        (void)dt.layout_rev().get();
        StateCell::Read state(dt.state());
        return dt_points(column < state->set.count() ? state->set.widths()[column] : 0);
    };
    const auto klass = [dt, column, key] {
        const auto sort = dt.props().sort.get();
        const bool sorted = sort && sort->key == key;
        (void)dt.selection_rev().get();
        const Selected s = dt.selected();
        const bool selected = s.kind == Selected::Kind::Column && s.column == column;
        std::string c = "absolute flex-row items-center px-2 overflow-hidden border-b border-[#cbd5e1]";
        c += selected ? " bg-[#bfdbfe]" : " bg-[#f1f5f9]";
        const parts::DataTableClasses classes = dt.props().classes.get();
        const auto add = [&](DataTablePart part) {
            if (classes.get(part)) c += " " + classes.get(part)->str();
        };
        const auto move = dt.moving().get();
        bool dragging = false;
        if (move && move->moved) {
            StateCell::Read state(dt.state());
            dragging = column < state->set.count() && state->set.position()[column] == move->from;
        }
        if (dragging) c += " opacity-50";
        add(DataTablePart::HeaderCell);
        if (sorted) add(DataTablePart::HeaderCellSorted);
        if (selected) add(DataTablePart::HeaderCellSelected);
        if (dragging) add(DataTablePart::HeaderCellDragging);
        return SharedString(c);
    };
    const auto swallow = std::make_shared<bool>(false);
    auto cell = View()
                    .test_id(SharedString(fmt::format("head:{}", key.view())))
                    .focusable(false)
                    .app_class(klass)
                    .left(left)
                    .w(width)
                    // The last of the header's bands; the group rows take the ones above.
                    .top([dt] {
                        const float bands = static_cast<float>(dt.props().groups.get().size() + 1);
                        return dt_points(dt.geo().header_height / bands * (bands - 1));
                    })
                    .h([dt] {
                        const float bands = static_cast<float>(dt.props().groups.get().size() + 1);
                        return dt_points(dt.geo().header_height / bands);
                    })
                    .on_press([dt, column, swallow](const ops::PressEvent& e) {
                        // The press that ends a title drag is no press on the title.
                        if (*swallow) {
                            *swallow = false;
                            return;
                        }
                        reactive::untracked([&] {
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
                    .on_context_menu([dt, column](const ops::ContextMenuEvent& e) {
                        reactive::untracked([&] {
                            dt.set_menu_target(std::pair(std::optional<uint64_t>(), std::optional<size_t>(column)));
                            dt.selection_rev().set(dt.selection_rev().get_untracked() + 1);
                            DataTableContextMenu out;
                            out.column = static_cast<uint32_t>(std::min<size_t>(column, UINT32_MAX));
                            out.x = e.page_position.x;
                            out.y = e.page_position.y;
                            dt_emit(dt, DataTableEvent::context_menu(out));
                        });
                    })
                    .child(Text(col.shown_title()).app_class(SharedString("font-semibold text-[#334155]")));
    cell = dt_move_gesture(std::move(cell), dt, column, swallow, std::move(page_left));
    if (!col.sortable) return std::move(cell).into_element();
    const auto mark = [dt, key] { return SharedString(std::string(dt_sort_mark(dt.props().sort.get(), key))); };
    const auto mark_class = [dt, key] {
        const auto sort = dt.props().sort.get();
        const bool sorted = sort && sort->key == key;
        std::string c = sorted ? "ml-1 text-[#0f172a]" : "ml-1 text-[#94a3b8]";
        const parts::DataTableClasses classes = dt.props().classes.get();
        if (classes.get(DataTablePart::SortIndicator)) c += " " + classes.get(DataTablePart::SortIndicator)->str();
        const auto dir = sorted ? (sort->direction == DataTableSortDirection::Ascending ? DataTablePart::SortAscending
                                                                                        : DataTablePart::SortDescending)
                                : DataTablePart::SortIndicator;
        if (sorted && classes.get(dir)) c += " " + classes.get(dir)->str();
        return SharedString(c);
    };
    return std::move(cell)
        .child(View()
                   .test_id(SharedString(fmt::format("sort:{}", key.view())))
                   .focusable(false)
                   .app_class(SharedString("px-1"))
                   .on_press([dt, key](const ops::PressEvent&) {
                       reactive::untracked([&] {
                           dt_emit(dt, DataTableEvent::sort_change(sort_next(dt.props().sort.get(), key)));
                       });
                   })
                   .child(Text(mark).app_class(mark_class)))
        .into_element();
}

// One group band over the display positions it covers, placed as the header cells of its region
// are; a start past the column set gives no geometry.
ElNode dt_group_cell(const Dt& dt, const groups::GroupCell& cell, Region region) {
    const size_t row = cell.row;
    const size_t start = cell.start;
    const size_t end = cell.end;
    const auto band = [dt] {
        const float bands = static_cast<float>(dt.props().groups.get().size() + 1);
        return dt.geo().header_height / bands;
    };
    return View()
        .test_id(SharedString(fmt::format("group:{}:{}", row, start)))
        .app_class([dt] {
            return dt_class(dt, DataTablePart::GroupCell,
                            "absolute flex-row items-center justify-center overflow-hidden bg-[#e2e8f0] border-b border-r "
                            "border-[#cbd5e1]");
        })
        .top([dt, band, row] {
            const size_t g = dt.props().groups.get().size();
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
        .child(Text(cell.label).app_class(SharedString("font-semibold text-[#334155]")))
        .into_element();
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
                   .child(flow::each(
                       cols, [](const size_t& c) { return c; },
                       [dt, region, page_left](reactive::ReadSignal<size_t> c, reactive::ReadSignal<size_t>) {
                           return dt_header_cell(dt, c.get_untracked(), region, page_left);
                       })))
        .into_element();
}

ElNode dt_header(const Dt& dt) {
    // The header starts at the table's left edge: the mouse over it tells where that is on the page.
    const auto page_left = std::make_shared<std::optional<double>>();
    ElNode header = View()
                        .on_mouse_move([page_left](const ops::MouseEvent& e) {
                            *page_left = double{e.page_position.x.value} - e.position.x.value;
                        })
                        .app_class([dt] { return dt_class(dt, DataTablePart::Header, "absolute top-0 left-0 right-0 overflow-hidden bg-[#f1f5f9]"); })
                        .h([dt] { return dt_points(dt.geo().header_height); })
                        .into_element();
    for (const Region region : {Region::Middle, Region::Left, Region::Right})
        header.children.push_back(
            dt_present(dt, region, [dt, region, page_left] { return dt_header_region(dt, region, page_left); }));
    header.children.push_back(flow::when([dt] { return dt.row_header_shown(); },
                                         [dt] {
                                             return View()
                                                 .app_class([dt] {
                                                     return dt_class(dt, DataTablePart::RowHeaderCorner,
                                                                     "absolute top-0 bottom-0 left-0 bg-[#f1f5f9] border-b border-[#cbd5e1]");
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
                           .app_class([dt] { return dt_class(dt, DataTablePart::MoveIndicator, "absolute top-0 bottom-0 bg-[#2563eb]"); })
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

constexpr keys::Entry<DtKey> DT_KEYS[] = {
    {"up", true, DtKey::Up},           {"down", true, DtKey::Down},         {"left", true, DtKey::Left},
    {"right", true, DtKey::Right},     {"pageup", true, DtKey::PageUp},     {"pagedown", true, DtKey::PageDown},
    {"home", false, DtKey::Home},      {"end", false, DtKey::End},          {"escape", false, DtKey::Escape},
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
    scroller.scroll_to(dt.native_x().get_untracked(), native, false);
}

void dt_bind_keys(const Dt& dt, Memo<bool> focused, const kiv_core::element::element_ref::ElementRef& scroller) {
    keys::bind<DtKey>(focused, keys::When::NotEditing, true, std::span<const keys::Entry<DtKey>>(DT_KEYS),
                      [dt, scroller](DtKey key) {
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
                              case DtKey::Escape: (void)dt.escape(); return;
                              case DtKey::Copy: dt.copy_selection(); return;
                              }
                              dt_reveal(dt, scroller);
                          });
                      });
}

}  // namespace

ElNode render(const Dt& dt) {
    const auto scroller = ambient::element_ref();
    const auto root_ref = ambient::element_ref();
    reactive::register_api(dt.emit_id(),
                           DataTableApi{std::make_shared<const DataTableHandles>(DataTableHandles{dt, scroller, root_ref})});
    const auto focused = reactive::Signal<bool>::new_(false);
    dt_bind_keys(dt, reactive::computed([focused] { return focused.get(); }), scroller);

    const auto viewport = dt.viewport();
    ElNode frame = View()
                       .app_class(SharedString("absolute inset-0"))
                       .on_layout([viewport](const kiv_core::element::events::Rect& b) {
                           viewport.set({b.size.width.value, b.size.height.value});
                       })
                       .into_element();
    frame.children.push_back(dt_body(dt));
    frame.children.push_back(dt_hit_layer(dt, scroller));
    frame.children.push_back(dt_header(dt));
    frame.children.push_back(dt_overlays(dt));

    auto root = View()
                    .role(ops::AccessibilityRole::Grid)
                    .optional_label(dt.props().accessibility_label)
                    .focusable(true)
                    .on_focus([focused] { focused.set(true); })
                    .on_blur([focused] { focused.set(false); })
                    .text_size([dt] { return Length(Points(dt.props().font_size.get())); })
                    .app_class([dt] { return dt_class(dt, DataTablePart::Root, "relative overflow-hidden bg-[#ffffff]"); });
    if (const auto family = reactive::untracked([&] { return dt.props().font_family.get(); }))
        root = std::move(root).font_family(*family);
    ElNode root_el = std::move(root).child(std::move(frame)).into_element();
    if (const auto target = root_ref.target()) root_el.attrs.mut().target = *target;
    return root_el;
}

}  // namespace kiv_base::data_table::view
