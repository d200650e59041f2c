#include "kiv-base/rich_editor/view/tree.h"

#include "kiv-core/element/json.h"


namespace kiv_base::rich_editor::view::tree {

namespace {

const std::vector<BlockItem> tree_no_rows;

struct TreeChild {
    model::Node node;
    uint64_t pos;
};

class TreeWalk {
public:
    TreeWalk(Tree& tree, const session::NodeViews& views, RowSync& sync) : m_tree(tree), m_views(views), m_sync(sync) {}

    void walk(uint64_t parent_key, uint64_t parent_tag, const model::Node& parent, uint64_t content_start) {
        std::vector<BlockItem> previous;
        if (auto found = m_tree.rows.find(parent_key); found != m_tree.rows.end()) previous = std::move(found->second);
        std::vector<TreeChild> children = list_children(parent, content_start);

        // While the children are the very nodes of the previous rows at the same indices, each
        // takes its own row: every earlier row is taken, so it is the first free row holding that
        // node. From the first difference on, previous rows are found by node record: `first_of`
        // gives the first row of a record, `next_same` chains the later rows of the same record.
        std::vector<bool> taken(previous.size(), false);
        std::vector<BlockItem> rows;
        rows.reserve(children.size());
        size_t k = 0;
        for (; k < children.size() && k < previous.size() && previous[k].node.same(children[k].node); ++k) {
            taken[k] = true;
            add_row(rows, previous[k].key, parent_tag, children[k]);
        }
        std::unordered_map<const model::NodeInner*, uint32_t> first_of;
        std::vector<uint32_t> next_same;
        constexpr uint32_t none = UINT32_MAX;
        if (k < children.size() && k < previous.size()) {
            first_of.reserve(previous.size() - k);
            next_same.assign(previous.size(), none);
            for (size_t i = previous.size(); i-- > k;) {
                auto [at, fresh] = first_of.try_emplace(&previous[i].node.inner(), uint32_t(i));
                if (!fresh) {
                    next_same[i] = at->second;
                    at->second = uint32_t(i);
                }
            }
        }
        for (; k < children.size(); ++k) {
            const TreeChild& child = children[k];
            std::optional<uint32_t> reuse;
            if (!first_of.empty())
                if (auto same = first_of.find(&child.node.inner()); same != first_of.end()) {
                    uint32_t i = same->second;
                    while (i != none && taken[i]) i = next_same[i];
                    same->second = i == none ? none : i;  // skip the taken ones next time
                    if (i != none) reuse = i;
                }
            if (!reuse && k < previous.size() && !taken[k] && previous[k].node.type() == child.node.type())
                reuse = uint32_t(k);
            uint64_t key;
            if (reuse) {
                taken[*reuse] = true;
                key = previous[*reuse].key;
            } else {
                key = ++m_tree.last_key;
            }
            add_row(rows, key, parent_tag, child);
        }
        m_tree.rows[parent_key] = std::move(rows);
    }

private:
    void add_row(std::vector<BlockItem>& rows, uint64_t key, uint64_t parent_tag, const TreeChild& child) {
        rows.push_back(BlockItem{child.node, key, child.pos, parent_tag});
        classify(key, child);
    }

    static std::vector<TreeChild> list_children(const model::Node& parent, uint64_t content_start) {
        std::vector<TreeChild> out;
        const bool table = is_table_type(parent.type());
        uint64_t pos = content_start;
        parent.content().for_each([&](const model::Node& child, size_t, size_t) {
            if (table) {
                uint64_t cell_pos = pos + 1;
                child.content().for_each([&](const model::Node& cell, size_t, size_t) {
                    if (cell.is_block()) out.push_back(TreeChild{cell, cell_pos});
                    cell_pos += cell.node_size();
                });
            } else if (child.is_block()) {
                out.push_back(TreeChild{child, pos});
            }
            pos += child.node_size();
        });
        return out;
    }

    void classify(uint64_t key, const TreeChild& child) {
        const model::Node& node = child.node;
        bool content_row;
        bool view_content = false;
        std::shared_ptr<const session::NodeView> view = m_views.empty() ? nullptr : m_views.find(node.type().name());
        if (view) {
            content_row = view->has_content(node);
            view_content = content_row;
        } else {
            content_row = !node.is_leaf() && !(node.is_atom() && !node.is_textblock());
        }
        if (!content_row) {
            m_sync.atom_rows[key] = child.pos;
            return;
        }
        if (node.is_textblock()) {
            m_sync.text_rows[key] = child.pos + 1;
            return;
        }
        m_sync.containers.insert(key);
        walk(key, view_content ? key | kViewContentBit : key, node, child.pos + 1);
    }

    Tree& m_tree;
    const session::NodeViews& m_views;
    RowSync& m_sync;
};

}  // namespace

const std::vector<BlockItem>& Tree::children(uint64_t parent) const {
    auto found = rows.find(parent);
    return found == rows.end() ? tree_no_rows : found->second;
}

bool is_table_type(const model::NodeType& type) {
    const auto& extra = type.spec().extra;
    auto found = extra.find("tableRole");
    return found != extra.end() && found->second.is_string() && found->second.get<std::string>() == "table";
}

RowSync sync_rows(Tree& tree, const session::NodeViews& node_views, const model::Node& doc) {
    RowSync sync;
    TreeWalk(tree, node_views, sync).walk(0, 0, doc, 0);
    for (auto it = tree.rows.begin(); it != tree.rows.end();) {
        if (it->first != 0 && !sync.containers.count(it->first)) {
            it = tree.rows.erase(it);
        } else {
            ++it;
        }
    }
    return sync;
}

}  // namespace kiv_base::rich_editor::view::tree
