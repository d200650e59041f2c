#include "kiv-base/rich_editor/view/tree.h"

#include "kiv-base/rich_editor/model/children.h"
#include "kiv-base/rich_editor/tables/table_map.h"

#include <algorithm>
#include <iterator>


namespace kiv_base::rich_editor::view::tree {

namespace {

const std::vector<BlockItem> tree_no_rows;

// The previous rows from some index on, by node record: an open-addressing table from record to
// its first row, and a chain from each row to the next row of the same record.
class TreeRecords {
public:
    // The rows [from, to).
    void build(const std::vector<BlockItem>& previous, size_t from, size_t to) {
        size_t capacity = 16;
        while (capacity < 2 * (to - from)) capacity *= 2;
        m_slots.assign(capacity, Slot{nullptr, kNone});
        m_next.assign(previous.size(), kNone);
        for (size_t i = to; i-- > from;) {
            Slot& slot = find(&previous[i].node.inner());
            if (slot.record) m_next[i] = slot.first;
            slot.record = &previous[i].node.inner();
            slot.first = uint32_t(i);
        }
    }
    // The first row of the record that is not taken yet.
    std::optional<uint32_t> take_first_free(const model::NodeInner* record, const std::vector<bool>& taken) {
        if (m_slots.empty()) return std::nullopt;
        Slot& slot = find(record);
        if (!slot.record) return std::nullopt;
        uint32_t i = slot.first;
        while (i != kNone && taken[i]) i = m_next[i];
        slot.first = i;  // the taken ones are passed over from now on
        if (i == kNone) return std::nullopt;
        return i;
    }

private:
    static constexpr uint32_t kNone = UINT32_MAX;
    struct Slot {
        const model::NodeInner* record;
        uint32_t first;
    };
    Slot& find(const model::NodeInner* record) {
        size_t mask = m_slots.size() - 1;
        size_t h = (reinterpret_cast<uintptr_t>(record) >> 4) * 0x9E3779B97F4A7C15ull;
        for (size_t i = (h >> 20) & mask;; i = (i + 1) & mask)
            if (!m_slots[i].record || m_slots[i].record == record) return m_slots[i];
    }
    std::vector<Slot> m_slots;
    std::vector<uint32_t> m_next;
};

// A child block of the node being walked, which holds it for the whole walk.
struct TreeChild {
    const model::Node* node;
    uint64_t pos;
};

// How far ahead of a walk over kept rows the rows nested in them are asked for from memory.
constexpr size_t kTreeAhead = 16;
// How many rows of a container, and of the containers among them, are asked for ahead.
constexpr size_t kTreeAheadRows = 8;

// Asks for what moving row `i` of `rows` reads beyond the list, some rows ahead: a container's own
// list, then its rows, then the lists of the containers among them (a list's items), then their
// rows, each a step nearer, so that each step finds the one before it loaded. The lists lie apart
// in memory: a walk that moves thousands of rows waits on memory once for several containers rather
// than once for each list it meets. Made part of its callers: a prefetch has no effect the compiler
// sees, and a call of its own would be dropped.
[[gnu::always_inline]] inline void tree_prefetch_ahead(const std::vector<BlockItem>& rows, size_t i) {
    const auto ahead = [&](size_t by) -> const std::vector<BlockItem>* {
        return i + by < rows.size() ? rows[i + by].rows : nullptr;
    };
    if (const std::vector<BlockItem>* far = ahead(kTreeAhead)) __builtin_prefetch(far);
    if (const std::vector<BlockItem>* list = ahead(kTreeAhead / 2))
        for (size_t k = 0; k < std::min(list->size(), kTreeAheadRows); ++k)
            __builtin_prefetch(list->data() + k, 1);
    if (const std::vector<BlockItem>* list = ahead(kTreeAhead / 4))
        for (size_t k = 0; k < std::min(list->size(), kTreeAheadRows); ++k)
            if (const std::vector<BlockItem>* inner = (*list)[k].rows) __builtin_prefetch(inner);
    if (const std::vector<BlockItem>* list = ahead(kTreeAhead / 8))
        for (size_t k = 0; k < std::min(list->size(), kTreeAheadRows); ++k)
            if (const std::vector<BlockItem>* inner = (*list)[k].rows; inner && !inner->empty())
                __builtin_prefetch(inner->data(), 1);
}

class TreeWalk {
public:
    TreeWalk(Tree& tree, const session::NodeViews& views, RowSync& sync, const model::Schema& schema)
        : m_tree(tree), m_views(views), m_sync(sync), m_roles(schema) {}

    // Gives the rows made, where the tree holds them. `made_from`, when known, is the node the
    // previous rows were made from.
    std::vector<BlockItem>& walk(uint64_t parent_key, uint64_t parent_tag, const model::Node& parent, uint64_t content_start,
                                 const model::Node* made_from = nullptr) {
        std::vector<BlockItem> previous;
        if (auto found = m_tree.rows.find(parent_key); found != m_tree.rows.end()) {
            if (walk_in_place(found->second, parent_tag, parent, content_start, made_from)) return found->second;
            previous = std::move(found->second);
        }
        std::vector<TreeChild> children = list_children(parent, content_start);

        // While the children are the very nodes of the previous rows at the same indices, each
        // takes its own row: every earlier row is taken, so it is the first free row holding that
        // node. From the first difference on, previous rows are found by node record: `first_of`
        // gives the first row of a record, `next_same` chains the later rows of the same record.
        std::vector<bool> taken(previous.size(), false);
        std::vector<BlockItem> rows;
        rows.reserve(children.size());
        size_t k = 0;
        for (; k < children.size() && k < previous.size() && previous[k].node.same(*children[k].node); ++k) {
            taken[k] = true;
            keep_row(rows, std::move(previous[k]), parent_tag, children[k]);
        }
        const size_t tail = common_tail(previous, children, k);
        const size_t middle_end = children.size() - tail;
        // The tail's rows are its own: no middle child takes one by its index.
        for (size_t j = previous.size() - tail; j < previous.size(); ++j) taken[j] = true;
        TreeRecords records;
        if (k < middle_end && k < previous.size() - tail) records.build(previous, k, previous.size() - tail);
        // First every middle child takes the row of its very node, so that a row whose block stays
        // is its own; then a child without one takes the row at its index when that row's block left
        // (no child took it) and is of its type.
        const size_t middle_start = k;
        std::vector<std::optional<uint32_t>> reused(middle_end - middle_start);
        for (size_t m = middle_start; m < middle_end; ++m) {
            reused[m - middle_start] = records.take_first_free(&children[m].node->inner(), taken);
            if (reused[m - middle_start]) taken[*reused[m - middle_start]] = true;
        }
        for (; k < middle_end; ++k) {
            const TreeChild& child = children[k];
            std::optional<uint32_t> reuse = reused[k - middle_start];
            if (!reuse && k < previous.size() && !taken[k] && previous[k].node.type() == child.node->type())
                reuse = uint32_t(k);
            uint64_t key;
            std::optional<RowKind> had;
            if (reuse) {
                taken[*reuse] = true;
                key = previous[*reuse].key;
                had = previous[*reuse].kind;
            } else {
                key = ++m_tree.last_key;
            }
            add_row(rows, key, parent_tag, child, had);
        }
        // The tail keeps its rows in order, moved to their new places.
        for (size_t j = previous.size() - tail; k < children.size(); ++k, ++j) {
            keep_row(rows, std::move(previous[j]), parent_tag, children[k]);
        }
        for (size_t i = 0; i < previous.size(); ++i)
            if (!taken[i]) m_sync.left.push_back(previous[i].key);
        std::vector<BlockItem>& held = m_tree.rows[parent_key];
        held = std::move(rows);
        return held;
    }

private:
    // A child that is not the very node of the previous row at its index.
    struct Changed {
        const model::Node* node;
        uint64_t pos;
        size_t index;
    };
    // At most this many: the matching below keeps the tail for a run of eight rows at most.
    static constexpr size_t kChangedLimit = 8;
    // The most children and rows between the ends for which the ends keep their rows in order (see
    // `common_tail`).
    static constexpr size_t kMiddleLimit = 16;

    // The rows of a parent whose children are as many blocks as its previous rows and the very
    // nodes of those rows but for a short run (a keystroke's edit): the rows are kept where they
    // are, the run's rows matched as below, the others moved to their new places, with no new list
    // (a long document's rows are not copied). The same rows and keys as the matching below gives:
    // the children before the run are its first `k`, those after it its tail. False, with nothing
    // changed, when the children are not such.
    bool walk_in_place(std::vector<BlockItem>& previous, uint64_t parent_tag, const model::Node& parent,
                       uint64_t content_start, const model::Node* made_from) {
        const model::Fragment& content = parent.content();
        const size_t n = previous.size();
        if (n == 0 || is_table(parent.type())) return false;
        if (content.child_count() != n) return made_from && splice_in_place(previous, parent_tag, parent, content_start, *made_from);
        std::vector<Changed> changed;
        // The rows are those of every child of the node they were made from, one by one: where
        // that node's children and these share their chunks, the changed children are found
        // without a look at the others.
        std::optional<std::vector<size_t>> differing;
        if (made_from) differing = model::differing_children(made_from->content(), content, kChangedLimit);
        if (differing) {
            for (size_t index : *differing) {
                const model::Node& child = content.child(index);
                if (!child.is_block()) return false;
                changed.push_back(Changed{&child, content_start + content.offset_of(index), index});
            }
        } else {
            bool fits = true;
            content.for_each([&](const model::Node& child, size_t offset, size_t index) {
                if (!fits || previous[index].node.same(child)) return;
                if (changed.size() == kChangedLimit || !child.is_block()) {
                    fits = false;
                    return;
                }
                changed.push_back(Changed{&child, content_start + offset, index});
            });
            if (!fits) return false;
        }
        const size_t first = changed.empty() ? n : changed.front().index;
        const size_t last = changed.empty() ? n : changed.back().index;
        // The run: every index from the first change to the last, those between unchanged.
        const size_t run = changed.empty() ? 0 : last - first + 1;
        if (run > kChangedLimit) return false;
        // The matching below keeps the tail only when no node of the run, old or new, is one of
        // the tail's; with no tail the run reaches the end and that does not arise.
        std::vector<const model::NodeInner*> middle;
        if (!changed.empty() && last + 1 < n) {
            for (size_t i = first; i <= last; ++i) middle.push_back(&previous[i].node.inner());
            for (const Changed& c : changed) middle.push_back(&c.node->inner());
            std::sort(middle.begin(), middle.end());
            for (size_t j = last + 1; j < n; ++j)
                if (std::binary_search(middle.begin(), middle.end(), &previous[j].node.inner())) return false;
        }
        // The children before the run stand where their first one starts now.
        const int64_t head_delta = int64_t(content_start) - int64_t(previous[0].pos);
        for (size_t i = 0; i < first; ++i) keep_in_place(previous[i], parent_tag, head_delta);
        if (changed.empty()) return true;
        // The run's children, each an unchanged one or one of `changed`, matched to the run's old
        // rows: the first untaken row of the very node, else the row at its index when no child
        // took it and the type agrees, else a new key.
        std::vector<bool> taken(run, false);
        std::vector<BlockItem> made;
        made.reserve(run);
        // The run's children as they stand, before the nodes of `previous` are replaced.
        std::vector<TreeChild> children;
        children.reserve(run);
        size_t next_changed = 0;
        uint64_t pos = changed.front().pos;
        for (size_t i = first; i <= last; ++i) {
            const model::Node* node;
            if (next_changed < changed.size() && changed[next_changed].index == i) {
                node = changed[next_changed].node;
                pos = changed[next_changed].pos;
                ++next_changed;
            } else {
                node = &previous[i].node;  // the very node the child is
            }
            children.push_back(TreeChild{node, pos});
            pos += node->node_size();
        }
        std::vector<std::optional<size_t>> reused(run);
        for (size_t m = 0; m < run; ++m)
            for (size_t j = 0; j < run && !reused[m]; ++j)
                if (!taken[j] && previous[first + j].node.same(*children[m].node)) {
                    reused[m] = j;
                    taken[j] = true;
                }
        for (size_t m = 0; m < run; ++m) {
            const model::Node* node = children[m].node;
            std::optional<size_t> reuse = reused[m];
            if (!reuse && !taken[m] && previous[first + m].node.type() == node->type()) reuse = m;
            uint64_t key;
            std::optional<RowKind> had;
            if (reuse) {
                taken[*reuse] = true;
                key = previous[first + *reuse].key;
                had = previous[first + *reuse].kind;
            } else {
                key = ++m_tree.last_key;
            }
            const model::Node child_node = *node;
            add_row(made, key, parent_tag, TreeChild{&child_node, children[m].pos}, had);
        }
        for (size_t j = 0; j < run; ++j) {
            if (!taken[j]) m_sync.left.push_back(previous[first + j].key);
            previous[first + j] = std::move(made[j]);
        }
        if (last + 1 < n) {
            const int64_t tail_delta = int64_t(pos) - int64_t(previous[last + 1].pos);
            for (size_t i = last + 1; i < n; ++i) {
                tree_prefetch_ahead(previous, i);
                keep_in_place(previous[i], parent_tag, tail_delta);
            }
        }
        return true;
    }

    // The rows of a parent with blocks inserted or removed in a short run (an Enter, a join) since
    // the node they were made from, one row for each of its children: the rows before the run and
    // after it stay where they are in the list, moved to their new places, and only the run's rows
    // are made, with no new list. The same rows and keys as the matching below gives, which keeps
    // the end (see `common_tail`) under the same conditions; false, with nothing changed, when they
    // do not hold.
    bool splice_in_place(std::vector<BlockItem>& previous, uint64_t parent_tag, const model::Node& parent,
                         uint64_t content_start, const model::Node& made_from) {
        const model::Fragment& content = parent.content();
        const size_t p = previous.size(), n = content.child_count();
        if (made_from.content().child_count() != p) return false;
        const auto [head, tail] = model::common_ends(made_from.content(), content);
        const size_t old_end = p - tail, new_end = n - tail;
        if ((new_end - head) + (old_end - head) > kMiddleLimit) return false;
        // The run's children, each a block (the rows around it are of the very nodes before).
        std::vector<TreeChild> middle;
        middle.reserve(new_end - head);
        uint64_t pos = content_start + content.offset_of(head);
        for (size_t i = head; i < new_end; ++i) {
            const model::Node& child = content.child(i);
            if (!child.is_block()) return false;
            middle.push_back(TreeChild{&child, pos});
            pos += child.node_size();
        }
        if (tail > 0) {
            std::vector<const model::NodeInner*> records;
            for (size_t i = head; i < old_end; ++i) records.push_back(&previous[i].node.inner());
            for (const TreeChild& c : middle) records.push_back(&c.node->inner());
            std::sort(records.begin(), records.end());
            for (size_t j = old_end; j < p; ++j)
                if (std::binary_search(records.begin(), records.end(), &previous[j].node.inner())) return false;
        }
        const int64_t head_delta = int64_t(content_start) - int64_t(previous[0].pos);
        for (size_t i = 0; i < head; ++i) keep_in_place(previous[i], parent_tag, head_delta);
        // The run's children take the run's old rows as the matching below gives them.
        const size_t run = old_end - head;
        std::vector<bool> taken(run, false);
        std::vector<BlockItem> made;
        made.reserve(middle.size());
        std::vector<std::optional<size_t>> reused(middle.size());
        for (size_t m = 0; m < middle.size(); ++m)
            for (size_t j = 0; j < run && !reused[m]; ++j)
                if (!taken[j] && previous[head + j].node.same(*middle[m].node)) {
                    reused[m] = j;
                    taken[j] = true;
                }
        for (size_t m = 0; m < middle.size(); ++m) {
            const TreeChild& child = middle[m];
            const size_t index = head + m;
            std::optional<size_t> reuse = reused[m];
            if (!reuse && index < old_end && !taken[index - head] && previous[index].node.type() == child.node->type())
                reuse = index - head;
            uint64_t key;
            std::optional<RowKind> had;
            if (reuse) {
                taken[*reuse] = true;
                key = previous[head + *reuse].key;
                had = previous[head + *reuse].kind;
            } else {
                key = ++m_tree.last_key;
            }
            add_row(made, key, parent_tag, child, had);
        }
        for (size_t j = 0; j < run; ++j)
            if (!taken[j]) m_sync.left.push_back(previous[head + j].key);
        // The run's new rows in place of its old ones: the end moves along the list once.
        const size_t kept = std::min(run, made.size());
        std::move(made.begin(), made.begin() + ptrdiff_t(kept), previous.begin() + ptrdiff_t(head));
        if (made.size() > run)
            previous.insert(previous.begin() + ptrdiff_t(old_end), std::make_move_iterator(made.begin() + ptrdiff_t(kept)),
                            std::make_move_iterator(made.end()));
        else if (made.size() < run)
            previous.erase(previous.begin() + ptrdiff_t(head + kept), previous.begin() + ptrdiff_t(old_end));
        if (tail > 0) {
            const int64_t tail_delta = int64_t(pos) - int64_t(previous[new_end].pos);
            for (size_t i = new_end; i < n; ++i) {
                tree_prefetch_ahead(previous, i);
                keep_in_place(previous[i], parent_tag, tail_delta);
            }
        }
        return true;
    }

    // A previous row of the very same node moved by `delta`, noted where it stands.
    void keep_in_place(BlockItem& row, uint64_t parent_tag, int64_t delta) {
        const uint64_t was = row.pos;
        row.pos = uint64_t(int64_t(was) + delta);
        row.parent = parent_tag;
        note(row, was);
    }

    // How many children at the end, after the first `k`, are the very nodes of the previous rows at
    // the end, such that the matching above gives each of them its own row anyway: a keystroke
    // changes one block, and the thousands after it then take their rows without a lookup. That
    // holds when no middle child (between the first `k` and the tail) nor any middle row shares a
    // node record with the tail (so no row of the tail is taken out of order, nor one of the tail's
    // nodes finds an earlier row). A middle child whose index reaches into the tail's rows (more
    // children than rows: blocks were inserted) does not take the row there, whatever its type:
    // that row's block stays, and a block takes a row by its index only when the row's block left.
    // Middles past a few blocks give up the tail: the plain matching serves them.
    static size_t common_tail(const std::vector<BlockItem>& previous, const std::vector<TreeChild>& children, size_t k) {
        const size_t n = children.size(), p = previous.size();
        if (k >= n || k >= p) return 0;
        size_t tail = 0;
        while (tail < std::min(n, p) - k && previous[p - 1 - tail].node.same(*children[n - 1 - tail].node)) ++tail;
        if (tail == 0 || (n - tail - k) + (p - tail - k) > kMiddleLimit) return 0;
        std::vector<const model::NodeInner*> middle;
        for (size_t i = k; i < n - tail; ++i) middle.push_back(&children[i].node->inner());
        for (size_t i = k; i < p - tail; ++i) middle.push_back(&previous[i].node.inner());
        std::sort(middle.begin(), middle.end());
        for (size_t j = p - tail; j < p; ++j)
            if (std::binary_search(middle.begin(), middle.end(), &previous[j].node.inner())) return 0;
        return tail;
    }

    // `had`: the kind of the row whose key this one takes.
    void add_row(std::vector<BlockItem>& rows, uint64_t key, uint64_t parent_tag, const TreeChild& child,
                 std::optional<RowKind> had) {
        const RowKind kind = kind_of(*child.node);
        if (had && *had != kind) m_sync.kinds_kept = false;
        const bool table = kind != RowKind::Atom && kind != RowKind::Text && is_table(child.node->type());
        note(rows.emplace_back(BlockItem{*child.node, key, child.pos, parent_tag, kind, table}), std::nullopt);
    }
    // A previous row of the very same node, moved to where the child stands now.
    void keep_row(std::vector<BlockItem>& rows, BlockItem&& row, uint64_t parent_tag, const TreeChild& child) {
        const uint64_t was = row.pos;
        row.pos = child.pos;
        row.parent = parent_tag;
        note(rows.emplace_back(std::move(row)), was);
    }

    RowKind kind_of(const model::Node& node) const {
        std::shared_ptr<const session::NodeView> view = m_views.empty() ? nullptr : m_views.find(node.type().name());
        const bool content_row = view ? view->has_content(node) : !node.is_leaf() && !(node.is_atom() && !node.is_textblock());
        if (!content_row) return RowKind::Atom;
        if (node.is_textblock()) return RowKind::Text;
        return view ? RowKind::ViewContainer : RowKind::Container;
    }

    // The rows under a container whose node is the very one they were made for: the same rows, each
    // moved by `delta`, without listing the node's children again (an edit moves every later block).
    void shift(std::vector<BlockItem>& rows, int64_t delta) {
        for (size_t i = 0; i < rows.size(); ++i) {
            tree_prefetch_ahead(rows, i);
            BlockItem& row = rows[i];
            row.pos = uint64_t(int64_t(row.pos) + delta);
            note(row, std::optional<uint64_t>(row.pos - uint64_t(delta)));
        }
    }

    std::vector<TreeChild> list_children(const model::Node& parent, uint64_t content_start) const {
        std::vector<TreeChild> out;
        const bool table = is_table(parent.type());
        uint64_t pos = content_start;
        parent.content().for_each([&](const model::Node& child, size_t, size_t) {
            if (table) {
                uint64_t cell_pos = pos + 1;
                child.content().for_each([&](const model::Node& cell, size_t, size_t) {
                    if (cell.is_block()) out.push_back(TreeChild{&cell, cell_pos});
                    cell_pos += cell.node_size();
                });
            } else if (child.is_block()) {
                out.push_back(TreeChild{&child, pos});
            }
            pos += child.node_size();
        });
        return out;
    }

    // `was`: where a kept row stood before (its node the very same one).
    void note(BlockItem& row, std::optional<uint64_t> was) {
        const uint64_t key = row.key, pos = row.pos;
        const RowKind kind = row.kind;
        if (kind == RowKind::Atom) {
            m_sync.atom_rows.emplace_back(key, pos);
            return;
        }
        if (kind == RowKind::Text) {
            m_sync.text_rows.emplace_back(key, pos + 1);
            if (m_in_place && was == pos)
                ++m_sync.text_rows_in_place;
            else
                m_in_place = false;
            return;
        }
        m_sync.containers.insert(key);
        if (row.table) m_sync.tables.push_back(TableRow{key, pos, row.node});
        // A kept row's rows are in the tree still: every row the tree holds was noted by the last
        // walk, which kept the rows of every container it noted.
        if (was && row.rows) {
            shift(*row.rows, int64_t(pos) - int64_t(*was));
            return;
        }
        row.rows = &walk(key, kind == RowKind::ViewContainer ? key | kViewContentBit : key, row.node, pos + 1);
    }

    bool is_table(const model::NodeType& type) const { return m_roles.of(type) == tables::TableRole::Table; }

    Tree& m_tree;
    const session::NodeViews& m_views;
    RowSync& m_sync;
    // No text row noted so far moved or changed its key.
    bool m_in_place = true;
    // Every container of the walk is asked whether it is a table.
    tables::TableRoles m_roles;
};

}  // namespace

const std::vector<BlockItem>& Tree::children(uint64_t parent) const {
    auto found = rows.find(parent);
    return found == rows.end() ? tree_no_rows : found->second;
}

bool is_table_type(const model::NodeType& type) { return tables::table_role(type) == tables::TableRole::Table; }

RowSync sync_rows(Tree& tree, const session::NodeViews& node_views, const model::Node& doc) {
    RowSync sync;
    // With room for the rows an Enter or a paste adds: a list one row longer than the last would
    // be moved whole into one twice its size.
    const auto with_room = [](size_t listed) { return listed + listed / 32 + 16; };
    sync.containers.reserve(with_room(tree.rows.size()));
    sync.text_rows.reserve(with_room(tree.text_rows_listed));
    sync.atom_rows.reserve(with_room(tree.atom_rows_listed));
    // The rows under the document were made from the document before when there is one.
    const model::Node before = tree.doc;
    const bool known = !tree.rows.empty() && !before.same(model::Node());
    TreeWalk(tree, node_views, sync, doc.type().schema()).walk(0, 0, doc, 0, known ? &before : nullptr);
    tree.doc = doc;
    tree.text_rows_listed = sync.text_rows.size();
    tree.atom_rows_listed = sync.atom_rows.size();
    // The walk left rows under the document and under every container it met: with no more rows
    // than those, no parent left (a keystroke looks up no container again).
    if (tree.rows.size() == sync.containers.size() + 1) return sync;
    for (auto it = tree.rows.begin(); it != tree.rows.end();) {
        if (it->first != 0 && !sync.containers.count(it->first)) {
            for (const BlockItem& row : it->second) sync.left.push_back(row.key);
            it = tree.rows.erase(it);
        } else {
            ++it;
        }
    }
    return sync;
}

}  // namespace kiv_base::rich_editor::view::tree
