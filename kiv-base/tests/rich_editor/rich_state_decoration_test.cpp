// Decorations: how each kind maps through insertions and deletions, sorted sets that keep the given
// order among equal ranges, and equality.

#include "kiv-base/rich_editor/state/decoration.h"
#include "kiv-base/tests/rich_editor/rich_model_support.h"

#include <gtest/gtest.h>

namespace rich_model_test {

namespace {

namespace rsd = kiv_base::rich_editor::state;
using kiv_base::rich_editor::transform::StepMap;

Attrs rich_deco_class(const char* name) {
    Attrs a;
    a.set("class", Json(name));
    return a;
}

std::string rich_deco_form(const std::optional<rsd::Decoration>& d) {
    return d ? std::to_string(d->from()) + "-" + std::to_string(d->to()) : "gone";
}

// A document of one paragraph holding `n` characters: content size n + 2.
Node rich_deco_doc(size_t n) { return rich_schema().node("doc", std::nullopt, Fragment::from(rich_schema().node("paragraph", std::nullopt, Fragment::from(rich_schema().text(std::string(n, 'x'), {})), {}).value()), {}).value(); }

}  // namespace

TEST(RichStateDecoration, MappingTable) {
    const StepMap insert_at_5({5, 0, 1});
    const StepMap insert_at_8({8, 0, 1});
    const StepMap delete_4_9({4, 5, 0});
    const StepMap delete_4_6({4, 2, 0});
    struct RichDecoMapCase {
        const char* what;
        rsd::Decoration decoration;
        const StepMap* map;
        const char* result;
    } cases[] = {
        {"inline, exclusive start", rsd::Decoration::inline_(5, 8, rich_deco_class("a")), &insert_at_5, "6-9"},
        {"inline, inclusive start", rsd::Decoration::inline_(5, 8, rich_deco_class("a"), true), &insert_at_5, "5-9"},
        {"inline, exclusive end", rsd::Decoration::inline_(5, 8, rich_deco_class("a")), &insert_at_8, "5-8"},
        {"inline, inclusive end", rsd::Decoration::inline_(5, 8, rich_deco_class("a"), false, true), &insert_at_8, "5-9"},
        {"inline, deleted", rsd::Decoration::inline_(5, 8, rich_deco_class("a")), &delete_4_9, "gone"},
        {"node, deleted", rsd::Decoration::node(5, 8, rich_deco_class("a")), &delete_4_9, "gone"},
        {"node, moved", rsd::Decoration::node(5, 8, rich_deco_class("a")), &insert_at_5, "6-9"},
        {"node, an insertion inside", rsd::Decoration::node(4, 9, rich_deco_class("a")), &insert_at_5, "4-10"},
        {"widget before", rsd::Decoration::widget(5, "w", -1), &insert_at_5, "5-5"},
        {"widget after", rsd::Decoration::widget(5, "w", 1), &insert_at_5, "6-6"},
        {"widget deleted", rsd::Decoration::widget(5, "w", 1), &delete_4_6, "gone"},
        {"widget after a deletion's start", rsd::Decoration::widget(4, "w", 1), &delete_4_6, "gone"},
        {"widget before a deletion's start", rsd::Decoration::widget(4, "w", -1), &delete_4_6, "4-4"},
    };
    for (const RichDecoMapCase& c : cases) EXPECT_EQ(rich_deco_form(c.decoration.map(*c.map)), c.result) << c.what;
    // Mapping keeps everything but the range.
    auto mapped = rsd::Decoration::inline_(5, 8, rich_deco_class("a"), true, true, rich_deco_class("s")).map(insert_at_5);
    ASSERT_TRUE(mapped);
    EXPECT_TRUE(mapped->inclusive_start() && mapped->inclusive_end());
    EXPECT_EQ(mapped->attrs(), rich_deco_class("a"));
    EXPECT_EQ(mapped->spec(), rich_deco_class("s"));
}

TEST(RichStateDecoration, SetsAreSortedAndBounded) {
    Node d = rich_deco_doc(8);  // content size 10
    std::vector<rsd::Decoration> list = {
        rsd::Decoration::inline_(4, 6, rich_deco_class("second")),
        rsd::Decoration::widget(1, "w"),
        rsd::Decoration::inline_(4, 6, rich_deco_class("third")),
        rsd::Decoration::inline_(2, 11, rich_deco_class("past the end")),
        rsd::Decoration::node(0, 10, rich_deco_class("whole")),
        rsd::Decoration::inline_(4, 6, rich_deco_class("first"), true),
    };
    // Equal ranges keep their given order.
    std::swap(list[0], list[5]);
    rsd::DecorationSet set = rsd::DecorationSet::create(d, list);
    std::string order;
    for (const rsd::Decoration& x : set.decorations())
        order += std::to_string(x.from()) + "-" + std::to_string(x.to()) + ":" +
                 (x.kind() == rsd::Decoration::Kind::Widget ? x.widget_name()
                                                            : x.attrs().get("class")->get<std::string>()) + " ";
    EXPECT_EQ(order, "0-10:whole 1-1:w 4-6:first 4-6:third 4-6:second ");
    // Mapping drops what does not survive or ends past the new document, and sorts again: the widget
    // moves past the inline decorations' start.
    rsd::DecorationSet mapped = set.map(StepMap({1, 0, 4}), rich_deco_doc(12));
    std::string after;
    for (const rsd::Decoration& x : mapped.decorations())
        after += std::to_string(x.from()) + "-" + std::to_string(x.to()) + " ";
    EXPECT_EQ(after, "0-14 5-5 8-10 8-10 8-10 ");
    EXPECT_TRUE(set.map(StepMap({0, 0, 0}), rich_deco_doc(2)).decorations().size() == 1u);  // only 1-1 fits in 4
}

TEST(RichStateDecoration, Equality) {
    Attrs spec_a = rich_deco_class("a");
    Attrs spec_b = rich_deco_class("b");
    const std::pair<rsd::Decoration, rsd::Decoration> unequal[] = {
        {rsd::Decoration::widget(3, "w", 0, spec_a), rsd::Decoration::widget(3, "w", 0, spec_b)},
        {rsd::Decoration::widget(3, "w", 0), rsd::Decoration::widget(3, "w", -1)},
        {rsd::Decoration::widget(3, "w"), rsd::Decoration::widget(3, "W")},
        {rsd::Decoration::inline_(1, 3, spec_a), rsd::Decoration::inline_(1, 3, spec_a, true)},
        {rsd::Decoration::inline_(1, 3, spec_a), rsd::Decoration::node(1, 3, spec_a)},
        {rsd::Decoration::node(1, 3, spec_a), rsd::Decoration::node(1, 4, spec_a)},
        {rsd::Decoration::node(1, 3, spec_a), rsd::Decoration::node(1, 3, spec_b)},
    };
    for (const auto& [x, y] : unequal) EXPECT_FALSE(x == y);
    EXPECT_TRUE(rsd::Decoration::widget(3, "w", 0, spec_a) == rsd::Decoration::widget(3, "w", 0, spec_a));
    EXPECT_TRUE(rsd::Decoration::inline_(1, 3, spec_a, true) == rsd::Decoration::inline_(1, 3, spec_a, true));
}

TEST(RichStateDecoration, HundredThousandDecorations) {
    const size_t n = 100000;
    Node d = rich_deco_doc(n);
    std::vector<rsd::Decoration> list;
    list.reserve(n);
    for (size_t i = 0; i < n; ++i) list.push_back(rsd::Decoration::inline_((i * 7919) % n, (i * 7919) % n + 1, {}));
    rsd::DecorationSet set = rsd::DecorationSet::create(d, std::move(list));
    ASSERT_EQ(set.decorations().size(), n);
    for (size_t i = 1; i < n; ++i) ASSERT_LE(set.decorations()[i - 1].from(), set.decorations()[i].from());
    rsd::DecorationSet mapped = set.map(StepMap({0, 0, 1}), rich_deco_doc(n + 1));
    ASSERT_EQ(mapped.decorations().size(), n);
    EXPECT_EQ(mapped.decorations().front().from(), 1u);
}

}  // namespace rich_model_test

namespace rich_model_test {

// A set's copies share its list, so handing one on (a plugin's decorations to each view sync)
// copies no decoration; a set left with none equals the empty set, and a set mapped to the same
// decorations equals the one it came from.
TEST(RichStateDecoration, CopiesShareTheirList) {
    Node d = rich_deco_doc(10);
    rsd::DecorationSet set = rsd::DecorationSet::create(
        d, {rsd::Decoration::inline_(2, 4, rich_deco_class("b")), rsd::Decoration::inline_(1, 3, rich_deco_class("a"))});
    const rsd::DecorationSet copy = set;
    EXPECT_EQ(&copy.decorations(), &set.decorations());
    EXPECT_TRUE(copy == set);
    ASSERT_EQ(copy.decorations().size(), 2u);
    EXPECT_EQ(copy.decorations().front().from(), 1u);

    const rsd::DecorationSet none = rsd::DecorationSet::create(d, {rsd::Decoration::inline_(20, 30, {})});
    EXPECT_TRUE(none.decorations().empty());
    EXPECT_TRUE(none == rsd::DecorationSet());
    EXPECT_FALSE(none == set);

    const rsd::DecorationSet same = set.map(StepMap({11, 0, 1}), rich_deco_doc(11));
    EXPECT_NE(&same.decorations(), &set.decorations());
    EXPECT_TRUE(same == set);
}

}  // namespace rich_model_test
