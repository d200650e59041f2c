// A long list whose children only change order, or gain or lose a few, is laid out again from what
// the flex pass found of them before. Whatever it keeps, the result must be the one a fresh tree
// of the same children gives, to the last bit, and a change to a child or the container after a
// reorder must be seen.
#include "kiv-core/core/layout/layout.h"
#include "kiv-core/core/layout/layout_tree.h"

#include "kiv-layout/compute/compute.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace kiv_core {
namespace {

using core::LayoutTree;
using kiv_layout::AvailableSpace;
using kiv_layout::Length;
using kiv_layout::Style;

// The children of a reordered container: the style of child `k` (the k-th one made).
using ReorderChildStyle = std::function<Style(size_t k)>;

constexpr size_t REORDER_ROWS = 100;

// Text-like leaves: `width` points of text in lines of `line` points, wrapping to the room.
struct ReorderLeaves {
    std::vector<float> width;
    float line = 7.3f;
    core::FunctionLeaves services() {
        return core::FunctionLeaves(
            [this](uint32_t index, const kiv_layout::LayoutInput& input, core::LeafContext*, const Style& style) {
                const float text = index < width.size() ? width[index] : 30.0f;
                const float line_height = line;
                return kiv_layout::compute_leaf_layout(
                    style, input,
                    [text, line_height](kiv_layout::Size<std::optional<float>> known,
                                        kiv_layout::Size<AvailableSpace> room) {
                        float w = known.width ? *known.width
                                  : room.width.kind == kiv_layout::AvailableKind::MinContent ? 11.0f
                                  : room.width.is_definite() ? std::min(text, room.width.value)
                                                             : text;
                        const float lines = std::ceil(text / std::max(w, 11.0f));
                        return kiv_layout::Size<float>{w, known.height.value_or(lines * line_height)};
                    });
            });
    }
};

// A root 400 wide holding the container, which holds the children in the given order of makings.
struct ReorderTree {
    LayoutTree tree;
    uint32_t root = 0, container = 0;
    // Layout index by making.
    std::vector<uint32_t> made;

    ReorderTree(const Style& container_style, const ReorderChildStyle& child, const std::vector<size_t>& order,
                ReorderLeaves& leaves) {
        made.assign(order.size(), 0);
        std::vector<uint32_t> children;
        // Made in the order of makings, so that a leaf's index (its measure) is the same in every tree.
        for (size_t k = 0; k < order.size(); ++k) made[k] = tree.insert(child(k), std::nullopt);
        leaves.width.resize(std::max<size_t>(leaves.width.size(), order.size() + 2), 30.0f);
        for (size_t k : order) children.push_back(made[k]);
        container = tree.insert(container_style, std::nullopt, children);
        Style root_style;
        root_style.flex_direction = kiv_layout::FlexDirection::Column;
        root_style.size.width = Length::points(400.0f);
        root = tree.insert(root_style, std::nullopt, {container});
    }
    void lay_out(core::FunctionLeaves& services) {
        ASSERT_TRUE(tree.compute(root, {AvailableSpace::definite(400.0f), AvailableSpace::max_content()}, services));
    }
    void reorder(const std::vector<size_t>& order) {
        std::vector<uint32_t> children;
        for (size_t k : order) children.push_back(made[k]);
        tree.set_child_order(container, children, children);
    }
};

// Every number of a layout, bit for bit.
std::string reorder_bits(const kiv_layout::Layout& l) {
    const float values[] = {l.location.x,         l.location.y,          l.size.width,           l.size.height,
                            l.scrollbar_size.width, l.scrollbar_size.height, l.border.left,        l.border.top,
                            l.padding.left,       l.padding.right,       l.padding.top,          l.padding.bottom,
                            l.margin.left,        l.margin.right,        l.margin.top,           l.margin.bottom,
                            l.content_extents.left, l.content_extents.right, l.content_extents.top,
                            l.content_extents.bottom};
    std::string out = std::to_string(l.order);
    for (float v : values) {
        char buf[32];
        std::snprintf(buf, sizeof buf, " %a", static_cast<double>(v));
        out += buf;
    }
    return out;
}

// The layouts of the container and of each child (by making), as a tree built afresh gives them.
std::vector<std::string> reorder_layouts(ReorderTree& t) {
    std::vector<std::string> out{reorder_bits(t.tree.layout(t.root)), reorder_bits(t.tree.layout(t.container))};
    for (uint32_t index : t.made) out.push_back(reorder_bits(t.tree.layout(index)));
    return out;
}

struct ReorderCase {
    const char* name;
    std::function<void(Style&)> container;
    ReorderChildStyle child;
};

Style reorder_column() {
    Style s;
    s.flex_direction = kiv_layout::FlexDirection::Column;
    return s;
}

std::vector<ReorderCase> reorder_cases() {
    auto fixed_height = [](float h) {
        return [h](size_t) {
            Style s;
            s.size.height = Length::points(h);
            return s;
        };
    };
    auto varied_height = [](size_t k) {
        Style s;
        s.size.height = Length::points(3.3f + static_cast<float>(k % 7) * 1.7f);
        s.margin.top = Length::points(static_cast<float>(k % 3) * 0.35f);
        return s;
    };
    return {
        {"a column of rows alike, with gaps", [](Style& s) { s.gap.height = Length::points(0.7f); },
         fixed_height(10.3f)},
        {"a column of rows alike measured as text", [](Style& s) { s.padding.top = Length::points(1.25f); },
         [](size_t) { return Style{}; }},
        {"a column of varied rows spread over a fixed height",
         [](Style& s) {
             s.size.height = Length::points(1234.5f);
             s.justify_content = kiv_layout::ContentAlignment::SpaceBetween;
             s.gap.height = Length::points(1.1f);
         },
         varied_height},
        {"a column of rows that shrink by their fractional bases",
         [](Style& s) { s.size.height = Length::points(333.3f); },
         [](size_t k) {
             Style s;
             s.flex_basis = Length::points(4.1f + static_cast<float>(k % 5) * 0.9f);
             s.flex_shrink = 0.5f + static_cast<float>(k % 4);
             s.min_size.height = Length::points(k % 9 == 0 ? 3.0f : 0.0f);
             return s;
         }},
        {"a wrapping row of varied widths, lines centred",
         [](Style& s) {
             s.flex_direction = kiv_layout::FlexDirection::Row;
             s.flex_wrap = kiv_layout::FlexWrap::Wrap;
             s.size.height = Length::points(900.0f);
             s.align_content = kiv_layout::ContentAlignment::Center;
             s.gap = {Length::points(2.5f), Length::points(1.5f)};
         },
         [](size_t k) {
             Style s;
             s.size.width = Length::points(17.0f + static_cast<float>(k % 11) * 3.3f);
             s.flex_grow = static_cast<float>(k % 2);
             return s;
         }},
        {"a row as wide as its items, some text",
         [](Style& s) {
             s.flex_direction = kiv_layout::FlexDirection::Row;
             s.align_self = kiv_layout::ItemAlignment::Start;
             s.gap.width = Length::points(0.3f);
         },
         [](size_t k) {
             Style s;
             if (k % 20 != 0) s.size.width = Length::points(0.4f + static_cast<float>(k % 5) * 0.55f);
             s.margin.left = Length::points(static_cast<float>(k % 2) * 0.15f);
             return s;
         }},
        {"a reversed column of rows alike with auto margins",
         [](Style& s) {
             s.flex_direction = kiv_layout::FlexDirection::ColumnReverse;
             s.align_items = kiv_layout::ItemAlignment::Center;
         },
         [](size_t) {
             Style s;
             s.size = {Length::points(50.5f), Length::points(6.6f)};
             s.margin.left = Length::automatic();
             return s;
         }},
        {"a column with a hidden and an absolutely placed child",
         [](Style& s) { s.padding.left = Length::points(3.0f); },
         [](size_t k) {
             Style s;
             s.size.height = Length::points(5.5f);
             if (k == 3) s.display = kiv_layout::Display::None;
             if (k == 7) {
                 s.position = kiv_layout::Position::Absolute;
                 s.inset_mut().top = Length::points(12.0f);
             }
             return s;
         }},
        {"a column whose rows set an order", [](Style&) {},
         [](size_t k) {
             Style s;
             s.size.height = Length::points(2.0f + static_cast<float>(k % 4));
             s.order_mut() = static_cast<int32_t>(k % 3);
             return s;
         }},
    };
}

// Reverse, rotate, shuffle and reverse again, each laid out and compared with a fresh tree.
std::vector<std::vector<size_t>> reorder_steps() {
    std::vector<size_t> order(REORDER_ROWS);
    std::iota(order.begin(), order.end(), 0);
    std::vector<std::vector<size_t>> steps;
    std::reverse(order.begin(), order.end());
    steps.push_back(order);
    std::rotate(order.begin(), order.begin() + 37, order.end());
    steps.push_back(order);
    std::mt19937 random(7);
    std::shuffle(order.begin(), order.end(), random);
    steps.push_back(order);
    std::reverse(order.begin(), order.end());
    steps.push_back(order);
    return steps;
}

TEST(LayoutReorder, AReorderedListLaysOutAsAFreshTreeInTheNewOrder) {
    for (const ReorderCase& c : reorder_cases()) {
        SCOPED_TRACE(c.name);
        Style container = reorder_column();
        c.container(container);
        ReorderLeaves leaves;
        core::FunctionLeaves services = leaves.services();
        std::vector<size_t> order(REORDER_ROWS);
        std::iota(order.begin(), order.end(), 0);
        ReorderTree kept(container, c.child, order, leaves);
        kept.lay_out(services);
        for (const std::vector<size_t>& step : reorder_steps()) {
            kept.reorder(step);
            kept.lay_out(services);
            ReorderTree fresh(container, c.child, step, leaves);
            fresh.lay_out(services);
            ASSERT_EQ(reorder_layouts(kept), reorder_layouts(fresh));
        }
    }
}

// After a reorder, a child with a new style, a leaf whose content measures otherwise and a new
// container style are each laid out anew, not from what the container kept.
TEST(LayoutReorder, AChangeAfterAReorderIsLaidOut) {
    struct Change {
        const char* name;
        std::function<void(ReorderTree&, ReorderLeaves&)> apply;
    };
    const Change changes[] = {
        {"a child's style",
         [](ReorderTree& t, ReorderLeaves&) {
             Style s;
             s.size.height = Length::points(31.7f);
             t.tree.set_style(t.made[5], s);
         }},
        {"a leaf's content",
         [](ReorderTree& t, ReorderLeaves& leaves) {
             leaves.width[t.made[9]] = 1000.0f;
             t.tree.mark_dirty(t.made[9]);
         }},
        {"the container's style",
         [](ReorderTree& t, ReorderLeaves&) {
             Style s = reorder_column();
             s.gap.height = Length::points(2.25f);
             t.tree.set_style(t.container, s);
         }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        ReorderLeaves leaves;
        core::FunctionLeaves services = leaves.services();
        std::vector<size_t> order(REORDER_ROWS);
        std::iota(order.begin(), order.end(), 0);
        const ReorderChildStyle plain = [](size_t) { return Style{}; };
        ReorderTree kept(reorder_column(), plain, order, leaves);
        kept.lay_out(services);
        std::reverse(order.begin(), order.end());
        kept.reorder(order);
        change.apply(kept, leaves);
        kept.lay_out(services);
        // As laid out, and reordered back and laid out again: the change holds and nothing stale
        // comes back.
        auto fresh_layouts = [&](const std::vector<size_t>& now) {
            ReorderLeaves fresh_leaves = leaves;
            core::FunctionLeaves fresh_services = fresh_leaves.services();
            ReorderTree fresh(kept.tree.style(kept.container), plain, now, fresh_leaves);
            fresh.tree.set_style(fresh.made[5], kept.tree.style(kept.made[5]));
            fresh.lay_out(fresh_services);
            return reorder_layouts(fresh);
        };
        ASSERT_EQ(reorder_layouts(kept), fresh_layouts(order));
        std::reverse(order.begin(), order.end());
        kept.reorder(order);
        kept.lay_out(services);
        ASSERT_EQ(reorder_layouts(kept), fresh_layouts(order));
    }
}

// Children that come and go: removed, inserted, moved, freed and their numbers given to new
// nodes. The container keeps what it found of the children that stayed, and each layout must be
// the one a fresh tree of the same children gives, to the last bit.
TEST(LayoutReorder, ChildrenThatComeAndGoLayOutAsAFreshTree) {
    // The kept tree's children in order, with the style each was made with and the width of its
    // text when it is a leaf.
    struct Live {
        LayoutTree& tree;
        ReorderLeaves& leaves;
        uint32_t container;
        std::vector<uint32_t> nodes;
        std::vector<Style> styles;
        std::vector<float> texts;
        void remove(size_t at) {
            tree.remove_child(container, nodes[at]);
            nodes.erase(nodes.begin() + static_cast<std::ptrdiff_t>(at));
            styles.erase(styles.begin() + static_cast<std::ptrdiff_t>(at));
            texts.erase(texts.begin() + static_cast<std::ptrdiff_t>(at));
        }
        void insert(size_t at, uint32_t node, const Style& style, float text) {
            tree.insert_child_at_index(container, at, node);
            nodes.insert(nodes.begin() + static_cast<std::ptrdiff_t>(at), node);
            styles.insert(styles.begin() + static_cast<std::ptrdiff_t>(at), style);
            texts.insert(texts.begin() + static_cast<std::ptrdiff_t>(at), text);
        }
        void insert_new(size_t at, const Style& style) {
            const uint32_t node = tree.insert(style, std::nullopt);
            leaves.width.resize(std::max<size_t>(leaves.width.size(), node + 1), 30.0f);
            leaves.width[node] = 30.0f;
            insert(at, node, style, 30.0f);
        }
        void move(size_t from, size_t to) {
            const uint32_t node = nodes[from];
            const Style style = styles[from];
            const float text = texts[from];
            remove(from);
            insert(to, node, style, text);
        }
        void retext(size_t at, float text) {
            leaves.width[nodes[at]] = text;
            texts[at] = text;
            tree.mark_dirty(nodes[at]);
        }
    };
    struct Step {
        const char* name;
        std::function<void(Live&, const ReorderChildStyle&)> apply;
    };
    const Step steps[] = {
        {"one removed", [](Live& l, const ReorderChildStyle&) { l.remove(10); }},
        {"the first removed", [](Live& l, const ReorderChildStyle&) { l.remove(0); }},
        {"a new one inserted", [](Live& l, const ReorderChildStyle& child) { l.insert_new(3, child(200)); }},
        {"one moved to the front", [](Live& l, const ReorderChildStyle&) { l.move(50, 0); }},
        {"one moved to the end", [](Live& l, const ReorderChildStyle&) { l.move(2, l.nodes.size() - 1); }},
        {"one freed and a taller new one put elsewhere",
         [](Live& l, const ReorderChildStyle& child) {
             const uint32_t gone = l.nodes[20];
             l.remove(20);
             l.tree.remove(gone);
             Style taller = child(5);
             taller.size.height = Length::points(40.5f);
             taller.size.width = Length::points(44.25f);
             l.insert_new(30, taller);
         }},
        {"one removed and put back as it was", [](Live& l, const ReorderChildStyle&) { l.move(7, 7); }},
        {"one removed and a leaf's text longer",
         [](Live& l, const ReorderChildStyle&) {
             l.remove(12);
             // One whose width its text gives, where there is one.
             size_t at = 0;
             while (at + 1 < l.styles.size() && !l.styles[at].size.width.is_auto()) ++at;
             l.retext(at, 47.5f);
         }},
        {"two added at the end and two removed at the front",
         [](Live& l, const ReorderChildStyle& child) {
             l.insert_new(l.nodes.size(), child(201));
             l.insert_new(l.nodes.size(), child(202));
             l.remove(0);
             l.remove(0);
         }},
        {"a new order of fewer children and a new one",
         [](Live& l, const ReorderChildStyle& child) {
             const Style style = child(203);
             const uint32_t node = l.tree.insert(style, std::nullopt);
             l.leaves.width.resize(std::max<size_t>(l.leaves.width.size(), node + 1), 30.0f);
             l.leaves.width[node] = 30.0f;
             std::vector<uint32_t> nodes;
             std::vector<Style> styles;
             std::vector<float> texts;
             for (size_t i = l.nodes.size(); i-- > 0;) {
                 if (i % 9 == 4) continue;
                 nodes.push_back(l.nodes[i]);
                 styles.push_back(l.styles[i]);
                 texts.push_back(l.texts[i]);
             }
             nodes.insert(nodes.begin() + 11, node);
             styles.insert(styles.begin() + 11, style);
             texts.insert(texts.begin() + 11, 30.0f);
             l.tree.set_child_order(l.container, nodes, nodes);
             l.nodes = std::move(nodes);
             l.styles = std::move(styles);
             l.texts = std::move(texts);
         }},
    };
    // The root, the container and each child in order.
    auto layouts = [](LayoutTree& tree, uint32_t root, uint32_t container, const std::vector<uint32_t>& nodes) {
        std::vector<std::string> out{reorder_bits(tree.layout(root)), reorder_bits(tree.layout(container))};
        for (uint32_t node : nodes) out.push_back(reorder_bits(tree.layout(node)));
        return out;
    };
    auto lay_out = [](LayoutTree& tree, uint32_t root, core::FunctionLeaves& services) {
        ASSERT_TRUE(tree.compute(root, {AvailableSpace::definite(400.0f), AvailableSpace::max_content()}, services));
    };
    for (const ReorderCase& c : reorder_cases()) {
        SCOPED_TRACE(c.name);
        Style container = reorder_column();
        c.container(container);
        ReorderLeaves leaves;
        core::FunctionLeaves services = leaves.services();
        std::vector<size_t> order(REORDER_ROWS);
        std::iota(order.begin(), order.end(), 0);
        ReorderTree kept(container, c.child, order, leaves);
        Live live{kept.tree, leaves, kept.container, kept.made, {}, std::vector<float>(REORDER_ROWS, 30.0f)};
        for (size_t k = 0; k < REORDER_ROWS; ++k) live.styles.push_back(c.child(k));
        lay_out(kept.tree, kept.root, services);
        for (const Step& step : steps) {
            SCOPED_TRACE(step.name);
            step.apply(live, c.child);
            lay_out(kept.tree, kept.root, services);
            LayoutTree fresh;
            ReorderLeaves fresh_leaves;
            core::FunctionLeaves fresh_services = fresh_leaves.services();
            std::vector<uint32_t> nodes;
            for (size_t i = 0; i < live.styles.size(); ++i) {
                nodes.push_back(fresh.insert(live.styles[i], std::nullopt));
                fresh_leaves.width.resize(std::max<size_t>(fresh_leaves.width.size(), nodes.back() + 1), 30.0f);
                fresh_leaves.width[nodes.back()] = live.texts[i];
            }
            const uint32_t fresh_container = fresh.insert(container, std::nullopt, nodes);
            Style root_style;
            root_style.flex_direction = kiv_layout::FlexDirection::Column;
            root_style.size.width = Length::points(400.0f);
            const uint32_t fresh_root = fresh.insert(root_style, std::nullopt, {fresh_container});
            lay_out(fresh, fresh_root, fresh_services);
            ASSERT_EQ(layouts(kept.tree, kept.root, kept.container, live.nodes),
                      layouts(fresh, fresh_root, fresh_container, nodes));
        }
    }
}

}  // namespace
}  // namespace kiv_core
