// Table roles, the table map and its cache, finding tables and column widths.

#include "kiv-base/rich_editor/tables/table_map.h"

#include <algorithm>
#include <array>
#include <list>
#include <mutex>
#include <unordered_map>

namespace kiv_base::rich_editor::tables {

std::optional<TableRole> table_role(const NodeType& type) {
    const auto& extra = type.spec().extra;
    auto found = extra.find("tableRole");
    if (found == extra.end() || !found->second.is_string()) return std::nullopt;
    const std::string& role = found->second.get_ref<const std::string&>();
    if (role == "table") return TableRole::Table;
    if (role == "row") return TableRole::Row;
    if (role == "cell") return TableRole::Cell;
    if (role == "header_cell") return TableRole::HeaderCell;
    return std::nullopt;
}

bool is_cell_role(const NodeType& type) {
    auto role = table_role(type);
    return role == TableRole::Cell || role == TableRole::HeaderCell;
}

TableRoles::TableRoles(const Schema& schema)
    : m_schema(schema),
      m_roles(schema.cached<std::vector<std::optional<TableRole>>>("tables.roles", [&] {
          std::vector<std::optional<TableRole>> roles(schema.inner().nodes.size());
          for (uint32_t i = 0; i < roles.size(); ++i) roles[i] = table_role(NodeType(schema, i));
          return roles;
      })) {}

std::optional<TableRole> TableRoles::of(const NodeType& type) const {
    if (!(type.schema() == m_schema) || type.index() >= m_roles->size()) return table_role(type);
    return (*m_roles)[type.index()];
}

std::optional<TableNodeTypes> table_node_types(const Schema& schema) {
    // The cache keeps type indices: a type handle would hold the schema that holds the cache.
    using Indices = std::optional<std::array<uint32_t, 4>>;
    auto cached = schema.cached<Indices>("tables.nodeTypes", [&]() -> Indices {
        std::array<std::optional<uint32_t>, 4> found;
        for (uint32_t i = 0; i < schema.inner().nodes.size(); ++i) {
            auto role = table_role(NodeType(schema, i));
            if (!role) continue;
            auto& slot = found[static_cast<size_t>(*role)];
            if (!slot) slot = i;
        }
        if (!found[0] || !found[1] || !found[2] || !found[3]) return std::nullopt;
        return std::array<uint32_t, 4>{*found[0], *found[1], *found[2], *found[3]};
    });
    if (!*cached) return std::nullopt;
    const auto& at = **cached;
    return TableNodeTypes{NodeType(schema, at[0]), NodeType(schema, at[1]), NodeType(schema, at[2]), NodeType(schema, at[3])};
}

namespace {

size_t table_span(const Node& cell, std::string_view key) {
    const Json* value = cell.attrs().get(key);
    if (!value || !value->is_number()) return 1;
    double n = value->get<double>();
    if (!(n >= 1)) return 1;
    if (n >= static_cast<double>(kMaxCellSpan)) return kMaxCellSpan;
    return static_cast<size_t>(n);
}

// Above this many slots spans are read as 1, so a hostile table costs no more than its cells.
constexpr size_t kMaxTableSlots = size_t(1) << 24;

}  // namespace

size_t cell_colspan(const Node& cell) { return table_span(cell, "colspan"); }
size_t cell_rowspan(const Node& cell) { return table_span(cell, "rowspan"); }

std::vector<std::optional<double>> cell_colwidths(const Node& cell) {
    std::vector<std::optional<double>> out;
    const Json* value = cell.attrs().get("colwidth");
    const size_t span = cell_colspan(cell);
    if (!value || !value->is_array()) return out;
    for (const Json& item : *value) {
        if (out.size() >= span) break;
        if (item.is_number() && item.get<double>() > 0) {
            out.emplace_back(item.get<double>());
        } else {
            out.emplace_back(std::nullopt);
        }
    }
    return out;
}

TableMap TableMap::compute(const Node& table) {
    TableMap out;
    out.height = table.child_count();
    const size_t height = out.height;
    // The width: the widest row counting the cells that reach down into it from above.
    bool spans = true;
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::vector<int64_t> delta(height + 1, 0);
        for (size_t r = 0; r < height; ++r) {
            table.child(r).content().for_each([&](const Node& cell, size_t, size_t) {
                const size_t cs = spans ? cell_colspan(cell) : 1;
                const size_t rs = spans ? std::min(cell_rowspan(cell), height - r) : 1;
                delta[r] += static_cast<int64_t>(cs);
                delta[r + rs] -= static_cast<int64_t>(cs);
            });
        }
        int64_t running = 0;
        size_t width = 0;
        for (size_t r = 0; r < height; ++r) {
            running += delta[r];
            width = std::max(width, static_cast<size_t>(running));
        }
        out.width = width;
        if (!spans || width == 0 || width <= kMaxTableSlots / std::max<size_t>(height, 1)) break;
        spans = false;
    }
    const size_t width = out.width;
    out.map.assign(width * height, kNoCell);
    size_t pos = 0;
    for (size_t r = 0; r < height; ++r) {
        const Node& row = table.child(r);
        pos += 1;
        size_t col = 0;
        row.content().for_each([&](const Node& cell, size_t, size_t) {
            while (col < width && out.map[r * width + col] != kNoCell) ++col;
            const size_t cs = spans ? cell_colspan(cell) : 1;
            const size_t wanted_rs = spans ? cell_rowspan(cell) : 1;
            const size_t rs = std::min(wanted_rs, height - r);
            if (wanted_rs > rs) out.problems.push_back(TableProblem{TableProblem::Kind::OverlongRowspan, pos, wanted_rs - rs});
            size_t collisions = 0;
            for (size_t h = 0; h < rs; ++h) {
                for (size_t w = 0; w < cs; ++w) {
                    if (col + w >= width) {
                        ++collisions;
                        continue;
                    }
                    size_t& slot = out.map[(r + h) * width + col + w];
                    if (slot == kNoCell) {
                        slot = pos;
                    } else {
                        ++collisions;
                    }
                }
            }
            if (collisions > 0) out.problems.push_back(TableProblem{TableProblem::Kind::Collision, pos, collisions});
            out.m_first.emplace_back(pos, col < width ? r * width + col : kNoCell);
            out.m_cells.push_back(pos);
            col += cs;
            pos += cell.node_size();
        });
        pos += 1;
        size_t missing = 0;
        for (size_t c = 0; c < width; ++c) {
            if (out.map[r * width + c] == kNoCell) ++missing;
        }
        if (missing > 0) out.problems.push_back(TableProblem{TableProblem::Kind::Missing, r, missing});
    }
    return out;
}

namespace {

// The maps of the tables used last, the least recently used going first once there are more than
// `kEntries` or their slots and cells pass `kCost`. An entry holds its table node, so the node it is
// keyed by stays the same node while the entry lives.
struct TableMapCache {
    static constexpr size_t kEntries = 512;
    static constexpr size_t kCost = size_t(1) << 25;
    struct Entry {
        Node table;
        std::shared_ptr<const TableMap> map;
        size_t cost = 0;
    };
    using Order = std::list<const model::NodeInner*>;
    std::mutex mutex;
    std::unordered_map<const model::NodeInner*, std::pair<Entry, Order::iterator>> entries;
    Order order;  // most recently used first
    size_t cost = 0;
};

TableMapCache& table_map_cache() {
    static TableMapCache* cache = new TableMapCache();  // lives to the end of the process
    return *cache;
}

}  // namespace

std::shared_ptr<const TableMap> TableMap::get(const Node& table) {
    TableMapCache& cache = table_map_cache();
    const model::NodeInner* key = &table.inner();
    {
        std::lock_guard lock(cache.mutex);
        auto found = cache.entries.find(key);
        if (found != cache.entries.end()) {
            cache.order.splice(cache.order.begin(), cache.order, found->second.second);
            return found->second.first.map;
        }
    }
    auto built = std::make_shared<const TableMap>(compute(table));
    const size_t cost = built->map.size() + built->cells().size() + 1;
    std::lock_guard lock(cache.mutex);
    auto found = cache.entries.find(key);
    if (found != cache.entries.end()) return found->second.first.map;
    cache.order.push_front(key);
    cache.entries.emplace(key, std::make_pair(TableMapCache::Entry{table, built, cost}, cache.order.begin()));
    cache.cost += cost;
    while (cache.order.size() > 1 && (cache.order.size() > TableMapCache::kEntries || cache.cost > TableMapCache::kCost)) {
        auto last = cache.entries.find(cache.order.back());
        cache.cost -= last->second.first.cost;
        cache.entries.erase(last);
        cache.order.pop_back();
    }
    return built;
}

std::optional<Rect> TableMap::try_find_cell(size_t pos) const {
    auto found = std::lower_bound(m_first.begin(), m_first.end(), pos,
                                  [](const std::pair<size_t, size_t>& entry, size_t p) { return entry.first < p; });
    if (found == m_first.end() || found->first != pos || found->second == kNoCell) return std::nullopt;
    const size_t slot = found->second;
    Rect rect;
    rect.left = slot % width;
    rect.top = slot / width;
    rect.right = rect.left;
    while (rect.right < width && map[rect.top * width + rect.right] == pos) ++rect.right;
    rect.bottom = rect.top;
    while (rect.bottom < height && map[rect.bottom * width + rect.left] == pos) ++rect.bottom;
    return rect;
}

std::optional<size_t> TableMap::col_of(size_t pos) const {
    auto rect = try_find_cell(pos);
    if (!rect) return std::nullopt;
    return rect->left;
}

std::optional<size_t> TableMap::next_cell(size_t pos, Axis axis, int dir) const {
    auto rect = try_find_cell(pos);
    if (!rect) return std::nullopt;
    size_t slot = 0;
    if (axis == Axis::Horiz) {
        if (dir < 0 ? rect->left == 0 : rect->right >= width) return std::nullopt;
        slot = rect->top * width + (dir < 0 ? rect->left - 1 : rect->right);
    } else {
        if (dir < 0 ? rect->top == 0 : rect->bottom >= height) return std::nullopt;
        slot = (dir < 0 ? rect->top - 1 : rect->bottom) * width + rect->left;
    }
    if (map[slot] == kNoCell) return std::nullopt;
    return map[slot];
}

Rect TableMap::rect_between(size_t a, size_t b) const {
    auto ra = try_find_cell(a);
    auto rb = try_find_cell(b);
    if (!ra) return rb.value_or(Rect{});
    if (!rb) return *ra;
    Rect rect{std::min(ra->left, rb->left), std::min(ra->top, rb->top), std::max(ra->right, rb->right),
              std::max(ra->bottom, rb->bottom)};
    // Grow until no spanning cell is cut by the border.
    for (bool grown = true; grown;) {
        grown = false;
        const auto take = [&](size_t row, size_t col) {
            const size_t cell = map[row * width + col];
            if (cell == kNoCell) return;
            auto r = try_find_cell(cell);
            if (!r) return;
            if (r->left < rect.left || r->top < rect.top || r->right > rect.right || r->bottom > rect.bottom) {
                rect = Rect{std::min(rect.left, r->left), std::min(rect.top, r->top), std::max(rect.right, r->right),
                            std::max(rect.bottom, r->bottom)};
                grown = true;
            }
        };
        for (size_t col = rect.left; col < rect.right && !grown; ++col) {
            take(rect.top, col);
            take(rect.bottom - 1, col);
        }
        for (size_t row = rect.top; row < rect.bottom && !grown; ++row) {
            take(row, rect.left);
            take(row, rect.right - 1);
        }
    }
    return rect;
}

std::vector<size_t> TableMap::cells_in_rect(const Rect& rect) const {
    std::vector<size_t> out;
    for (size_t row = rect.top; row < std::min(rect.bottom, height); ++row) {
        for (size_t col = rect.left; col < std::min(rect.right, width); ++col) {
            const size_t index = row * width + col;
            const size_t pos = map[index];
            if (pos == kNoCell) continue;
            if (col > rect.left && map[index - 1] == pos) continue;
            if (row > rect.top && map[index - width] == pos) continue;
            out.push_back(pos);
        }
    }
    return out;
}

size_t TableMap::position_at(size_t row, size_t col, const Node& table) const {
    const size_t row_start = table.content().offset_of(row);
    const size_t row_end = row_start + table.child(row).node_size();
    size_t index = row * width + col;
    const size_t row_end_index = (row + 1) * width;
    while (index < row_end_index && (map[index] == kNoCell || map[index] < row_start)) ++index;
    return index == row_end_index ? row_end - 1 : map[index];
}

std::optional<FoundTable> find_table(const ResolvedPos& pos) {
    for (size_t d = pos.depth(); d > 0; --d) {
        const Node& node = pos.node(d);
        if (table_role(node.type()) == TableRole::Table) return FoundTable{node, pos.before(d), pos.start(d), d};
    }
    return std::nullopt;
}

std::vector<std::optional<double>> map_column_widths(const Node& table) {
    auto map = TableMap::get(table);
    std::vector<std::optional<double>> widths(map->width);
    size_t missing = map->width;
    for (size_t r = 0; r < table.child_count() && missing > 0; ++r) {
        const Node& row = table.child(r);
        const size_t row_start = table.content().offset_of(r) + 1;
        row.content().for_each([&](const Node& cell, size_t offset, size_t) {
            if (missing == 0) return;
            auto colwidths = cell_colwidths(cell);
            if (colwidths.empty()) return;
            auto rect = map->try_find_cell(row_start + offset);
            if (!rect) return;
            for (size_t i = 0; i < colwidths.size() && rect->left + i < rect->right; ++i) {
                auto& slot = widths[rect->left + i];
                if (!slot && colwidths[i]) {
                    slot = colwidths[i];
                    --missing;
                }
            }
        });
    }
    return widths;
}

}  // namespace kiv_base::rich_editor::tables
