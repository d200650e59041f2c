#include "kiv-core/element/virtual_list/virtual_list.h"

#include "kiv-core/element/builder/el_node.h"
#include "kiv-core/element/prop.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/fatal.h"
#include "kiv-core/ops/payload.h"

#include <gtest/gtest.h>

#include <vector>

namespace kiv_core::element::virtual_list {
namespace {

TEST(Viewable, RangesNeedBothNonNegativeBoundsAndAreTruncated) {
    struct Case {
        const char* payload;
        std::optional<Range> current;
        std::optional<Range> previous;
    };
    const std::vector<Case> cases = {
        {R"({"first": 2, "last": 5, "previousFirst": 0, "previousLast": 3})", Range{2, 5}, Range{0, 3}},
        {R"({"first": 2})", std::nullopt, std::nullopt},
        {R"({"first": -1, "last": 4})", std::nullopt, std::nullopt},
        {R"({"first": 2.9, "last": 7.1})", Range{2, 7}, std::nullopt},
        {R"({"first": "2", "last": 3})", std::nullopt, std::nullopt},
        {R"([1, 2])", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(viewable(Json::parse(c.payload)), (Viewable{c.current, c.previous})) << c.payload;
    }
    EXPECT_EQ(viewable_range(Json::parse(R"({"a": 1, "b": 2})"), "a", "b"), (Range{1, 2}));
}

TEST(Viewable, ReadFromAnEventsJsonOrNamedNumbers) {
    auto json = ops::EventPayload::json(Json::parse(R"({"first": 1, "last": 2})"));
    EXPECT_EQ(viewable(json).current, (Range{1, 2}));
    ops::EventPayload fields;
    fields.add_field(SharedString("first"), ops::PayloadValue::number(3));
    fields.add_field(SharedString("last"), ops::PayloadValue::number(4));
    EXPECT_EQ(viewable(fields), (Viewable{Range{3, 4}, std::nullopt}));
}

TEST(Viewable, PayloadWritesAbsentRangesAsMinusOneInOrder) {
    Json p = viewable_payload(Range{3, 9}, std::nullopt);
    EXPECT_EQ(p.dump(), R"({"first":3,"last":9,"previousFirst":-1,"previousLast":-1})");
    EXPECT_EQ(viewable(p), (Viewable{Range{3, 9}, std::nullopt}));
}

TEST(Splice, OneReplacementBetweenTheCommonPrefixAndSuffix) {
    struct Case {
        std::vector<uint64_t> old_keys;
        std::vector<uint64_t> new_keys;
        std::optional<Splice> expected;
    };
    const std::vector<Case> cases = {
        {{1, 2, 3}, {1, 3}, Splice{1, 1, 0}},
        {{}, {5}, Splice{0, 0, 1}},
        {{1, 2}, {1, 2}, std::nullopt},
        {{}, {}, std::nullopt},
        {{1, 1}, {1, 1, 1}, Splice{2, 0, 1}},
        {{1, 2, 3}, {4, 5}, Splice{0, 3, 2}},
        {{1, 2, 3, 4}, {1, 9, 4}, Splice{1, 2, 1}},
        {{7}, {}, Splice{0, 1, 0}},
    };
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(splice(cases[i].old_keys, cases[i].new_keys), cases[i].expected) << "case " << i;
}

TEST(VirtualListConfig, OnlyAVirtualListHasOne) {
    builder::ElNode list;
    list.kind = builder::kind::VirtualList{};
    config(list).num_columns = 2;
    EXPECT_EQ(std::get<builder::kind::VirtualList>(list.kind).list->config.num_columns, 2u);
    builder::ElNode view;
    try {
        config(view);
        FAIL();
    } catch (const Fatal& e) {
        EXPECT_STREQ(e.what(), "internal error: entered unreachable code: a VirtualList is a virtual list");
    }
}

TEST(HintTooltip, TheTooltipJoinsTheChildrenUnderItsKey) {
    builder::ElNode tip;
    tip.key = SharedString("old");
    builder::ElNode parent;
    parent.children.emplace_back();
    builder::ElNode out = builder::hint_tooltip(std::move(parent), std::move(tip));
    ASSERT_EQ(out.children.size(), 2u);
    EXPECT_EQ(out.children[1].key, SharedString("tooltip"));
}

TEST(Span, ATextWithAnyReactivePartStaysAText) {
    builder::ElNode plain;
    plain.tag = ops::Tag::Text;
    EXPECT_TRUE(std::holds_alternative<builder::kind::Span>(builder::span(plain).kind));
    builder::ElNode with_text_closure = plain;
    with_text_closure.text_binder =
        std::make_shared<const std::function<SharedString()>>([] { return SharedString(); });
    EXPECT_TRUE(std::holds_alternative<builder::kind::Native>(builder::span(with_text_closure).kind));
    builder::ElNode with_binder = plain;
    with_binder.binders.push_back(
        std::make_shared<const std::function<void(builder::Attrs&)>>([](builder::Attrs&) {}));
    EXPECT_TRUE(std::holds_alternative<builder::kind::Native>(builder::span(with_binder).kind));
    builder::ElNode keyed = plain;
    keyed.key = SharedString("k");
    EXPECT_TRUE(std::holds_alternative<builder::kind::Native>(builder::span(keyed).kind));
    builder::ElNode styled = plain;
    styled.style.push(style::decl::RingInset{});
    EXPECT_TRUE(std::holds_alternative<builder::kind::Native>(builder::span(styled).kind));
}

TEST(ChildrenProp, FromReadsTheCurrentValueWithoutTracking) {
    reactive::Runtime rt;
    reactive::Entered entered{rt.enter()};
    prop::Prop<builder::Children> prop(builder::Children{true});
    int runs = 0;
    reactive::render_effect([&] {
        (void)builder::Children::from(prop);
        ++runs;
    });
    EXPECT_EQ(builder::Children::from(prop), builder::Children{true});
    prop.set(reactive::Reactive<builder::Children>(builder::Children{false}));
    EXPECT_EQ(builder::Children::from(prop), builder::Children{false});
    EXPECT_EQ(runs, 1);
}

}  // namespace
}  // namespace kiv_core::element::virtual_list
