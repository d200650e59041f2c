#include "kiv-platform-macos/access/table.h"

#include "kiv-platform-macos/access/access.h"
#include "kiv-platform-macos/view/kiv_view.h"

#include <algorithm>

namespace kiv_platform_macos::access {

using kiv_core::ops::AccessibilityRole;
using view::KivView;
using R = AccessibilityRole;

namespace {

R role_of(const KivView& v) { return v.state().props->accessibility.role; }

bool is_structure(R r) {
    return r == R::Grid || r == R::Table || r == R::Row || r == R::Cell || r == R::Columnheader;
}
bool is_table_role(R r) { return r == R::Grid || r == R::Table; }
bool is_cell_role(R r) { return r == R::Cell || r == R::Columnheader; }

bool shown(const KivView& v) { return !v.hidden_or_has_hidden_ancestor(); }

template <typename List, typename T>
std::optional<size_t> position(const List& list, const T* item) {
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].get() == item) return i;
    return std::nullopt;
}

// The nearest ancestor with a role `wanted` accepts; none when other table structure comes first.
KivView* up_to(KivView& from, bool (*wanted)(R)) {
    for (KivView* v = from.parent_view(); v; v = v->parent_view()) {
        if (wanted(role_of(*v))) return v;
        if (is_structure(role_of(*v))) return nullptr;
    }
    return nullptr;
}

bool is_row_role(R r) { return r == R::Row; }

}  // namespace

namespace descendants {

void gather(KivView& view, const RolePredicate& accepts, ViewList& out) {
    const auto* ax = find(view);
    if (ax && (ax->state.hidden || ax->state.control)) return;
    for (auto& child : view.child_views()) {
        const auto* cax = find(*child);
        if (cax && cax->state.hidden) continue;
        if (accepts(role_of(*child)) && cax && cax->attributes.element)
            out.push_back(child);
        else if (!is_structure(role_of(*child)))
            gather(*child, accepts, out);
    }
}

}  // namespace descendants

bool is_table(const KivView& view) { return is_table_role(role_of(view)); }

ViewList rows(KivView& table) {
    ViewList out;
    descendants::gather(table, is_row_role, out);
    return out;
}

ViewList cells(KivView& row) {
    ViewList out;
    descendants::gather(row, is_cell_role, out);
    return out;
}

size_t column_count(KivView& table) {
    if (!is_table(table)) return 0;
    size_t most = 0;
    for (auto& r : rows(table)) most = std::max(most, cells(*r).size());
    return most;
}

std::optional<std::vector<std::shared_ptr<Column>>> columns(KivView& table, bool visible_only) {
    if (!is_table(table)) return std::nullopt;
    size_t count = column_count(table);
    auto& cached = of(table).columns;
    cached.resize(std::min(cached.size(), count));
    while (cached.size() < count) {
        auto c = std::make_shared<Column>();
        c->table = table.weak_from_this();
        c->index = cached.size();
        cached.push_back(std::move(c));
    }
    if (!visible_only) return cached;
    std::vector<std::shared_ptr<Column>> out;
    for (auto& c : cached) {
        auto cs = c->cells();
        if (std::any_of(cs.begin(), cs.end(), [](const auto& v) { return shown(*v); })) out.push_back(c);
    }
    return out;
}

ViewList Column::cells() const {
    ViewList out;
    auto* t = parent();
    if (!t || !is_table(*t)) return out;
    for (auto& r : rows(*t)) {
        auto cs = access::cells(*r);
        if (index < cs.size()) out.push_back(cs[index]);
    }
    return out;
}

uint64_t Column::element_id() const {
    auto* t = parent();
    return (uint64_t(1) << 56) | (uint64_t(t ? t->id() : 0) << 24) | uint64_t(index & 0xFFFFFF);
}

KivView* Column::parent() const {
    auto t = table.lock();
    return t ? KivView::from(t.get()) : nullptr;
}

std::vector<Element> Column::children() const {
    std::vector<Element> out;
    for (auto& c : cells()) out.push_back(Element::of(std::static_pointer_cast<view::NativeView>(c)));
    return out;
}

std::shared_ptr<KivView> Column::header() const {
    for (auto& c : cells())
        if (role_of(*c) == R::Columnheader) return c;
    return nullptr;
}

kiv_host::geometry::Rect Column::frame() const {
    auto cs = cells();
    if (cs.empty()) return {};
    double left = 1e300, top = 1e300, right = -1e300, bottom = -1e300;
    for (auto& c : cs) {
        auto f = access::frame(*c).value_or(kiv_host::geometry::Rect{});
        left = std::min(left, f.x);
        top = std::min(top, f.y);
        right = std::max(right, f.x + f.width);
        bottom = std::max(bottom, f.y + f.height);
    }
    return {left, top, right - left, bottom - top};
}

std::shared_ptr<KivView> cell(KivView& table, size_t column, size_t row) {
    if (!is_table(table)) return nullptr;
    auto rs = rows(table);
    if (row >= rs.size()) return nullptr;
    auto cs = cells(*rs[row]);
    return column < cs.size() ? cs[column] : nullptr;
}

std::optional<ViewList> visible_cells(KivView& view) {
    ViewList out;
    auto add_shown = [&](KivView& row) {
        for (auto& c : cells(row))
            if (shown(*c)) out.push_back(c);
    };
    if (role_of(view) == R::Row)
        add_shown(view);
    else if (is_table(view))
        for (auto& r : rows(view)) add_shown(*r);
    else
        return std::nullopt;
    return out;
}

std::shared_ptr<KivView> header(KivView& table) {
    if (!is_table(table)) return nullptr;
    for (auto& r : rows(table)) {
        auto cs = cells(*r);
        if (std::any_of(cs.begin(), cs.end(), [](const auto& c) { return role_of(*c) == R::Columnheader; }))
            return r;
    }
    return nullptr;
}

std::optional<ViewList> headers(KivView& view) {
    if (is_table(view)) {
        ViewList out;
        for (auto& r : rows(view))
            for (auto& c : cells(*r))
                if (role_of(*c) == R::Columnheader) out.push_back(c);
        return out;
    }
    if (!is_cell_role(role_of(view))) return std::nullopt;
    KivView* row = up_to(view, is_row_role);
    KivView* table = row ? up_to(*row, is_table_role) : nullptr;
    if (!table) return std::nullopt;
    auto at = position(cells(*row), &view);
    if (!at) return std::nullopt;
    ViewList out;
    for (auto& r : rows(*table)) {
        auto cs = cells(*r);
        if (*at < cs.size() && role_of(*cs[*at]) == R::Columnheader) out.push_back(cs[*at]);
    }
    return out;
}

std::optional<size_t> row_index(KivView& row) {
    KivView* table = up_to(row, is_table_role);
    if (!table) return std::nullopt;
    return position(rows(*table), &row);
}

Range range(KivView& cell, bool column) {
    if (!is_cell_role(role_of(cell))) return {};
    KivView* row = up_to(cell, is_row_role);
    if (!row) return {};
    auto index = row_index(*row);
    if (!index) return {};
    auto at = position(cells(*row), &cell);
    if (!at) return {};
    return {column ? *at : *index, 1};
}

std::optional<bool> allows(const KivView& view, std::string_view selector) {
    R r = role_of(view);
    static constexpr std::string_view TABLE_ONLY[] = {
        "accessibilityRows",        "accessibilityVisibleRows",        "accessibilitySelectedRows",
        "accessibilityColumns",     "accessibilityVisibleColumns",     "accessibilityRowCount",
        "accessibilityColumnCount", "accessibilityCellForColumn:row:", "accessibilityHeader"};
    if (std::find(std::begin(TABLE_ONLY), std::end(TABLE_ONLY), selector) != std::end(TABLE_ONLY))
        return is_table_role(r);
    if (selector == "accessibilityVisibleCells") return is_table_role(r) || r == R::Row;
    if (selector == "accessibilityRowIndexRange" || selector == "accessibilityColumnIndexRange")
        return is_cell_role(r);
    if (selector == "accessibilityColumnHeaderUIElements") return is_table_role(r) || r == R::Columnheader;
    if (selector == "accessibilityIndex") return r == R::Row;
    return std::nullopt;
}

}  // namespace kiv_platform_macos::access
