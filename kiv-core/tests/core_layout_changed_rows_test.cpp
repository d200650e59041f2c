// A long list some of whose rows change within (a label's text) is laid out again from what the
// flex pass found of the rows before, when the changed rows are sized as they were. Whatever it
// keeps, the result must be the one a fresh tree with the new content gives, to the last bit,
// whether the changed rows keep their sizes or not.
#include "kiv-core/core/layout/layout.h"
#include "kiv-core/core/layout/layout_tree.h"
#include "kiv-layout/compute/compute.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

namespace kiv_core {
namespace {

using core::LayoutTree;
using kiv_layout::AvailableSpace;
using kiv_layout::Length;
using kiv_layout::Style;

// Enough rows that every tenth is more than the flex pass lays out one by one.
constexpr size_t CHANGED_ROWS = 700;

// Labels: `width` points of text (by layout index) in lines of `line` points, wrapping to the room.
struct ChangedLabels {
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

struct ChangedCase {
    const char* name;
    std::function<void(Style&)> list;
    // The style of row `k` and of its label.
    std::function<Style(size_t k)> row;
    std::function<Style(size_t k)> label;
    // Rows made as unstyled holders of their label, seen through by the list.
    bool holders = false;
    // The list placed by its first baseline in a row, beside a box.
    bool by_baseline = false;
};

// A root 400 wide holding the list, which holds the rows in the given order of makings, each row
// holding its label.
struct ChangedTree {
    LayoutTree tree;
    uint32_t root = 0, list = 0;
    std::vector<uint32_t> rows, labels;

    ChangedTree(const ChangedCase& c, const std::vector<size_t>& order, ChangedLabels& text) {
        // Made in the order of makings, so that a label's index (its text) is the same in every tree.
        for (size_t k = 0; k < CHANGED_ROWS; ++k) {
            labels.push_back(tree.insert(c.label(k), std::nullopt));
            rows.push_back(tree.insert(c.holders ? Style{} : c.row(k), std::nullopt, {labels.back()}));
            if (c.holders) tree.set_holder(rows.back());
        }
        std::vector<uint32_t> children;
        for (size_t k : order) children.push_back(rows[k]);
        Style list_style;
        list_style.flex_direction = kiv_layout::FlexDirection::Column;
        c.list(list_style);
        list = tree.insert(list_style, std::nullopt, children);
        Style root_style;
        root_style.flex_direction = kiv_layout::FlexDirection::Column;
        root_style.size.width = Length::points(400.0f);
        std::vector<uint32_t> top{list};
        if (c.by_baseline) {
            root_style.flex_direction = kiv_layout::FlexDirection::Row;
            root_style.align_items = kiv_layout::ItemAlignment::Baseline;
            Style box;
            box.size = {Length::points(50.0f), Length::points(20.0f)};
            top.insert(top.begin(), tree.insert(box, std::nullopt));
        }
        root = tree.insert(root_style, std::nullopt, top);
        text.width.resize(std::max<size_t>(text.width.size(), size_t(root) + 1), 30.0f);
    }
    void lay_out(core::FunctionLeaves& services) {
        ASSERT_TRUE(tree.compute(root, {AvailableSpace::definite(400.0f), AvailableSpace::max_content()}, services));
    }
    void reorder(const std::vector<size_t>& order) {
        std::vector<uint32_t> children;
        for (size_t k : order) children.push_back(rows[k]);
        tree.set_child_order(list, children, children);
    }
};

// Every number of a layout, bit for bit.
std::string changed_bits(const kiv_layout::Layout& l) {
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

// The layouts of the root, the list and each row and label (by making), and the first baseline of
// the list's last layout when the list is sized by its style (which keeps its whole last result).
std::vector<std::string> changed_layouts(ChangedTree& t) {
    std::vector<std::string> out{changed_bits(t.tree.layout(t.root)), changed_bits(t.tree.layout(t.list))};
    if (const core::LayoutNode& list = t.tree.get(t.list); list.last.whole()) {
        const std::optional<float> baseline = list.last.get().second.first_baselines.y;
        char buf[32] = "none";
        if (baseline) std::snprintf(buf, sizeof buf, "%a", static_cast<double>(*baseline));
        out.push_back(std::string("list baseline: ") + buf);
    }
    for (size_t k = 0; k < t.rows.size(); ++k) {
        out.push_back("row " + std::to_string(k) + ": " + changed_bits(t.tree.layout(t.rows[k])));
        out.push_back("label " + std::to_string(k) + ": " + changed_bits(t.tree.layout(t.labels[k])));
    }
    return out;
}

Style changed_plain(size_t) { return Style{}; }

std::vector<ChangedCase> changed_cases() {
    return {
        {"stretched rows of a label each", [](Style& s) { s.gap.height = Length::points(0.7f); }, changed_plain,
         changed_plain},
        {"rows in a column of rows", [](Style& s) { s.padding.top = Length::points(1.25f); },
         [](size_t k) {
             Style s;
             s.flex_direction = kiv_layout::FlexDirection::Column;
             s.padding.left = Length::points(static_cast<float>(k % 3) * 0.5f);
             return s;
         },
         changed_plain},
        {"rows as wide as their labels, centred", [](Style& s) { s.align_items = kiv_layout::ItemAlignment::Center; },
         changed_plain, changed_plain},
        {"rows of a fixed height spread over a fixed height",
         [](Style& s) {
             s.size.height = Length::points(2345.5f);
             s.justify_content = kiv_layout::ContentAlignment::SpaceBetween;
         },
         [](size_t k) {
             Style s;
             s.size.height = Length::points(9.0f + static_cast<float>(k % 4));
             return s;
         },
         changed_plain},
        {"rows that grow to a fixed height",
         [](Style& s) { s.size.height = Length::points(1500.25f); },
         [](size_t k) {
             Style s;
             s.flex_grow = 1.0f + static_cast<float>(k % 2);
             return s;
         },
         changed_plain},
        {"a wrapping row of rows as wide as their labels",
         [](Style& s) {
             s.flex_direction = kiv_layout::FlexDirection::Row;
             s.flex_wrap = kiv_layout::FlexWrap::Wrap;
             s.gap = {Length::points(2.5f), Length::points(1.5f)};
         },
         changed_plain, changed_plain},
        {"a column with hidden and absolutely placed rows", [](Style&) {},
         [](size_t k) {
             Style s;
             if (k % 17 == 3) s.display = kiv_layout::Display::None;
             if (k % 23 == 7) {
                 s.position = kiv_layout::Position::Absolute;
                 s.inset_mut().top = Length::points(12.0f);
             }
             return s;
         },
         changed_plain},
        {"a list of rows of a fixed height placed by its baseline",
         [](Style& s) {
             s.size = {Length::points(300.0f), Length::points(2345.5f)};
             s.justify_content = kiv_layout::ContentAlignment::SpaceBetween;
         },
         [](size_t k) {
             Style s;
             s.flex_direction = kiv_layout::FlexDirection::Column;
             s.size.height = Length::points(40.0f + static_cast<float>(k % 4));
             // No automatic minimum: a row is as tall as it says whatever its label needs.
             s.min_size.height = Length::points(0.0f);
             return s;
         },
         changed_plain, false, true},
        {"a list as wide as its widest row, within its limits",
         [](Style& s) {
             s.align_self = kiv_layout::ItemAlignment::Start;
             s.padding.left = Length::points(1.5f);
             s.border.right = Length::points(0.75f);
             s.max_size_mut().width = Length::points(380.0f);
         },
         [](size_t k) {
             Style s;
             s.margin.right = Length::points(static_cast<float>(k % 3) * 0.25f);
             return s;
         },
         changed_plain},
        {"a list as wide as its widest row, some rows pushed to its end",
         [](Style& s) { s.align_self = kiv_layout::ItemAlignment::Center; },
         [](size_t k) {
             Style s;
             if (k % 29 == 5) s.margin.left = Length::automatic();
             return s;
         },
         changed_plain},
        {"rows that are holders of their labels", [](Style&) {}, changed_plain,
         [](size_t) {
             Style s;
             s.margin.top = Length::points(0.3f);
             return s;
         },
         true},
    };
}

// Changes to the labels, each laid out and compared with a fresh tree: on every tenth row a few
// points more that keep every row on one line, back again, so much more that the rows wrap, and
// back again; then on one row, and on most rows.
struct ChangedStep {
    const char* name;
    std::function<float(size_t k, float was)> width;
};

std::vector<ChangedStep> changed_steps() {
    auto tenth = [](std::function<float(float)> to) {
        return [to](size_t k, float was) { return k % 10 == 0 ? to(was) : was; };
    };
    return {
        {"a little wider", tenth([](float w) { return w + 4.5f; })},
        {"back", tenth([](float w) { return w - 4.5f; })},
        {"wider than the room", tenth([](float w) { return w + 900.0f; })},
        {"back from wider than the room", tenth([](float w) { return w - 900.0f; })},
        {"one row a little narrower", [](size_t k, float w) { return k == 51 ? w - 3.25f : w; }},
        // The list as wide as its widest rows, which narrow: a row that kept its width must not
        // keep the room it was given across as its own.
        {"the widest rows a little narrower", [](size_t, float w) { return w >= 53.0f ? w - 6.0f : w; }},
        {"the widest rows back", [](size_t k, float w) { return k % 13 == 12 && w < 53.0f ? w + 6.0f : w; }},
        // More rows than are worth checking one by one.
        {"most rows a little wider", [](size_t k, float w) { return k % 5 != 0 ? w + 1.5f : w; }},
        {"most rows back", [](size_t k, float w) { return k % 5 != 0 ? w - 1.5f : w; }},
    };
}

TEST(LayoutChangedRows, AListWithChangedLabelsLaysOutAsAFreshTree) {
    for (const ChangedCase& c : changed_cases()) {
        for (const bool alike : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (alike ? ", labels alike" : ", labels of varied widths"));
            std::vector<size_t> order(CHANGED_ROWS);
            std::iota(order.begin(), order.end(), 0);
            ChangedLabels text;
            ChangedTree kept(c, order, text);
            for (size_t k = 0; k < CHANGED_ROWS; ++k)
                text.width[kept.labels[k]] = alike ? 30.0f : 20.0f + static_cast<float>(k % 13) * 2.75f;
            core::FunctionLeaves services = text.services();
            kept.lay_out(services);
            // Laid out twice, so that the list's memo answers as it would for a list that stays.
            kept.lay_out(services);
            for (const ChangedStep& step : changed_steps()) {
                SCOPED_TRACE(step.name);
                for (size_t k = 0; k < CHANGED_ROWS; ++k) {
                    const float now = step.width(k, text.width[kept.labels[k]]);
                    if (now == text.width[kept.labels[k]]) continue;
                    text.width[kept.labels[k]] = now;
                    kept.tree.mark_dirty(kept.labels[k]);
                }
                kept.lay_out(services);
                ChangedLabels fresh_text = text;
                core::FunctionLeaves fresh_services = fresh_text.services();
                ChangedTree fresh(c, order, fresh_text);
                fresh.lay_out(fresh_services);
                ASSERT_EQ(changed_layouts(kept), changed_layouts(fresh));
            }
        }
    }
}

// A change within some rows together with a new order, with a row's new style, with a row that
// leaves and with a new list style: each is laid out as a fresh tree would lay it out.
TEST(LayoutChangedRows, AChangeWithinRowsTogetherWithOtherChangesIsLaidOut) {
    struct Other {
        const char* name;
        std::function<void(ChangedTree&, std::vector<size_t>&)> apply;
    };
    const Other others[] = {
        {"a new order",
         [](ChangedTree& t, std::vector<size_t>& order) {
             std::reverse(order.begin(), order.end());
             t.reorder(order);
         }},
        {"a changed row's new style",
         [](ChangedTree& t, std::vector<size_t>&) {
             Style s;
             s.size.height = Length::points(31.7f);
             t.tree.set_style(t.rows[20], s);
         }},
        {"a changed row leaving",
         [](ChangedTree& t, std::vector<size_t>& order) {
             t.tree.remove_child(t.list, t.rows[30]);
             order.erase(std::find(order.begin(), order.end(), size_t(30)));
         }},
        {"the list's new style",
         [](ChangedTree& t, std::vector<size_t>&) {
             Style s;
             s.flex_direction = kiv_layout::FlexDirection::Column;
             s.gap.height = Length::points(2.25f);
             t.tree.set_style(t.list, s);
         }},
    };
    const ChangedCase plain{"plain", [](Style&) {}, changed_plain, changed_plain};
    for (const Other& other : others) {
        SCOPED_TRACE(other.name);
        std::vector<size_t> order(CHANGED_ROWS);
        std::iota(order.begin(), order.end(), 0);
        ChangedLabels text;
        ChangedTree kept(plain, order, text);
        core::FunctionLeaves services = text.services();
        kept.lay_out(services);
        for (size_t k = 0; k < CHANGED_ROWS; k += 10) {
            text.width[kept.labels[k]] += 6.0f;
            kept.tree.mark_dirty(kept.labels[k]);
        }
        other.apply(kept, order);
        kept.lay_out(services);
        // The fresh tree: every row made, with the styles the kept one has now, the list holding the
        // rows still in it.
        ChangedLabels fresh_text = text;
        core::FunctionLeaves fresh_services = fresh_text.services();
        ChangedTree fresh(plain, order, fresh_text);
        fresh.tree.set_style(fresh.list, kept.tree.style(kept.list));
        for (size_t k = 0; k < CHANGED_ROWS; ++k) fresh.tree.set_style(fresh.rows[k], kept.tree.style(kept.rows[k]));
        fresh.lay_out(fresh_services);
        std::vector<std::string> want = changed_layouts(fresh), got = changed_layouts(kept);
        if (std::string(other.name) == "a changed row leaving") {
            // The row that left keeps its last layout in the kept tree and is laid out as a root in
            // none: only the rows still in the list are compared.
            want.erase(want.begin() + 2 + 2 * 30, want.begin() + 2 + 2 * 31);
            got.erase(got.begin() + 2 + 2 * 30, got.begin() + 2 + 2 * 31);
        }
        ASSERT_EQ(got, want);
        // And once more with the labels back: nothing stale comes back.
        for (size_t k = 0; k < CHANGED_ROWS; k += 10) {
            text.width[kept.labels[k]] -= 6.0f;
            kept.tree.mark_dirty(kept.labels[k]);
        }
        kept.lay_out(services);
        ChangedLabels again_text = text;
        core::FunctionLeaves again_services = again_text.services();
        ChangedTree again(plain, order, again_text);
        again.tree.set_style(again.list, kept.tree.style(kept.list));
        for (size_t k = 0; k < CHANGED_ROWS; ++k) again.tree.set_style(again.rows[k], kept.tree.style(kept.rows[k]));
        again.lay_out(again_services);
        want = changed_layouts(again);
        got = changed_layouts(kept);
        if (std::string(other.name) == "a changed row leaving") {
            want.erase(want.begin() + 2 + 2 * 30, want.begin() + 2 + 2 * 31);
            got.erase(got.begin() + 2 + 2 * 30, got.begin() + 2 + 2 * 31);
        }
        ASSERT_EQ(got, want);
    }
}

// A list laid out in another room in between, then back in the first with changed rows: every row
// is where the first room puts it, not where the other one did.
TEST(LayoutChangedRows, AListLaidOutInAnotherRoomMeanwhileIsPlacedForTheRoomItIsIn) {
    // Half as wide as the root: the list's rows are as wide as the room makes it.
    const ChangedCase half{"half",
                           [](Style& s) {
                               s.size = {Length::percent(0.5f), Length::points(2345.5f)};
                               s.justify_content = kiv_layout::ContentAlignment::SpaceBetween;
                           },
                           changed_plain, changed_plain};
    std::vector<size_t> order(CHANGED_ROWS);
    std::iota(order.begin(), order.end(), 0);
    ChangedLabels text;
    ChangedTree kept(half, order, text);
    core::FunctionLeaves services = text.services();
    kept.lay_out(services);
    auto root_width = [&](float width) {
        Style s = kept.tree.style(kept.root);
        s.size.width = Length::points(width);
        kept.tree.set_style(kept.root, s);
        kept.lay_out(services);
    };
    root_width(300.0f);
    Style back = kept.tree.style(kept.root);
    back.size.width = Length::points(400.0f);
    kept.tree.set_style(kept.root, back);
    for (size_t k = 0; k < CHANGED_ROWS; k += 10) {
        text.width[kept.labels[k]] += 6.0f;
        kept.tree.mark_dirty(kept.labels[k]);
    }
    kept.lay_out(services);
    ChangedLabels fresh_text = text;
    core::FunctionLeaves fresh_services = fresh_text.services();
    ChangedTree fresh(half, order, fresh_text);
    fresh.lay_out(fresh_services);
    ASSERT_EQ(changed_layouts(kept), changed_layouts(fresh));
}


// The kept tree as it stands, made afresh: the root, the list and its rows in their order, each row
// holding its label, with the styles and texts they have now.
struct ChangedRebuilt {
    LayoutTree tree;
    ChangedLabels text;
    uint32_t root = 0, list = 0;
    std::vector<uint32_t> rows, labels;

    ChangedRebuilt(const ChangedTree& kept, const ChangedLabels& kept_text) {
        text.line = kept_text.line;
        for (size_t i = 0; i < kept.tree.children(kept.list).size(); ++i) {
            const uint32_t row = kept.tree.children(kept.list)[i];
            const uint32_t label = kept.tree.children(row)[0];
            labels.push_back(tree.insert(kept.tree.style(label), std::nullopt));
            text.width.resize(size_t(labels.back()) + 1, 30.0f);
            text.width[labels.back()] = kept_text.width[label];
            rows.push_back(tree.insert(kept.tree.style(row), std::nullopt, {labels.back()}));
        }
        list = tree.insert(kept.tree.style(kept.list), std::nullopt, rows);
        root = tree.insert(kept.tree.style(kept.root), std::nullopt, {list});
        text.width.resize(size_t(root) + 1, 30.0f);
    }
};

// The layouts of the root, the list and its rows and labels in the list's order.
std::vector<std::string> changed_in_order(const LayoutTree& tree, uint32_t root, uint32_t list) {
    std::vector<std::string> out{changed_bits(tree.layout(root)), changed_bits(tree.layout(list))};
    for (size_t i = 0; i < tree.children(list).size(); ++i) {
        const uint32_t row = tree.children(list)[i];
        out.push_back("row " + std::to_string(i) + ": " + changed_bits(tree.layout(row)));
        out.push_back("label " + std::to_string(i) + ": " + changed_bits(tree.layout(tree.children(row)[0])));
    }
    return out;
}

// Edits as a document makes them, one after another: a row whose label wraps and a new row after it
// (the list growing taller), rows restyled (taller, back, to a percentage of the list's height, which
// a taller list then makes taller, put first by their order, taken out of the flow), each laid out
// and compared with a fresh tree.
TEST(LayoutChangedRows, RowsRestyledOrAddedBesideChangedRowsLayOutAsAFreshTree) {
    struct Edit {
        const char* name;
        std::function<void(ChangedTree&, ChangedLabels&)> apply;
    };
    const auto restyle = [](ChangedTree& t, size_t k, const std::function<void(Style&)>& change) {
        Style s = t.tree.style(t.rows[k]);
        change(s);
        t.tree.set_style(t.rows[k], s);
    };
    const auto add_row = [](ChangedTree& t, ChangedLabels& text, size_t at, float width) {
        const uint32_t label = t.tree.insert(Style{}, std::nullopt);
        const uint32_t row = t.tree.insert(Style{}, std::nullopt, {label});
        text.width.resize(std::max<size_t>(text.width.size(), size_t(row) + 1), 30.0f);
        text.width[label] = width;
        t.tree.insert_child_at_index(t.list, at, row);
        t.rows.push_back(row);
        t.labels.push_back(label);
    };
    const Edit edits[] = {
        {"a label wraps and a row comes after it",
         [&](ChangedTree& t, ChangedLabels& text) {
             text.width[t.labels[40]] += 900.0f;
             t.tree.mark_dirty(t.labels[40]);
             add_row(t, text, 41, 64.5f);
         }},
        {"a row given a new style, then a row given its style after it came",
         [&](ChangedTree& t, ChangedLabels& text) {
             restyle(t, 60, [](Style& s) { s.size.height = Length::points(31.7f); });
             add_row(t, text, 2, 30.0f);
             restyle(t, t.rows.size() - 1, [](Style& s) { s.padding.top = Length::points(3.5f); });
         }},
        {"the restyled row back and a label narrower",
         [&](ChangedTree& t, ChangedLabels& text) {
             restyle(t, 60, [](Style& s) { s.size.height = Length::automatic(); });
             text.width[t.labels[40]] -= 900.0f;
             t.tree.mark_dirty(t.labels[40]);
         }},
        {"a row as tall as a share of the list",
         [&](ChangedTree& t, ChangedLabels&) {
             restyle(t, 70, [](Style& s) { s.size.height = Length::percent(0.01f); });
         }},
        {"a label after it wraps: the list and that row grow",
         [&](ChangedTree& t, ChangedLabels& text) {
             text.width[t.labels[80]] += 900.0f;
             t.tree.mark_dirty(t.labels[80]);
         }},
        {"a row put first by its order",
         [&](ChangedTree& t, ChangedLabels&) { restyle(t, 90, [](Style& s) { s.order_mut() = -1; }); }},
        {"a row taken out of the flow and another hidden",
         [&](ChangedTree& t, ChangedLabels&) {
             restyle(t, 100, [](Style& s) { s.position = kiv_layout::Position::Absolute; });
             restyle(t, 110, [](Style& s) { s.display = kiv_layout::Display::None; });
         }},
    };
    std::vector<ChangedCase> cases = changed_cases();
    cases.erase(std::remove_if(cases.begin(), cases.end(), [](const ChangedCase& c) { return c.by_baseline || c.holders; }),
                cases.end());
    for (const ChangedCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<size_t> order(CHANGED_ROWS);
        std::iota(order.begin(), order.end(), 0);
        ChangedLabels text;
        ChangedTree kept(c, order, text);
        for (size_t k = 0; k < CHANGED_ROWS; ++k) text.width[kept.labels[k]] = 20.0f + static_cast<float>(k % 13) * 2.75f;
        core::FunctionLeaves services = text.services();
        kept.lay_out(services);
        kept.lay_out(services);
        for (const Edit& edit : edits) {
            SCOPED_TRACE(edit.name);
            edit.apply(kept, text);
            kept.lay_out(services);
            ChangedRebuilt fresh(kept, text);
            core::FunctionLeaves fresh_services = fresh.text.services();
            ASSERT_TRUE(fresh.tree.compute(fresh.root, {AvailableSpace::definite(400.0f), AvailableSpace::max_content()},
                                           fresh_services));
            ASSERT_EQ(changed_in_order(kept.tree, kept.root, kept.list), changed_in_order(fresh.tree, fresh.root, fresh.list));
        }
    }
}

// Rows of one style share what the flex pass resolves of their boxes; rows whose sizes name their
// content each keep their own. A list of rows styled in runs, some naming their content, lays out as
// the same rows each styled apart (by a shrink factor that never acts: the list has room), when first
// laid out and after each change of the labels.
TEST(LayoutChangedRows, RowsStyledAlikeLayOutAsRowsStyledApart) {
    // The style of row `k`, made apart from every other row's when `apart`.
    using RowOf = std::function<Style(size_t k)>;
    auto apart = [](RowOf row) {
        return [row](size_t k) {
            Style s = row(k);
            s.flex_shrink = 1.0f + static_cast<float>(k) / 1024.0f;
            return s;
        };
    };
    struct Alike {
        const char* name;
        std::function<void(Style&)> list;
        RowOf row;
    };
    const Alike cases[] = {
        {"runs of three paddings and margins in a column", [](Style&) {},
         [](size_t k) {
             Style s;
             s.padding.left = Length::points(static_cast<float>(k / 7 % 3) * 1.5f);
             s.margin.top = Length::points(static_cast<float>(k / 5 % 2) * 0.75f);
             return s;
         }},
        {"runs of rows at least as tall as their content, across a wrapping row",
         [](Style& s) {
             s.flex_direction = kiv_layout::FlexDirection::Row;
             s.flex_wrap = kiv_layout::FlexWrap::Wrap;
             s.align_items = kiv_layout::ItemAlignment::Start;
         },
         [](size_t k) {
             Style s;
             s.size.height = Length::points(3.0f);
             if (k / 3 % 2 == 0) s.min_size.height = Length::min_content();
             return s;
         }},
        {"runs of rows at least as tall as their content, in a column",
         [](Style& s) { s.gap.height = Length::points(0.5f); },
         [](size_t k) {
             Style s;
             s.size.height = Length::points(4.0f);
             if (k / 4 % 2 == 0) s.min_size.height = Length::min_content();
             return s;
         }},
        {"runs of rows at least as wide as their labels, in a column of rows as wide as theirs",
         [](Style& s) { s.align_items = kiv_layout::ItemAlignment::Start; },
         [](size_t k) {
             Style s;
             s.size.width = Length::points(5.0f);
             if (k / 5 % 2 == 0) s.min_size.width = Length::max_content();
             return s;
         }},
    };
    for (const Alike& a : cases) {
        SCOPED_TRACE(a.name);
        const ChangedCase alike{a.name, a.list, a.row, changed_plain};
        const ChangedCase styled_apart{a.name, a.list, apart(a.row), changed_plain};
        std::vector<size_t> order(CHANGED_ROWS);
        std::iota(order.begin(), order.end(), 0);
        ChangedLabels text;
        ChangedTree kept(alike, order, text);
        for (size_t k = 0; k < CHANGED_ROWS; ++k) text.width[kept.labels[k]] = 20.0f + static_cast<float>(k % 13) * 2.75f;
        core::FunctionLeaves services = text.services();
        // The rows styled apart, laid out afresh with the labels as they are now.
        auto laid_apart = [&] {
            ChangedLabels apart_text = text;
            core::FunctionLeaves apart_services = apart_text.services();
            ChangedTree each_apart(styled_apart, order, apart_text);
            each_apart.lay_out(apart_services);
            return changed_layouts(each_apart);
        };
        kept.lay_out(services);
        ASSERT_EQ(changed_layouts(kept), laid_apart());
        kept.lay_out(services);
        for (const ChangedStep& step : changed_steps()) {
            SCOPED_TRACE(step.name);
            for (size_t k = 0; k < CHANGED_ROWS; ++k) {
                const float now = step.width(k, text.width[kept.labels[k]]);
                if (now == text.width[kept.labels[k]]) continue;
                text.width[kept.labels[k]] = now;
                kept.tree.mark_dirty(kept.labels[k]);
            }
            kept.lay_out(services);
            ASSERT_EQ(changed_layouts(kept), laid_apart());
        }
    }
}

// A list of rows styled alike cut to fewer rows than a memo is kept for and laid out, then given all
// its rows back and laid out at the width it first had: every row is where a fresh tree puts it, not
// where the short list's pass left the rows that stayed. A list that does not shrink (as views by
// default) is laid out while the root sizes it when short.
TEST(LayoutChangedRows, AListCutShortAndMadeWholeAgainIsPlacedAsAFreshOne) {
    struct Case {
        const char* name;
        float short_width;  // the root's width while the list is short
        float list_shrink;
    };
    const Case cases[] = {{"at the same width", 300.0f, 1.0f},
                          {"at another width", 240.0f, 1.0f},
                          {"at the same width, a list that does not shrink", 300.0f, 0.0f},
                          {"at another width, a list that does not shrink", 240.0f, 0.0f}};
    constexpr size_t ROWS = 100;
    struct Whole {
        LayoutTree tree;
        uint32_t root = 0, list = 0;
        std::vector<uint32_t> rows;
        Whole(ChangedLabels& text, float list_shrink) {
            // One style for every row (the tree shares it) and every label: the list's items are alike.
            Style row;
            row.size.height = Length::points(20.0f);
            row.min_size.height = Length::points(0.0f);
            for (size_t k = 0; k < ROWS; ++k) {
                const uint32_t label = tree.insert(Style{}, std::nullopt);
                rows.push_back(tree.insert(row, std::nullopt, {label}));
            }
            Style list_style;
            list_style.flex_direction = kiv_layout::FlexDirection::Column;
            list_style.flex_shrink = list_shrink;
            list = tree.insert(list_style, std::nullopt, rows);
            Style root_style;
            root_style.flex_direction = kiv_layout::FlexDirection::Column;
            root = tree.insert(root_style, std::nullopt, {list});
            text.width.resize(size_t(root) + 1);
            for (size_t i = 0; i < text.width.size(); ++i) text.width[i] = 40.0f + static_cast<float>((i * 37) % 300);
        }
        void lay_out(core::FunctionLeaves& services, float width) {
            ASSERT_TRUE(tree.compute(root, {AvailableSpace::definite(width), AvailableSpace::max_content()}, services));
        }
    };
    for (const Case& c : cases) {
        ChangedLabels text;
        Whole kept(text, c.list_shrink);
        core::FunctionLeaves services = text.services();
        kept.lay_out(services, 300.0f);
        std::vector<uint32_t> short_list;
        for (size_t k = 0; k < ROWS; ++k)
            if (k % 5 < 3) short_list.push_back(kept.rows[k]);
        kept.tree.set_child_order(kept.list, short_list, short_list);
        kept.lay_out(services, c.short_width);
        kept.tree.set_child_order(kept.list, kept.rows, kept.rows);
        kept.lay_out(services, 300.0f);
        ChangedLabels fresh_text;
        Whole fresh(fresh_text, c.list_shrink);
        core::FunctionLeaves fresh_services = fresh_text.services();
        fresh.lay_out(fresh_services, 300.0f);
        ASSERT_EQ(changed_in_order(kept.tree, kept.root, kept.list), changed_in_order(fresh.tree, fresh.root, fresh.list))
            << c.name;
    }
}

}  // namespace
}  // namespace kiv_core
