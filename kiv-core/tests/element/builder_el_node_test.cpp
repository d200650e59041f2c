#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/builder/el_node.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/element/reactive/runtime.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kiv_core::element::builder {
namespace {

using namespace ops;

std::vector<Prop> diff(const Attrs& n, const Attrs& o) {
    std::vector<Prop> out;
    Attrs::changes(n, o, out);
    return out;
}

std::vector<std::string_view> names(const std::vector<Prop>& props) {
    std::vector<std::string_view> out;
    for (const Prop& p : props) out.push_back(p.variant_name());
    return out;
}

// A description without attributes holds none; copies share the set until one of them writes it,
// and a set taken from a description is moved out only when no copy shares it.
TEST(ElNodeAttributes, CopiesShareTheSetUntilOneWritesIt) {
    ElNode a;
    EXPECT_TRUE(a.attrs.unset());
    EXPECT_EQ(&a.attrs.get(), &SharedAttrs::none());
    a.attrs.mut().label = SharedString("first");

    ElNode b = a;
    EXPECT_EQ(&b.attrs.get(), &a.attrs.get());
    b.attrs.mut().label = SharedString("second");
    EXPECT_NE(&b.attrs.get(), &a.attrs.get());
    EXPECT_EQ(a.attrs->label->view(), "first");
    EXPECT_EQ(b.attrs->label->view(), "second");

    ElNode c = a;
    const Attrs shared = std::move(c.attrs).take();
    EXPECT_EQ(shared.label->view(), "first");
    EXPECT_EQ(a.attrs->label->view(), "first");
    const Attrs own = std::move(b.attrs).take();
    EXPECT_EQ(own.label->view(), "second");
    EXPECT_TRUE(ElNode().attrs == Attrs{});
}

// `view = std::move(view).h(20)` moves a node into itself, and `node = std::move(node.children[0])`
// moves a node's own child into it: both keep what the moved node held.
TEST(ElNodeMoves, ANodeMovedIntoItselfOrGivenItsOwnChildKeepsWhatItHeld) {
    View view = View().w(40.0f).child(Text(SharedString("inside")).into_element());
    view = std::move(view).h(20.0f);
    ElNode node = std::move(view).into_element();
    ASSERT_EQ(node.children.size(), 1u);
    EXPECT_FALSE(node.style.is_empty());
    EXPECT_EQ(node.children[0].text, std::optional<SharedString>(SharedString("inside")));

    node = std::move(node.children[0]);
    EXPECT_TRUE(node.children.empty());
    EXPECT_EQ(node.text, std::optional<SharedString>(SharedString("inside")));
}

TEST(AttrsDiff, EqualRecordsProduceNothing) {
    Attrs a;
    a.disabled = true;
    a.label = SharedString("x");
    a.props.push_back(Prop(prop::Elevation{2.0f}));
    EXPECT_TRUE(diff(a, a).empty());
    EXPECT_TRUE(diff(Attrs{}, Attrs{}).empty());
}

TEST(AttrsDiff, LabelToNoneProducesAnEmptyLabelAndEqualTextsInOtherStorageProduceNothing) {
    Attrs with, without;
    with.label = SharedString("hello");
    auto out = diff(without, with);
    ASSERT_EQ(out.size(), 1u);
    auto& acc = get<prop::Accessibility>(out[0]).value;
    EXPECT_FALSE(get<accessibility_prop::Label>(acc).value.has_value());

    Attrs stat;
    stat.label = SharedString::from_static("hello");
    EXPECT_TRUE(diff(stat, with).empty());
}

TEST(AttrsDiff, StaticLabelIsCopiedIntoASharedText) {
    Attrs stat;
    stat.label = SharedString::from_static("hi");
    auto out = diff(stat, Attrs{});
    ASSERT_EQ(out.size(), 1u);
    auto& label = get<accessibility_prop::Label>(get<prop::Accessibility>(out[0]).value).value;
    ASSERT_TRUE(label);
    EXPECT_FALSE(label->is_static());
    EXPECT_EQ(label->view(), "hi");
}

TEST(AttrsDiff, EdgesGoingUnsetProduceFourZeros) {
    Attrs set, unset;
    set.builder_edges = Edges4{1, 2, 3, 4};
    auto out = diff(unset, set);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(get<prop::ExtraPadding>(out[0]).value, (EdgeValues{0, 0, 0, 0}));
}

TEST(AttrsDiff, NanFloatDiffersFromItselfEveryTime) {
    Attrs a;
    a.builder_edges_second = Edges4{NAN, 0, 0, 0};
    EXPECT_EQ(diff(a, a).size(), 1u);
}

TEST(AttrsDiff, NamedValueGoneResetsByNameAndChangedValueOnlySendsTheValue) {
    auto named = [](const char* name, int v) {
        return Prop(prop::ComponentProp{NamedValue{SharedString(name), JsonValue{Json(v)}}});
    };
    Attrs old_a, new_a;
    old_a.props = {named("a", 1), named("b", 1)};
    new_a.props = {named("b", 2)};
    auto out = diff(new_a, old_a);
    ASSERT_EQ(out.size(), 2u);
    auto& reset = get<prop::ComponentProp>(out[0]).value;
    EXPECT_EQ(reset.name.view(), "a");
    EXPECT_FALSE(reset.value.has_value());
    auto& changed = get<prop::ComponentProp>(out[1]).value;
    EXPECT_EQ(changed.name.view(), "b");
    EXPECT_TRUE(changed.value.has_value());
}

TEST(AttrsDiff, MovedPropertyProducesNothingAndChangedOneNoReset) {
    Attrs old_a, new_a;
    old_a.props = {Prop(prop::Elevation{1.0f}), Prop(prop::Selectable{true})};
    new_a.props = {Prop(prop::Selectable{true}), Prop(prop::Elevation{1.0f})};
    EXPECT_TRUE(diff(new_a, old_a).empty());
    new_a.props = {Prop(prop::Selectable{true}), Prop(prop::Elevation{5.0f})};
    auto out = diff(new_a, old_a);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(get<prop::Elevation>(out[0]).value, 5.0f);
}

TEST(AttrsDiff, GonePropertyWithoutResetProducesNothing) {
    Attrs old_a;
    old_a.props = {Prop(prop::Component{SharedString("x")})};
    ASSERT_FALSE(old_a.props[0].reset().has_value());
    EXPECT_TRUE(diff(Attrs{}, old_a).empty());
}

TEST(AttrsDiff, ChangesComeOutFixedFieldsThenResetsThenAdditions) {
    Attrs old_a, new_a;
    old_a.props = {Prop(prop::Elevation{1.0f})};
    new_a.props = {Prop(prop::Focusable{true})};
    new_a.disabled = true;
    new_a.projected_states = 4;
    new_a.selectable = true;
    auto out = diff(new_a, old_a);
    EXPECT_EQ(names(out), (std::vector<std::string_view>{"Native", "Selectable", "ProjectedStates", "Elevation",
                                                         "Focusable"}));
    EXPECT_EQ(get<prop::Elevation>(out[3]).value, 0.0f);
}

TEST(AttrsDiff, ImageSourcesCompareBytesByIdentity) {
    Attrs a, b;
    a.src = asset::ImageSrc::from_uri(SharedString("blob:x"));
    b.src = a.src;
    a.src->data = image::ImageData::from({1, 2});
    b.src->data = image::ImageData::from({1, 2});
    EXPECT_EQ(diff(a, b).size(), 1u);
    b.src->data = a.src->data;
    EXPECT_TRUE(diff(a, b).empty());
}

TEST(HostProps, SetInReplacesTheSameKindAndKeepsNamedPropsApart) {
    std::vector<Prop> props;
    host::set_in(props, Prop(prop::Elevation{1.0f}));
    host::set_in(props, Prop(prop::Elevation{2.0f}));
    host::set_in(props, Prop(prop::ComponentProp{NamedValue{SharedString("a"), {}}}));
    host::set_in(props, Prop(prop::ComponentProp{NamedValue{SharedString("b"), {}}}));
    ASSERT_EQ(props.size(), 3u);
    EXPECT_EQ(get<prop::Elevation>(props[0]).value, 2.0f);
}

TEST(ListConfigDiff, ClearedSettingsSendTheirNeutralValues) {
    ListConfig set;
    set.estimated_item_size = 10;
    set.num_columns = 3;
    set.content_style = std::array<float, 6>{1, 2, 3, 4, 5, 6};
    std::vector<Prop> out;
    ListConfig::changes(ListConfig{}, set, out);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(get<prop::EstimatedItemSize>(out[0]).value, 50.0f);
    EXPECT_EQ(get<prop::NumColumns>(out[1]).value, 1u);
    EXPECT_EQ(get<prop::ContentStyle>(out[2]).value, ListContentStyle{});
}

TEST(ListConfigDiff, UnsetAndTrueScrollbarAreDifferentSettings) {
    ListConfig on;
    on.scrollbar = true;
    std::vector<Prop> out;
    ListConfig::changes(on, ListConfig{}, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(get<prop::Scrollbar>(out[0]).value.kind, ScrollbarSetting::Kind::Default);
    out.clear();
    ListConfig::changes(on, on, out);
    EXPECT_TRUE(out.empty());
}

class Described : public ::testing::Test {
protected:
    reactive::Runtime rt;
    reactive::Entered entered{rt.enter()};
};

TEST_F(Described, TextClosureIsResolvedOnceAndTheBinderDropped) {
    auto s = reactive::signal(SharedString("one"));
    ElNode t = text(reactive::into_reactive(s));
    EXPECT_EQ(t.text->view(), "");
    ASSERT_TRUE(t.text_binder);
    t.resolve_once();
    EXPECT_EQ(t.text->view(), "one");
    EXPECT_FALSE(t.text_binder);
}

TEST_F(Described, BindersApplyInOrderAndTheLaterWins) {
    ElNode n;
    auto s = reactive::signal(true);
    n.bind_attr<bool>(reactive::into_reactive(s), [](Attrs& a, bool v) { a.disabled = v; });
    n.bind_attr<bool>(reactive::Reactive<bool>(false), [](Attrs& a, bool v) { a.disabled = v; });
    EXPECT_FALSE(n.resolved_attrs().disabled);
    EXPECT_FALSE(n.attrs->disabled);
    EXPECT_EQ(n.binders.size(), 2u);
}

TEST_F(Described, ResolveOnceTracksNothing) {
    auto s = reactive::signal(false);
    int runs = 0;
    auto [root, _] = reactive::create_root([&] {
        reactive::render_effect([&] {
            ++runs;
            ElNode n;
            n.bind_attr<bool>(reactive::into_reactive(s), [](Attrs& a, bool v) { a.disabled = v; });
            n.resolve_once();
        });
        return 0;
    });
    EXPECT_EQ(runs, 1);
    s.set(true);
    EXPECT_EQ(runs, 1);
    root.dispose();
}

TEST_F(Described, NativeElementDropsListBindersUncalled) {
    ElNode n;
    bool called = false;
    n.list_binders.push_back(std::make_shared<const std::function<void(ListConfig&)>>([&](ListConfig&) { called = true; }));
    n.resolve_once();
    EXPECT_FALSE(called);
    EXPECT_TRUE(n.list_binders.empty());

    ElNode list;
    list.kind = kind::List{};
    list.list_binders.push_back(
        std::make_shared<const std::function<void(ListConfig&)>>([](ListConfig& c) { c.num_columns = 2; }));
    list.resolve_once();
    EXPECT_EQ(std::get<kind::List>(list.kind).list->config.num_columns, 2u);
}

TEST(ResolveOnce, WithoutReactivePartsNeedsNoRuntime) {
    ElNode n;
    n.text = SharedString("fixed");
    n.resolve_once();
    EXPECT_EQ(n.text->view(), "fixed");
}

TEST(Span, OnlyAPlainTextBecomesASpan) {
    ElNode plain = text(reactive::Reactive<SharedString>(SharedString("a")));
    EXPECT_TRUE(std::holds_alternative<kind::Span>(span(plain).kind));
    ElNode keyed = plain;
    keyed.key = SharedString("k");
    EXPECT_TRUE(std::holds_alternative<kind::Native>(span(keyed).kind));
    ElNode view;
    EXPECT_TRUE(std::holds_alternative<kind::Native>(span(view).kind));
}

TEST_F(Described, PositionReadsAndIsLast) {
    auto [root, pos] = reactive::create_root([] { return Position::fixed(2, 3); });
    EXPECT_TRUE(pos.is_last());
    auto [root2, none] = reactive::create_root([] { return Position::fixed(0, 0); });
    EXPECT_FALSE(none.is_last());
    root.dispose();
    try {
        pos.index();
        FAIL();
    } catch (const Fatal& e) {
        EXPECT_STREQ(e.what(), "a position read or written after its owner was disposed");
    }
    root2.dispose();
}

}  // namespace
}  // namespace kiv_core::element::builder
