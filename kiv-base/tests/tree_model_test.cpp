// The tree's model without a view: flattening (positions, parents, ends, the repeated-id warning),
// open positions and visible rows, the nearest visible row, stepping and type-ahead lookups over
// tables of cases, and the decoders of items and expanded lists (their error texts, the nesting
// limit, and nesting far past it read without recursion).

#include "kiv-base/tree/model.h"
#include "kiv-base/tree/props.h"

#include "kiv-base/tests/controls_support.h"

#include "kiv-core/element/json_host.h"
#include "kiv-core/log/log.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kiv_base::tree {
namespace {

using kiv_base::testing::ScriptValues;
using Names = std::vector<std::string>;
using Position = std::optional<uint32_t>;

TreeItem model_leaf(const char* id, const char* label, bool disabled = false) {
    return TreeItem{SharedString(id), SharedString(label), {}, disabled};
}
TreeItem model_folder(const char* id, const char* label, TreeItems children, bool disabled = false) {
    return TreeItem{SharedString(id), SharedString(label), std::move(children), disabled};
}

// fruits(Apple Banana(Berry Blue) Cherry) veg(Bean Beet) nuts
TreeItems model_garden() {
    return {model_folder("fruits", "Fruits",
                   {model_leaf("apple", "Apple"), model_folder("banana", "Banana", {model_leaf("berry", "Berry"), model_leaf("blue", "Blue")}),
                    model_leaf("cherry", "Cherry")}),
            model_folder("veg", "Vegetables", {model_leaf("bean", "Bean"), model_leaf("beet", "Beet", true)}), model_leaf("nuts", "Nuts")};
}

std::string ids_of(const Flat& flat, const std::vector<uint32_t>& positions) {
    std::string out;
    for (const uint32_t p : positions) out += (out.empty() ? "" : " ") + flat.nodes[p].id.str();
    return out;
}

Open open_of(const Flat& flat, const Names& ids) {
    Ids list;
    for (const auto& id : ids) list.emplace_back(id);
    return Open{std::make_shared<const std::vector<uint32_t>>(flat.open(list))};
}

TEST(TreeFlat, PositionsParentsDepthsAndEnds) {
    const auto flat = Flat::make(model_garden());
    ASSERT_EQ(flat->size(), 10u);
    std::string rows;
    for (uint32_t p = 0; p < flat->size(); ++p) {
        const Node& n = flat->nodes[p];
        rows += fmt::format("{}:{}/{}/{}/{} ", n.id.view(), n.parent == NO_PARENT ? -1 : int(n.parent), n.depth, n.end,
                            flat->folder(p) ? "f" : "l");
        EXPECT_EQ(n.key, id_key(n.id.view()));
    }
    EXPECT_EQ(rows,
              "fruits:-1/0/6/f apple:0/1/2/l banana:0/1/5/f berry:2/2/4/l blue:2/2/5/l cherry:0/1/6/l "
              "veg:-1/0/9/f bean:6/1/8/l beet:6/1/9/l nuts:-1/0/10/l ");
    EXPECT_EQ(ids_of(*flat, flat->ancestors(3)), "banana fruits");
    EXPECT_TRUE(flat->ancestors(0).empty());
    EXPECT_TRUE(flat->ancestors(99).empty());
    EXPECT_EQ(flat->repeats(), 0u);
    const auto empty = Flat::make({});
    EXPECT_EQ(empty->size(), 0u);
    const Shown none = Shown::make(*empty, Open{});
    EXPECT_EQ(none.size(), 0u);
    EXPECT_FALSE(none.step(*empty, std::nullopt, TreeStep::First));
    EXPECT_FALSE(none.find_typed(*empty, std::nullopt, "a"));
}

// A repeated id: one warning naming the count and the first repeating node; the later node is
// shown, never opens, and every lookup finds the first.
TEST(TreeFlat, RepeatedIdsWarnOnceAndResolveToTheFirst) {
    kiv_core::log::Capture capture;
    const TreeItems items = {model_folder("a", "A", {model_leaf("x", "X")}), model_folder("a", "A again", {model_leaf("y", "Y")}), model_leaf("x", "X2")};
    const auto flat = Flat::flatten(items);
    EXPECT_EQ(capture.messages("kiv_base::tree"),
              (Names{"Tree: 2 item(s) repeat the id of an item before them (the first, `a`): ids are unique in a "
                     "tree, and only the first item of an id expands or is selected"}));
    EXPECT_EQ(flat->find("a"), 0u);
    EXPECT_EQ(flat->find("x"), 1u);
    const Shown shown = Shown::make(*flat, open_of(*flat, {"a"}));
    EXPECT_EQ(ids_of(*flat, *shown.rows), "a x a x") << "the second a stays closed";
    EXPECT_EQ((*shown.keys)[0], (*shown.keys)[2]) << "a repeated id shares its key";
}

TEST(TreeFlat, OpenPositionsAndVisibleRows) {
    const auto flat = Flat::make(model_garden());
    struct TreeOpenCase {
        Names expanded;
        const char* open;
        const char* rows;
    };
    const std::vector<TreeOpenCase> cases = {
        {{}, "", "fruits veg nuts"},
        {{"banana"}, "banana", "fruits veg nuts"},  // an open folder inside a closed one stays hidden
        {{"fruits", "banana"}, "fruits banana", "fruits apple banana berry blue cherry veg nuts"},
        {{"veg", "apple", "nope", "veg", "nuts"}, "veg", "fruits veg bean beet nuts"},  // leaves, unknown ids, twice
        {{"veg", "fruits"}, "fruits veg", "fruits apple banana cherry veg bean beet nuts"},
    };
    for (const auto& c : cases) {
        const Open open = open_of(*flat, c.expanded);
        EXPECT_EQ(ids_of(*flat, *open.positions), c.open);
        const Shown shown = Shown::make(*flat, open);
        EXPECT_EQ(ids_of(*flat, *shown.rows), c.rows);
        for (size_t r = 0; r < shown.size(); ++r) EXPECT_EQ((*shown.keys)[r], flat->nodes[(*shown.rows)[r]].key);
    }
    const Shown shown = Shown::make(*flat, open_of(*flat, {"fruits"}));
    EXPECT_EQ(shown.row_near(*flat, 3), 2u) << "berry is hidden: its parent banana's row";
    EXPECT_EQ(shown.row_of(3), std::nullopt);
    EXPECT_EQ(shown.row_near(*flat, 8), 4u) << "beet: veg's row";
    EXPECT_EQ(shown.row_near(*flat, 40), std::nullopt);
    EXPECT_FALSE(shown == Shown::make(*flat, open_of(*flat, {"fruits", "banana", "banana"})));
    EXPECT_TRUE(shown == Shown::make(*flat, open_of(*flat, {"fruits", "bean"})));
}

// Steps over the rows fruits apple banana cherry veg bean beet(disabled) nuts, apple disabled too.
TEST(TreeShown, StepsInBothDirectionsWrapAndSkipDisabledRows) {
    TreeItems items = model_garden();
    items[0].children[0].disabled = true;
    const auto flat = Flat::make(items);
    const Shown shown = Shown::make(*flat, open_of(*flat, {"fruits", "veg"}));
    const auto at = [&](const char* id) { return *flat->find(id); };
    struct TreeStepCase {
        std::optional<const char*> from;
        TreeStep step;
        const char* to;
    };
    const std::vector<TreeStepCase> cases = {
        {std::nullopt, TreeStep::Next, "fruits"},   // nothing selected: the first enabled row
        {std::nullopt, TreeStep::Previous, "nuts"},  // and the last
        {"fruits", TreeStep::Next, "banana"},        // apple is disabled
        {"banana", TreeStep::Previous, "fruits"},
        {"bean", TreeStep::Next, "nuts"},            // beet is disabled
        {"nuts", TreeStep::Next, "fruits"},          // wraps
        {"fruits", TreeStep::Previous, "nuts"},
        {"berry", TreeStep::Next, "cherry"},         // hidden: from its nearest visible ancestor
        {"apple", TreeStep::First, "fruits"},
        {"apple", TreeStep::Last, "nuts"},
        {"apple", TreeStep::Next, "banana"},         // a disabled current row still steps
    };
    for (const auto& c : cases) {
        const Position from = c.from ? Position(at(*c.from)) : std::nullopt;
        const auto to = shown.step(*flat, from, c.step);
        ASSERT_TRUE(to) << (c.from ? *c.from : "none");
        EXPECT_EQ(flat->nodes[*to].id.str(), c.to) << (c.from ? *c.from : "none") << " " << int(c.step);
    }
    // Every row disabled: nothing to step to; a lone enabled row is its own next.
    const auto all_off = Flat::make({model_leaf("a", "A", true), model_leaf("b", "B", true)});
    const Shown off = Shown::make(*all_off, Open{});
    for (const TreeStep s : {TreeStep::Next, TreeStep::Previous, TreeStep::First, TreeStep::Last})
        EXPECT_FALSE(off.step(*all_off, 0u, s));
    const auto lone = Flat::make({model_leaf("a", "A"), model_leaf("b", "B", true)});
    EXPECT_EQ(Shown::make(*lone, Open{}).step(*lone, 0u, TreeStep::Next), 0u);
}

TEST(TreeShown, TypedTextFindsRowsFromTheCurrentOne) {
    const auto flat = Flat::make({model_leaf("1", "Banana"), model_leaf("2", "Berry"), model_leaf("3", "bean"), model_leaf("4", "Beet", true),
                                  model_leaf("5", "İzmir"), model_leaf("6", "STRASSE"), model_leaf("7", "Ωmega"), model_leaf("8", "")});
    const Shown shown = Shown::make(*flat, Open{});
    struct TreeTypedCase {
        Position from;
        const char* typed;
        const char* found;
    };
    const std::vector<TreeTypedCase> cases = {
        {std::nullopt, "b", "1"},
        {0u, "b", "2"},           // one letter: from the row after the current one
        {1u, "bb", "3"},          // the letter again cycles on
        {2u, "bbb", "1"},         // skipping the disabled Beet, wrapping
        {1u, "be", "2"},          // more letters: the current row still matches
        {0u, "bea", "3"},
        {std::nullopt, "i\u0307", "5"},  // İ lower-cases to i and a combining dot
        {std::nullopt, "i", "5"},
        {std::nullopt, "stras", "6"},
        {std::nullopt, "\u03C9", "7"},
        {std::nullopt, "bee", ""},  // only the disabled row matches
        {std::nullopt, "z", ""},
        {std::nullopt, "", ""},
    };
    for (const auto& c : cases) {
        const auto found = shown.find_typed(*flat, c.from, c.typed);
        EXPECT_EQ(found ? flat->nodes[*found].id.str() : "", c.found) << c.typed;
    }
    EXPECT_TRUE(label_begins_with("Straße", "straße"));
    EXPECT_FALSE(label_begins_with("Ab", "abc"));
    EXPECT_TRUE(label_begins_with("ABC", ""));
}

// --- decoding ---

std::string items_error(const char* json) {
    ScriptValues js;
    auto decoded = decode_items(js.in(json));
    return decoded ? "(decoded)" : decoded.error().message();
}

TEST(TreeDecoding, ItemsAndTheirErrors) {
    ScriptValues js;
    auto decoded = decode_items(js.in(
        R"([{"id":"a","label":"A","children":[{"id":"b","label":"B","disabled":true}]},{"id":"c","label":"C","children":null}])"));
    ASSERT_TRUE(decoded) << decoded.error().message();
    EXPECT_EQ(*decoded, (TreeItems{model_folder("a", "A", {model_leaf("b", "B", true)}), model_leaf("c", "C")}));
    struct TreeDecodeCase {
        const char* json;
        const char* error;
    };
    const std::vector<TreeDecodeCase> cases = {
        {R"({"id":"a"})", "expected an array, got "},
        {R"([{"label":"A"}])", "[0]: `id` is missing"},
        {R"([{"id":null,"label":"A"}])", "[0]: `id` is missing"},
        {R"(["a"])", "[0]: expected an object, got "},
        {R"([{"id":"a","label":"A","children":[{"id":"b","label":"B"},{"id":"c"}]}])",
         "[0]: `children`: [1]: `label` is missing"},
        {R"([{"id":"a","label":"A","children":{}}])", "[0]: `children`: expected an array, got "},
        {R"([{"id":1,"label":"A"}])", "[0]: `id`: expected a string, got "},
        {R"([{"id":"a","label":"A","disabled":"no"}])", "[0]: `disabled`: expected a boolean, got "},
        // The fields come in order: a fault among the children wins over a bad flag after them.
        {R"([{"id":"a","label":"A","children":[{"id":"b"}],"disabled":1}])", "[0]: `children`: [0]: `label` is missing"},
        {R"([{"id":"a","label":"A","children":[{"id":"b","label":"B"}],"disabled":1}])",
         "[0]: `disabled`: expected a boolean, got "},
    };
    for (const auto& c : cases) {
        const std::string error = items_error(c.json);
        EXPECT_EQ(error.substr(0, std::string(c.error).size()), c.error) << c.json << " gave " << error;
    }
    auto expanded = decode_expanded(js.in("null"));
    ASSERT_TRUE(expanded);
    EXPECT_FALSE(*expanded);
    expanded = decode_expanded(js.undefined());
    ASSERT_TRUE(expanded);
    EXPECT_FALSE(*expanded);
    expanded = decode_expanded(js.in(R"(["a","b"])"));
    ASSERT_TRUE(expanded && *expanded);
    EXPECT_EQ(**expanded, (Ids{SharedString("a"), SharedString("b")}));
    EXPECT_EQ(decode_expanded(js.in(R"(["a",2])")).error().message().substr(0, 24), "[1]: expected a string, ");
}

// A chain of `levels` items, each the only child of the one before.
std::string chain(size_t levels) {
    std::string json;
    for (size_t i = 0; i < levels; ++i) json += fmt::format(R"([{{"id":"n{}","label":"N","children":)", i);
    json += "[]";
    for (size_t i = 0; i < levels; ++i) json += "}]";
    return json;
}

// 1,024 levels decode and flatten; one more is refused with the limit named; four times as many
// are refused the same way, read without recursing per level.
TEST(TreeDecoding, NestingStopsAtItsLimitWithoutRecursion) {
    ScriptValues js;
    const std::string deepest = chain(MAX_LEVELS);
    auto decoded = decode_items(js.in(deepest.c_str()));
    ASSERT_TRUE(decoded) << decoded.error().message();
    const auto flat = Flat::make(*decoded);
    ASSERT_EQ(flat->size(), MAX_LEVELS);
    EXPECT_EQ(flat->nodes.back().depth, MAX_LEVELS - 1);
    EXPECT_EQ(flat->nodes[0].end, MAX_LEVELS);
    const Shown all = Shown::make(*flat, Open{std::make_shared<const std::vector<uint32_t>>([&] {
                                                  std::vector<uint32_t> every;
                                                  for (uint32_t i = 0; i + 1 < MAX_LEVELS; ++i) every.push_back(i);
                                                  return every;
                                              }())});
    EXPECT_EQ(all.size(), MAX_LEVELS);
    EXPECT_EQ(items_error(chain(MAX_LEVELS + 1).c_str()),
              "items nested deeper than 1024 levels: a tree holds at most 1024");
    // Far deeper input stops at the same level: the decoder's own work never passes the limit.
    EXPECT_EQ(items_error(chain(4 * MAX_LEVELS).c_str()),
              "items nested deeper than 1024 levels: a tree holds at most 1024");
}

}  // namespace
}  // namespace kiv_base::tree
