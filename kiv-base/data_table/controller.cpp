// The controller's state record, its column and selection effects, and the selection operations.

#include "kiv-base/data_table/controller.h"

#include "kiv-base/data_table/gestures.h"
#include "kiv-base/data_table/geometry.h"
#include "kiv-base/data_table/groups.h"

#include "kiv-core/element/ambient.h"
#include "kiv-core/element/ambient_requests.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/fatal.h"
#include "kiv-core/log/log.h"
#include "kiv-core/ops/command.h"
#include "kiv-core/time/time.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace kiv_base::data_table::controller {

namespace {

constexpr std::string_view DT_CONTROLLER_TARGET = "kiv_base::data_table::controller";
// The root node, which takes the clipboard commands.
constexpr uint32_t DT_CONTROLLER_ROOT = 1;

namespace reactive = kiv_core::element::reactive;

}  // namespace

Dt::Dt(const DataTableProps& props, uint32_t emit_id)
    : m_props(props),
      m_emit_id(emit_id),
      m_layout_rev(reactive::Signal<uint64_t>::new_(0)),
      m_selection_rev(reactive::Signal<uint64_t>::new_(0)),
      m_state(std::make_shared<StateCell>("the data table's state")),
      m_viewport(reactive::Signal<std::pair<float, float>>::new_({0.0f, 0.0f})),
      m_native_x(reactive::Signal<float>::new_(0.0f)),
      m_native_y(reactive::Signal<float>::new_(0.0f)),
      m_hit_width(reactive::Signal<std::optional<float>>::new_(std::nullopt)),
      m_moving(reactive::Signal<std::optional<MoveDrag>>::new_(std::nullopt)),
      m_hovered_row(reactive::Signal<std::optional<uint64_t>>::new_(std::nullopt)) {
    namespace ambient = kiv_core::element::ambient;
    const bool desktop = ambient::is_desktop();
    const bool web = ambient::os() == kiv_core::platform::OsKind::Web;
    m_anchored = desktop && !web ? false : ambient::idiom() != kiv_core::platform::Idiom::Terminal;
    m_anchor_x = reactive::Signal<axis::Anchor>::new_(axis::Anchor{});
    m_anchor_y = reactive::Signal<axis::Anchor>::new_(axis::Anchor{});
    m_web_desktop = desktop && web;
    m_pending_x = reactive::Signal<std::optional<axis::Anchor>>::new_(std::nullopt);
    m_pending_y = reactive::Signal<std::optional<axis::Anchor>>::new_(std::nullopt);
    m_scrollers = std::make_shared<Scrollers>();
    m_resizing = std::make_shared<Resizing>();
}

Dt Dt::make(const DataTableProps& props, uint32_t emit_id) {
    Dt dt(props, emit_id);
    // Both memos are made before the copies the table hands out, so that every copy reads them.
    if (kiv_core::element::ambient::idiom() == kiv_core::platform::Idiom::Terminal) {
        // A character cell is the height of "0" whatever the font; where text is drawn in pixels the
        // table's own font sets it, so the rows hold their texts' glyphs whole.
        const Dt fonts = dt;
        dt.m_cell_line = reactive::computed([fonts] {
            const auto cell = kiv_core::element::ambient::text_metrics(fonts.font_css(), "0");
            // At least a point, as the row height is: a font that measures nothing still shows a line.
            return std::max(cell.ascent + cell.descent, decltype(cell.ascent + cell.descent)(1));
        });
    }
    const Dt sources = dt;
    dt.m_geo = reactive::computed([sources] { return sources.compute_geo(); });
    dt.sync_columns();
    dt.sync_selection();
    dt.report();
    return dt;
}

uint64_t Dt::row_count() const {
    const auto given = m_props.row_count.get();
    const uint32_t start = m_props.data_start.get();
    if (given) return *given;
    // The rows are read in place, tracked: only their count is wanted.
    const uint64_t loaded = reactive::Node(m_props.data.handle())
                                .with<data::DataTableRows>("a prop", [](const data::DataTableRows& rows) {
                                    return static_cast<uint64_t>(rows.loaded_rows());
                                });
    return geometry::row_count(given, start, loaded);
}

selection::Selectable Dt::selectable_kinds() const {
    return selection::Selectable{m_props.row_selectable.get(), m_props.column_selectable.get(),
                                 m_props.cell_selectable.get()};
}

Selected Dt::selected() const {
    StateCell::Read state(*m_state);
    return state->selected;
}

void Dt::emit(DataTableEvent event) const {
    reactive::emit(m_emit_id, std::make_unique<DataTableEvent>(std::move(event)));
}

void Dt::set_selection(const Selected& next, bool notify) const {
    bool same = false;
    {
        StateCell::Write state(*m_state);
        same = state->selected == next;
        state->selected = next;
    }
    if (same) return;
    m_selection_rev.set(m_selection_rev.get_untracked() + 1);
    if (notify) {
        std::optional<DataTableTarget> target;
        if (next.kind != Selected::Kind::None) target = DataTableTarget::of(next);
        emit(DataTableEvent::selection_change(target));
    }
}

void Dt::clamp_selection(const selection::Selectable& kinds) const {
    const uint64_t rows = reactive::untracked([&] { return row_count(); });
    bool dropped = false;
    {
        StateCell::Write state(*m_state);
        if (!selection::survives(state->selected, kinds, rows, state->set.count())) {
            state->selected = Selected::none();
            dropped = true;
        }
    }
    if (dropped) m_selection_rev.set(m_selection_rev.get_untracked() + 1);
}

void Dt::select(const std::optional<DataTableSelection>& asked, bool notify) const {
    const auto kinds = reactive::untracked([&] { return selectable_kinds(); });
    const uint64_t rows = reactive::untracked([&] { return row_count(); });
    size_t columns = 0;
    {
        StateCell::Read state(*m_state);
        columns = state->set.count();
    }
    const selection::HostSelection made = selection::host_selection(asked, kinds, rows, columns);
    if (!made.selected) {
        kiv_core::log::warn(DT_CONTROLLER_TARGET, "{}", made.warning);
        return;
    }
    set_selection(*made.selected, notify);
}

void Dt::key_move(selection::KeyMove move, uint64_t page) const {
    selection::Nav nav;
    {
        StateCell::Read state(*m_state);
        for (const size_t c : state->set.order())
            if (selection::column_selectable(state->list, c)) nav.columns.push_back(c);
    }
    const auto kinds = reactive::untracked([&] { return selectable_kinds(); });
    nav.rows = reactive::untracked([&] { return row_count(); });
    nav.page = page;
    nav.row = kinds.row;
    nav.column = kinds.column;
    nav.cell = kinds.cell;
    nav.looping = m_props.loop_selection.get_untracked();
    const auto next = nav.step(selected(), move);
    if (next) set_selection(*next, true);
}

bool Dt::escape() const {
    if (selected().kind == Selected::Kind::None) return false;
    set_selection(Selected::none(), true);
    return true;
}

void Dt::copy_selection() const {
    Selected chosen;
    std::vector<size_t> order;
    DataTableColumns list;
    {
        StateCell::Read state(*m_state);
        chosen = state->selected;
        order = state->set.order();
        list = state->list;
    }
    const uint64_t rows = reactive::untracked([&] { return row_count(); });
    const uint32_t start = m_props.data_start.get_untracked();
    std::optional<CopiedText> text = m_props.data.with_untracked([&](const data::DataTableRows& loaded) {
        return copied_text(chosen, order, CellSource{loaded, start, list}, rows);
    });
    if (!text) return;
    namespace ambient = kiv_core::element::ambient;
    ambient::act(kiv_core::element::task::Action::of(ambient::action::NodeCommand{
        DT_CONTROLLER_ROOT, kiv_core::ops::Command(kiv_core::ops::command::SetClipboard{std::move(text->text)})}));
}

tl::expected<DataTableDump, std::string> Dt::dump(std::optional<uint64_t> start, std::optional<uint64_t> end) const {
    std::vector<size_t> order;
    DataTableColumns list;
    {
        StateCell::Read state(*m_state);
        order = state->set.order();
        list = state->list;
    }
    const uint64_t rows = reactive::untracked([&] { return row_count(); });
    const uint32_t first = m_props.data_start.get_untracked();
    return m_props.data.with_untracked([&](const data::DataTableRows& loaded) {
        return dump_rows(order, CellSource{loaded, first, list}, rows, start, end);
    });
}

std::optional<std::string> Dt::row_class(uint64_t row) const {
    const uint32_t start = m_props.data_start.get();
    if (row < start) return std::nullopt;
    const RowClasses classes = m_props.row_classes.get();
    if (row - start >= classes.size() || classes[row - start].view().empty()) return std::nullopt;
    return classes[row - start].str();
}

bool Dt::row_header_shown() const {
    const auto given = m_props.row_header.get();
    return given ? *given : m_props.cell_selectable.get();
}

std::string Dt::font_css() const {
    const auto family = m_props.font_family.get();
    return geometry::font_css(family ? std::optional<std::string_view>(family->view()) : std::nullopt,
                              geometry::used_font_size(m_props.font_size.get().value));
}

std::pair<bool, float> Dt::set_width(size_t column, bool notify, float width) const {
    bool changed = false;
    float now = 0;
    SharedString key;
    {
        StateCell::Write state(*m_state);
        if (column >= state->list.size() || column >= state->set.count()) return {false, 0};
        changed = state->set.set_width(column, width);
        now = state->set.widths()[column];
        key = state->list[column].key;
    }
    if (changed) {
        m_layout_rev.set(m_layout_rev.get_untracked() + 1);
        if (notify) emit(DataTableEvent::column_resize(std::move(key), Points(now)));
    }
    return {true, now};
}

void Dt::set_column_width(std::string_view key, bool notify, float width) const {
    std::optional<size_t> found;
    {
        StateCell::Read state(*m_state);
        for (size_t i = 0; i < state->list.size() && !found; ++i)
            if (state->list[i].key.view() == key) found = i;
    }
    if (!found) {
        kiv_core::log::warn(DT_CONTROLLER_TARGET, "DataTable.setColumnWidth: no column `{}`", key);
        return;
    }
    set_width(*found, notify, width);
}

bool Dt::resizable(size_t column) const {
    std::optional<bool> own;
    {
        (void)m_layout_rev.get();
        StateCell::Read state(*m_state);
        if (column >= state->list.size()) return false;
        own = state->list[column].resizable;
    }
    return own ? *own : m_props.resizable_columns.get();
}

void Dt::resize_start(size_t column) const {
    StateCell::Read state(*m_state);
    if (column >= state->set.count()) return;
    m_resizing->active = std::pair(column, state->set.widths()[column]);
}

void Dt::resize_move(double dx) const {
    const auto active = m_resizing->active;
    if (!active || !std::isfinite(dx)) return;
    (void)set_width(active->first, true, static_cast<float>(double{active->second} + dx));
    keep_edge_in_view(active->first);
}

void Dt::resize_end(double dx) const {
    const auto active = std::exchange(m_resizing->active, std::nullopt);
    if (!active) return;
    const kiv_core::time::Instant now = kiv_core::time::now();
    const int64_t at = int64_t(now.secs) * 1'000'000'000 + int64_t(now.nanos);
    if (m_resizing->releases.release(active->first, std::isfinite(dx) ? dx : gestures::DRAG_SLOP + 1, at))
        (void)fit(active->first);
}

void Dt::drag_started(bool horizontal, float position) const {
    if (!m_web_desktop) return;
    const auto native = horizontal ? m_native_x : m_native_y;
    native.set(position);
    const geometry::Geo g = reactive::untracked([&] { return geo(); });
    (horizontal ? m_pending_x : m_pending_y).set(axis::Anchor{position, horizontal ? g.offset_x : g.offset_y});
}

void Dt::drag_ended(bool horizontal, float position) const {
    if (!m_web_desktop) return;
    const auto native = horizontal ? m_native_x : m_native_y;
    native.set(position);
    const geometry::Geo g = reactive::untracked([&] { return geo(); });
    (horizontal ? m_anchor_x : m_anchor_y).set(axis::Anchor{position, horizontal ? g.offset_x : g.offset_y});
    (horizontal ? m_pending_x : m_pending_y).set(std::nullopt);
    rest();
}

void Dt::rest() const {
    if (!m_anchored) return;
    for (const bool horizontal : {false, true}) {
        if ((horizontal ? m_pending_x : m_pending_y).get_untracked()) continue;
        const geometry::Geo g = reactive::untracked([&] { return geo(); });
        const axis::Axis a = horizontal ? g.horizontal() : g.vertical();
        if (!a.projected()) continue;
        const axis::Anchor anchor =
            a.anchor_at(horizontal ? g.offset_x : g.offset_y, kiv_core::element::ambient::pixel_ratio());
        (horizontal ? m_anchor_x : m_anchor_y).set(anchor);
        const auto native = horizontal ? m_native_x : m_native_y;
        const float point = static_cast<float>(anchor.point);
        if (native.get_untracked() == point) continue;
        native.set(point);
        const auto& scroller = horizontal ? m_scrollers->horizontal : m_scrollers->vertical;
        if (scroller) scroller->scroll_to(horizontal ? point : 0, horizontal ? 0 : point, false);
    }
}

float Dt::vertical_native_for(double offset) const {
    const geometry::Geo g = reactive::untracked([&] { return geo(); });
    const axis::NativeTarget target = axis::offset_to(m_anchored, g.vertical(), false, m_native_y.get_untracked(),
                                                      g.offset_y, offset, kiv_core::element::ambient::pixel_ratio());
    if (target.anchor) {
        m_anchor_y.set(*target.anchor);
        m_native_y.set(target.native);
    }
    return target.native;
}

void Dt::wheel(double dx, double dy) const {
    const geometry::Geo g = reactive::untracked([&] { return geo(); });
    // One axis a step, as the native scrollers take a wheel: the one it travels most along.
    if (std::fabs(dx) > std::fabs(dy)) {
        const float native =
            axis::offset_to(false, g.horizontal(), false, m_native_x.get_untracked(), g.offset_x, g.offset_x + dx, 1).native;
        m_native_x.set(native);
        if (m_scrollers->horizontal) m_scrollers->horizontal->scroll_to(native, 0, false);
    } else if (dy != 0) {
        const float native =
            axis::offset_to(false, g.vertical(), false, m_native_y.get_untracked(), g.offset_y, g.offset_y + dy, 1).native;
        m_native_y.set(native);
        if (m_scrollers->vertical) m_scrollers->vertical->scroll_to(0, native, false);
    }
}

void Dt::keep_edge_in_view(size_t column) const {
    const geometry::Geo g = reactive::untracked([&] { return geo(); });
    double edge = 0;
    {
        StateCell::Read state(*m_state);
        const columns::Columns& set = state->set;
        if (column >= set.count()) return;
        const size_t p = set.position()[column];
        // Fixed columns never scroll.
        if (p < set.left() || p >= set.count() - set.right()) return;
        edge = set.offsets()[p] - set.offsets()[set.left()] + double{set.widths()[column]};
    }
    if (edge <= g.offset_x + g.middle_view) return;
    const double to = g.middle_view < 1 ? edge - 1 : edge - g.middle_view;
    if (to == g.offset_x) return;
    const axis::Axis h = g.horizontal();
    float native = 0;
    if (m_anchored && h.projected()) {
        const axis::Anchor anchor = h.anchor_at(to, kiv_core::element::ambient::pixel_ratio());
        m_anchor_x.set(anchor);
        native = static_cast<float>(anchor.point);
        m_native_x.set(native);
    } else {
        native = h.scroll_points(to);
    }
    if (m_scrollers->horizontal) m_scrollers->horizontal->scroll_to(native, 0, false);
}

bool Dt::movable(size_t column) const {
    std::optional<bool> own;
    {
        (void)m_layout_rev.get();
        StateCell::Read state(*m_state);
        if (column >= state->list.size()) return false;
        own = state->list[column].movable;
    }
    return own ? *own : m_props.movable_columns.get();
}

void Dt::hover(std::optional<uint64_t> row) const {
    if (m_hovered_row.get_untracked() != row) m_hovered_row.set(row);
}

void Dt::start_move(size_t column) const {
    std::optional<size_t> at;
    {
        StateCell::Read state(*m_state);
        if (column < state->set.count()) at = state->set.position()[column];
    }
    if (at) m_moving.set(MoveDrag{*at, *at, false});
}

void Dt::move_to(double x, double dx) const {
    const std::optional<MoveDrag> now = m_moving.get_untracked();
    if (!now) return;
    const geometry::Geo g = reactive::untracked([&] { return geo(); });
    MoveDrag next = *now;
    {
        StateCell::Read state(*m_state);
        next.target = gestures::move_target(state->set, now->from, x - g.row_header_width, g.offset_x,
                                            g.middle_view + g.left_width + g.right_width);
    }
    next.moved = now->moved || std::fabs(dx) > gestures::DRAG_SLOP;
    if (next != *now) m_moving.set(next);
}

void Dt::move_end(bool commit) const {
    const std::optional<MoveDrag> was = m_moving.get_untracked();
    m_moving.set(std::nullopt);
    if (!was || !commit || !was->moved || was->from == was->target) return;
    DataTableColumnMove move;
    {
        StateCell::Write state(*m_state);
        if (was->from >= state->set.count() || state->set.order()[was->from] >= state->list.size()) return;
        move.key = state->list[state->set.order()[was->from]].key;
        if (!state->set.move_to(was->from, was->target)) return;
        for (const size_t c : state->set.order())
            move.order.push_back(c < state->list.size() ? state->list[c].key : SharedString());
    }
    move.from = static_cast<uint32_t>(std::min<size_t>(was->from, UINT32_MAX));
    move.to = static_cast<uint32_t>(std::min<size_t>(was->target, UINT32_MAX));
    m_layout_rev.set(m_layout_rev.get_untracked() + 1);
    emit(DataTableEvent::column_move(std::move(move)));
}

std::pair<bool, float> Dt::fit(size_t column) const {
    const std::string font = font_css();
    const uint64_t rows = row_count();
    const axis::Range visible = reactive::untracked([&] { return visible_rows(); });
    const uint32_t start = m_props.data_start.get_untracked();
    DataTableColumns list;
    float widest = 0;
    {
        StateCell::Read state(*m_state);
        if (column >= state->list.size()) return {false, 0};
        list = state->list;
        widest = std::max(state->set.specs()[column].max, state->set.specs()[column].min);
    }
    const float size = geometry::used_font_size(m_props.font_size.get_untracked().value);
    const auto measure = [&](std::string_view text) { return kiv_core::element::ambient::measure_text(font, text); };
    const DataTableColumn& definition = list[column];
    const float header = measure(definition.shown_title().view());
    const float width = m_props.data.with_untracked([&](const data::DataTableRows& loaded) {
        const axis::Range span = gestures::fit_rows(visible, start, loaded.loaded_rows(), rows);
        const CellSource source{loaded, start, list};
        std::string text;
        return gestures::fit_width(
            definition, header,
            [&](const std::function<void(std::string_view)>& sink) {
                for (uint64_t r = span.first; r < span.end; ++r) {
                    text.clear();
                    source.at(r, column).write_to(text);
                    sink(text);
                }
            },
            measure, size, widest);
    });
    return set_width(column, true, width);
}

tl::expected<float, std::string> Dt::fit_column(std::string_view key) const {
    std::optional<size_t> found;
    {
        StateCell::Read state(*m_state);
        for (size_t i = 0; i < state->list.size() && !found; ++i)
            if (state->list[i].key.view() == key) found = i;
    }
    if (found) {
        const auto [fitted, width] = fit(*found);
        if (fitted) return width;
    }
    return tl::make_unexpected(fmt::format("DataTable.fitColumn: no column `{}`", key));
}

std::optional<std::pair<float, float>> Dt::row_scroll_target(uint64_t row, bool animated) const {
    const geometry::Geo g = reactive::untracked([&] { return geo(); });
    const uint64_t rows = reactive::untracked([&] { return row_count(); });
    if (row >= rows) {
        kiv_core::log::warn(DT_CONTROLLER_TARGET, "DataTable.scrollToRow: row {} out of range (the table has {})", row,
                            rows);
        return std::nullopt;
    }
    const double to = double(row) * g.row_height;
    const axis::NativeTarget target = axis::offset_to(m_anchored, g.vertical(), animated, m_native_y.get_untracked(),
                                                      g.offset_y, to, kiv_core::element::ambient::pixel_ratio());
    if (target.anchor) {
        m_anchor_y.set(*target.anchor);
        m_native_y.set(target.native);
    }
    return std::pair(m_native_x.get_untracked(), target.native);
}

std::optional<std::pair<float, float>> Dt::column_scroll_target(std::string_view key, bool animated) const {
    const geometry::Geo g = reactive::untracked([&] { return geo(); });
    std::optional<double> to;
    bool found = false;
    {
        StateCell::Read state(*m_state);
        for (size_t i = 0; i < state->list.size() && !found; ++i) {
            if (state->list[i].key.view() != key) continue;
            found = true;
            if (i >= state->set.count()) break;
            const size_t p = state->set.position()[i];
            if (p < state->set.left() || p >= state->set.count() - state->set.right()) break;
            to = state->set.offsets()[p] - state->set.offsets()[state->set.left()];
        }
    }
    if (!found) {
        kiv_core::log::warn(DT_CONTROLLER_TARGET, "DataTable.scrollToColumn: no column `{}`", key);
        return std::nullopt;
    }
    if (!to) return std::nullopt;
    const axis::NativeTarget target = axis::offset_to(m_anchored, g.horizontal(), animated, m_native_x.get_untracked(),
                                                      g.offset_x, *to, kiv_core::element::ambient::pixel_ratio());
    if (target.anchor) {
        m_anchor_x.set(*target.anchor);
        m_native_x.set(target.native);
    }
    return std::pair(target.native, m_native_y.get_untracked());
}

std::vector<float> Dt::column_widths() const {
    StateCell::Read state(*m_state);
    return state->set.widths();
}

std::optional<DataTableTarget> Dt::menu_target() const {
    StateCell::Read state(*m_state);
    if (!state->menu_target) return std::nullopt;
    DataTableTarget out;
    if (state->menu_target->first) out.row = uint32_t(std::min<uint64_t>(*state->menu_target->first, UINT32_MAX));
    if (state->menu_target->second) out.column = uint32_t(std::min<size_t>(*state->menu_target->second, UINT32_MAX));
    return out;
}

void Dt::set_menu_target(std::optional<std::pair<std::optional<uint64_t>, std::optional<size_t>>> target) const {
    bool changed = false;
    {
        StateCell::Write state(*m_state);
        changed = state->menu_target != target;
        state->menu_target = std::move(target);
    }
    if (changed) m_selection_rev.set(m_selection_rev.get_untracked() + 1);
}

geometry::Geo Dt::geo() const { return m_geo.get(); }

geometry::Geo Dt::compute_geo() const {
    m_layout_rev.get();
    const auto [width, height] = m_viewport.get();
    geometry::GeoInputs in;
    in.viewport_width = width;
    in.viewport_height = height;
    const auto hit = m_hit_width.get();
    if (hit) in.hit_width = *hit;
    if (m_cell_line) {
        in.row_height = m_cell_line->get();
        in.header_row_height = m_cell_line->get();
    } else {
        in.row_height = m_props.row_height.get().value;
        const auto header = m_props.header_height.get();
        if (header) in.header_row_height = header->value;
    }
    in.group_rows = groups::shown_group_rows(m_props.groups.get().size());
    in.rows = row_count();
    if (row_header_shown()) {
        const std::string font = font_css();
        float digit = 0;
        {
            StateCell::Write state(*m_state);
            if (state->digit_width && state->digit_width->first == font) digit = state->digit_width->second;
        }
        if (digit == 0) {
            digit = kiv_core::element::ambient::measure_text(font, "0000000000") / 10;
            StateCell::Write state(*m_state);
            state->digit_width = std::pair(font, digit);
        }
        in.row_header_width = geometry::row_header_width(in.rows, digit);
    }
    in.native_x = m_native_x.get();
    in.native_y = m_native_y.get();
    in.anchored = m_anchored;
    in.pending_x = m_pending_x.get();
    in.pending_y = m_pending_y.get();
    if (!in.pending_x && m_anchored) in.anchor_x = m_anchor_x.get();
    if (!in.pending_y && m_anchored) in.anchor_y = m_anchor_y.get();
    StateCell::Read state(*m_state);
    return geometry::geo_of(in, state->set);
}

axis::Range Dt::visible_rows() const {
    const geometry::Geo g = geo();
    return axis::visible_rows(g.row_height, g.body_height, g.offset_y, row_count());
}

axis::Range Dt::visible_cols() const {
    const geometry::Geo g = geo();
    StateCell::Read state(*m_state);
    return axis::visible_cols(state->set, g.offset_x, g.middle_view);
}

void Dt::report() const {
    const Dt dt = *this;
    reactive::create_effect([dt] {
        const axis::Range rows = dt.visible_rows();
        const axis::Range cols = dt.visible_cols();
        const uint64_t count = dt.row_count();
        const bool loading = dt.m_props.loading.get();
        const bool more = dt.m_props.has_more.get();
        const uint32_t threshold = dt.m_props.load_more_threshold.get();
        reactive::untracked([&] {
            Reporter::Due due;
            {
                StateCell::Write state(*dt.m_state);
                due = state->reporting.report(rows, cols, count, loading, more, threshold);
            }
            for (DataTableEvent& event : Reporter::events(due)) dt.emit(std::move(event));
        });
    });
}

void Dt::sync_columns() const {
    const Dt dt = *this;
    reactive::create_effect([dt] {
        DataTableColumns next = dt.m_props.columns.get();
        reactive::untracked([&] {
            std::vector<columns::Spec> specs = columns::specs_of(next);
            {
                StateCell::Write state(*dt.m_state);
                DataTableColumns previous = std::move(state->list);
                const columns::KeyIndex keys = columns::key_index_of(previous);
                state->set = columns::Columns::updated(state->set, std::move(specs), keys, next);
                // A column or cell selection stays on its column's key.
                Selected& s = state->selected;
                if (s.kind == Selected::Kind::Column || s.kind == Selected::Kind::Cell) {
                    std::optional<size_t> moved;
                    if (s.column < previous.size()) {
                        const SharedString& key = previous[s.column].key;
                        for (size_t i = 0; i < next.size(); ++i)
                            if (next[i].key == key) {
                                moved = i;
                                break;
                            }
                    }
                    if (moved) s.column = *moved;
                    else s = Selected::none();
                }
                state->list = std::move(next);
            }
            dt.m_layout_rev.set(dt.m_layout_rev.get_untracked() + 1);
            dt.m_selection_rev.set(dt.m_selection_rev.get_untracked() + 1);
        });
    });
}

void Dt::sync_selection() const {
    const Dt dt = *this;
    // The prop: stored silently when it holds a value, then clamped.
    reactive::create_effect([dt] {
        const auto asked = dt.m_props.selection.get();
        const auto kinds = dt.selectable_kinds();
        reactive::untracked([&] {
            if (asked) {
                bool changed = false;
                {
                    StateCell::Write state(*dt.m_state);
                    const Selected next = asked->selected();
                    changed = !(state->selected == next);
                    state->selected = next;
                }
                if (changed) dt.m_selection_rev.set(dt.m_selection_rev.get_untracked() + 1);
            }
            dt.clamp_selection(kinds);
        });
    });
    // Rows added or removed, columns changed, kinds changed.
    reactive::create_effect([dt] {
        dt.row_count();
        dt.m_layout_rev.get();
        const auto kinds = dt.selectable_kinds();
        reactive::untracked([&] { dt.clamp_selection(kinds); });
    });
}

}  // namespace kiv_base::data_table::controller
