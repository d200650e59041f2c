#include "kiv-core/element/animated/node.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/style/parse.h"
#include "kiv-core/style/patch.h"
#include "kiv-core/style/style.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv_core::element::builder {
namespace {

using namespace ops;
using ::kiv_core::style::StyleDecl;
using ::kiv_core::style::StyleKey;

class Built : public ::testing::Test {
protected:
    reactive::Runtime rt;
    reactive::Entered entered{rt.enter()};
};

// A handle whose node may be gone.
struct FakeNode {
    std::optional<LiveNode> node;
    std::optional<LiveNode> live() const { return node; }
};

LiveNode live_node(uint32_t id) {
    return std::make_shared<animated::Node>(id, std::weak_ptr<task::Executor>());
}

template <typename P>
const P* find_prop(const Attrs& a) {
    for (const Prop& p : a.props)
        if (auto v = get_if<P>(&p)) return v;
    return nullptr;
}

const AccessibilityProp* find_accessibility(const Attrs& a, size_t member) {
    for (const Prop& p : a.props)
        if (auto v = get_if<prop::Accessibility>(&p); v && v->value.index() == member) return &v->value;
    return nullptr;
}

Style plain_style() {
    StyleDecl d = StyleDecl::value_of(
        StyleKey::Opacity,
        *::kiv_core::style::parse_value(StyleKey::Opacity, ::kiv_core::style::StyleValue::num(0.5f)));
    return Style::from_decls(std::span<const StyleDecl>(&d, 1));
}

TEST_F(Built, TheLaterOfDisabledAndAccessibilityStateWinsForTheSharedMember) {
    auto on = reactive::computed([] { return true; });
    auto state = reactive::computed([] { return AccessibilityState{}; });

    ElNode first = View().disabled(on).accessibility_state(state);
    Attrs a = first.resolved_attrs();
    EXPECT_TRUE(a.disabled);
    EXPECT_FALSE(a.accessibility_state.disabled);

    ElNode second = View().accessibility_state(state).disabled(on);
    Attrs b = second.resolved_attrs();
    EXPECT_TRUE(b.disabled);
    EXPECT_TRUE(b.accessibility_state.disabled);
}

TEST_F(Built, DisabledFromASignalFollowsItAtEveryResolution) {
    auto s = reactive::Signal<bool>::new_(false);
    ElNode n = View().disabled(s);
    EXPECT_FALSE(n.attrs->disabled);
    EXPECT_FALSE(n.resolved_attrs().disabled);
    s.set(true);
    Attrs a = n.resolved_attrs();
    EXPECT_TRUE(a.disabled);
    EXPECT_TRUE(a.accessibility_state.disabled);
}

TEST_F(Built, AFixedValueIsStoredAtOnceAndABinderOfTheSameAttributeOverridesIt) {
    auto s = reactive::Signal<bool>::new_(false);
    ElNode n = View().selectable(s).selectable(true);
    EXPECT_TRUE(n.attrs->selectable);
    EXPECT_EQ(n.binders.size(), 1u);
    EXPECT_FALSE(n.resolved_attrs().selectable);
}

TEST_F(Built, ProjectedStatesChangeOnlyTheirOwnBit) {
    ElNode n = View().project_checked(true).project_focused(false);
    EXPECT_EQ(n.attrs->projected_states, 64);
    ElNode m = View().project_disabled(true).project_indeterminate(true).project_disabled(false);
    EXPECT_EQ(m.attrs->projected_states, 128);
}

TEST_F(Built, ProjectedDataStaysSortedAndFollowsItsValues) {
    auto a_on = reactive::Signal<bool>::new_(true);
    ElNode n = View().project_data("b", true).project_data("a", a_on).project_data("ab", true);
    EXPECT_EQ(n.resolved_attrs().projected_data, (std::vector<SharedString>{"a", "ab", "b"}));
    a_on.set(false);
    EXPECT_EQ(n.resolved_attrs().projected_data, (std::vector<SharedString>{"ab", "b"}));
}

TEST_F(Built, ProjectedDataIsKeptOnceWhenSetTwice) {
    ElNode n = View().project_data("x", true).project_data("x", true);
    EXPECT_EQ(n.attrs->projected_data, (std::vector<SharedString>{"x"}));
}

TEST_F(Built, NamesGivenAsTemporaryTextsAreOwnedByTheElement) {
    auto on = reactive::Signal<bool>::new_(false);
    ElNode n = View().project_data(std::string("a-row-of-the-list-") + std::to_string(7), on);
    ElNode s = View().slot(std::string("the-trailing-") + "accessory");
    // Texts of the same lengths reuse the freed blocks of the temporaries.
    std::vector<std::string> noise;
    for (int i = 0; i < 8; ++i) {
        noise.emplace_back(19, 'x');
        noise.emplace_back(22, 'y');
    }
    on.set(true);
    EXPECT_EQ(n.resolved_attrs().projected_data, (std::vector<SharedString>{"a-row-of-the-list-7"}));
    ASSERT_EQ(s.children.size(), 1u);
    EXPECT_EQ(std::get<kind::Slot>(s.children[0].kind).name.view(), "the-trailing-accessory");
}

TEST_F(Built, AccessibilityLevelZeroMeansNoLevel) {
    struct Case {
        uint32_t given;
        std::optional<uint32_t> level;
    };
    for (const Case& c : {Case{0, std::nullopt}, Case{3, 3u}}) {
        ElNode n = View().accessibility_level(c.given);
        auto p = find_accessibility(n.attrs, AccessibilityProp(accessibility_prop::Level{}).index());
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(get<accessibility_prop::Level>(*p).value, c.level) << c.given;
    }
}

TEST_F(Built, AccessibilityPropertiesOfDifferentMembersAreKeptSideBySide) {
    ElNode n = View().accessibility_level(2).accessibility_elements_hidden(true).accessibility_level(4);
    EXPECT_EQ(n.attrs->props.size(), 2u);
    auto p = find_accessibility(n.attrs, AccessibilityProp(accessibility_prop::Level{}).index());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(get<accessibility_prop::Level>(*p).value, 4u);
}

TEST_F(Built, LabelsHintsAndRoles) {
    std::string owned = "Save";
    ElNode n = View().label(owned).hint("Saves the file").role(AccessibilityRole::Button).accessible(true);
    EXPECT_EQ(n.attrs->label->view(), "Save");
    EXPECT_EQ(n.attrs->hint->view(), "Saves the file");
    EXPECT_EQ(n.attrs->role, AccessibilityRole::Button);
    EXPECT_EQ(n.attrs->accessible, true);
    ElNode cleared = View().label("x").optional_label(std::optional<SharedString>());
    EXPECT_FALSE(cleared.attrs->label.has_value());
}

TEST_F(Built, PropertySettersStoreOnePropertyPerKind) {
    auto href = reactive::Signal<std::optional<SharedString>>::new_(SharedString("https://a.example"));
    ElNode n = View()
                   .focusable(true)
                   .focusable(false)
                   .test_id("row")
                   .hit_slop(geometry::Edges<geometry::Points>::all(geometry::Points(4)))
                   .link_href(href);
    Attrs a = n.resolved_attrs();
    ASSERT_NE(find_prop<prop::Focusable>(a), nullptr);
    EXPECT_EQ(find_prop<prop::Focusable>(a)->value, false);
    EXPECT_EQ(find_prop<prop::TestId>(a)->value->view(), "row");
    EXPECT_EQ(find_prop<prop::HitSlop>(a)->value, (EdgeValues{4, 4, 4, 4}));
    EXPECT_EQ(find_prop<prop::LinkHref>(a)->value->view(), "https://a.example");
    EXPECT_EQ(a.props.size(), 4u);
}

TEST_F(Built, SlotWithoutANameRecordsNothing) {
    ElNode none = View().slot(std::nullopt);
    EXPECT_TRUE(none.children.empty());
    ElNode named = View().slot("header");
    ASSERT_EQ(named.children.size(), 1u);
    EXPECT_EQ(std::get<kind::Slot>(named.children[0].kind).name.view(), "header");
}

TEST_F(Built, ATextMakesItsChildrenSpans) {
    ElNode t = Text().child(Text("a")).child(View());
    ASSERT_EQ(t.children.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<kind::Span>(t.children[0].kind));
    EXPECT_TRUE(std::holds_alternative<kind::Native>(t.children[1].kind));
    EXPECT_EQ(t.children[1].tag, Tag::View);

    ElNode v = View().child(Text("a"));
    EXPECT_TRUE(std::holds_alternative<kind::Native>(v.children[0].kind));
}

TEST_F(Built, ChildTakesOneElementOrAnyListOfThem) {
    std::optional<Text> none;
    std::optional<Text> one = Text("x");
    std::vector<ElNode> list;
    list.push_back(View());
    list.push_back(View());
    ElNode n =
        View().child(none).child(std::move(one)).children(std::move(list)).child(Children::into_element());
    ASSERT_EQ(n.children.size(), 4u);
    EXPECT_EQ(n.children[0].tag, Tag::Text);
    EXPECT_TRUE(std::holds_alternative<kind::Children>(n.children[3].kind));
}

TEST_F(Built, ChildrenEachAppendsOneDynamicChild) {
    ElNode n = View().children_each(Children{}, [](const AnyElement&, const Position&) { return View(); });
    ASSERT_EQ(n.children.size(), 1u);
    auto& each = std::get<kind::EachChild>(n.children[0].kind);
    ASSERT_TRUE(each.render);
    EXPECT_EQ((*each.render)(ElNode{}, Position::fixed(0, 1)).tag, Tag::View);
}

TEST_F(Built, WhenDecidesOnceAndDropsTheFunctionOtherwise) {
    bool called = false;
    ElNode n = View().when(false, [&](View v) {
        called = true;
        return v;
    });
    EXPECT_FALSE(called);
    ElNode m = View().when_some(std::optional<int>(), [&](View v, int) {
        called = true;
        return v;
    });
    EXPECT_FALSE(called);
    ElNode k = View().when(true, [](View v) { return std::move(v).selectable(true); });
    EXPECT_TRUE(k.attrs->selectable);
    ElNode s = View().when_some(std::optional<uint32_t>(5),
                                [](View v, uint32_t l) { return std::move(v).accessibility_level(l); });
    EXPECT_EQ(s.attrs->props.size(), 1u);
}

TEST_F(Built, BindingANodeThatIsGoneAddsNothing) {
    ElNode n = View().bind(StyleKey::Opacity, FakeNode{}).bind_transform(2, FakeNode{});
    EXPECT_TRUE(n.attrs->decls.empty());
}

TEST_F(Built, BindingLiveNodesRecordsTheirIdsAndTheScaleBase) {
    ElNode n = View()
                   .bind(StyleKey::Opacity, FakeNode{live_node(7)})
                   .bind_transform(3, FakeNode{live_node(9)})
                   .bind_transform(5, FakeNode{live_node(11)});
    ASSERT_EQ(n.attrs->decls.size(), 3u);
    EXPECT_EQ(n.attrs->decls[0].first.tag, StyleDecl::Tag::Bind);
    EXPECT_EQ(n.attrs->decls[0].first.live_id, 7u);
    EXPECT_EQ(n.attrs->decls[0].second->id(), 7u);
    EXPECT_EQ(n.attrs->decls[1].first.ops[0].amount, 1.0f);
    EXPECT_EQ(n.attrs->decls[1].first.ops[0].live, 9u);
    EXPECT_EQ(n.attrs->decls[2].first.ops[0].amount, 0.0f);
}

TEST_F(Built, PanValuesNameTheLiveAxesAndKeepTheirNodes) {
    ElNode n = View().pan_values(std::optional<FakeNode>(FakeNode{live_node(3)}), std::optional<FakeNode>());
    auto pan = find_prop<prop::Pan>(n.attrs);
    ASSERT_NE(pan, nullptr);
    ASSERT_TRUE(pan->value.x);
    EXPECT_EQ(pan->value.x->id, 3u);
    EXPECT_FALSE(pan->value.y);
    ASSERT_EQ(n.attrs->live.size(), 1u);
}

TEST_F(Built, AStateStyleWithOnlyAPatchBindsOnlyItsProperty) {
    auto s = reactive::Signal<Style>::new_(plain_style());
    ElNode n = View().checked_style(s);
    EXPECT_TRUE(n.style.is_empty());
    ASSERT_EQ(n.binders.size(), 1u);
    Attrs a = n.resolved_attrs();
    auto checked = find_prop<prop::CheckedStyle>(a);
    ASSERT_NE(checked, nullptr);
    ASSERT_TRUE(checked->value);
    EXPECT_EQ(checked->value->decls().size(), 1u);
}

TEST_F(Built, AStateStyleWithEntriesMergesThemUnderItsState) {
    Style st = plain_style();
    st.refinement.flex_row();
    auto s = reactive::Signal<Style>::new_(st);
    ElNode n = View().pressed_style(s);
    ASSERT_TRUE(n.style.has_binders());
    auto resolved = n.style.resolved();
    ASSERT_EQ(resolved.entries.size(), 1u);
    EXPECT_EQ(resolved.entries.items()[0].first.states, style::state::PRESSED);
    EXPECT_NE(find_prop<prop::PressedStyle>(n.resolved_attrs()), nullptr);
}

TEST_F(Built, HoverReadsWhatItReadsOnce) {
    auto grow = reactive::Signal<float>::new_(1.0f);
    ElNode n = View().hover([&](style::StyleRefinement& r) { r.aspect_ratio(grow.get()); });
    grow.set(2.0f);
    auto resolved = n.style.resolved();
    ASSERT_EQ(resolved.entries.size(), 1u);
    EXPECT_EQ(resolved.entries.items()[0].first.states, style::state::HOVERED);
    auto& v = std::get<style::decl::Value>(resolved.entries.items()[0].second);
    EXPECT_EQ(v.value, *::kiv_core::style::parse_inner(StyleKey::AspectRatio,
                                                       ::kiv_core::style::StyleValue::num(1.0f)));
}

TEST_F(Built, AFixedInlineStyleReplacesThePatchAndMergesItsEntries) {
    Style st = plain_style();
    st.refinement.items_center();
    ElNode n = View().inline_style(st);
    EXPECT_EQ(n.attrs->inline_style, st.patch);
    EXPECT_EQ(n.style.entries.size(), 1u);
    ElNode bare = View().inline_style(Style{});
    EXPECT_EQ(bare.attrs->inline_style, nullptr);
    EXPECT_TRUE(bare.style.is_empty());
}

TEST_F(Built, AStateInlineStyleAlwaysBindsItsEntries) {
    auto s = reactive::Signal<Style>::new_(plain_style());
    ElNode n = View().state_inline_style([s] { return s.get(); });
    EXPECT_TRUE(n.style.has_binders());
    Style later = plain_style();
    later.refinement.flex_col();
    s.set(later);
    EXPECT_EQ(n.style.resolved().entries.size(), 1u);

    ElNode bound = View().inline_style(s);
    EXPECT_TRUE(bound.style.has_binders());
}

TEST_F(Built, AppClassTakesAnOwnedTextOrNone) {
    ElNode n = View().app_class(std::optional<SharedString>(SharedString("p-2")));
    EXPECT_EQ(n.attrs->app_class->view(), "p-2");
}

TEST_F(Built, VirtualListsHoldTheirSettingsAndViewability) {
    VirtualList list;
    list.list().config.num_columns = 2;
    ElNode n = std::move(list)
                   .viewability(Viewability{0.5f, std::nullopt})
                   .optional_label(std::optional<SharedString>());
    EXPECT_EQ(std::get<kind::VirtualList>(n.kind).list->config.num_columns, 2u);
    EXPECT_NE(find_prop<prop::ViewabilityConfig>(n.attrs), nullptr);
}

TEST_F(Built, ImagesAndSlotElementsAreBuilt) {
    ElNode img =
        Image(asset::ImageSrc::from_uri(SharedString("a.png"))).label("logo").w(geometry::Points(10));
    EXPECT_EQ(img.tag, Tag::Image);
    EXPECT_EQ(img.attrs->src->uri.view(), "a.png");
    EXPECT_EQ(img.style.entries.size(), 1u);
    ElNode slot = SlotElement(Slot{"footer"}).disabled(true);
    EXPECT_EQ(std::get<kind::Slot>(slot.kind).name.view(), "footer");
    EXPECT_TRUE(slot.attrs->disabled);
}

}  // namespace
}  // namespace kiv_core::element::builder

#include "kiv-core/element/component/component.h"
#include "kiv-core/element/once/instance.h"

namespace kiv_core::element::builder {
namespace {

struct Hosted {
    using Props = component::NoProps;
    using Event = component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "kiv_test::Hosted";
    static ElNode view(Props&, uint32_t) { return ElNode{}; }
};

TEST_F(Built, AComponentElementTakesTheSettingsOfEveryElement) {
    ElNode n = component::ComponentElement<Hosted>(component::NoProps{})
                   .app_class(std::optional<SharedString>(SharedString("grow")))
                   .selectable(true);
    EXPECT_TRUE(std::holds_alternative<kind::Component>(n.kind));
    EXPECT_EQ(n.attrs->app_class->view(), "grow");
    EXPECT_TRUE(n.attrs->selectable);
}

}  // namespace
}  // namespace kiv_core::element::builder

#include "kiv-core/element/responder/responder.h"

namespace kiv_core::element::builder {
namespace {

TEST_F(Built, TouchClaimsGoToTheResponderRecordAndTheirActivationToAProperty) {
    responder::TouchClaim plain;
    responder::TouchClaim gated;
    gated.activation = ops::PanActivation{};
    gated.capture = true;
    ElNode n = View().claim_touches(plain).claim_touches(gated);
    ASSERT_TRUE(n.responder);
    ASSERT_EQ(n.responder->claims.size(), 2u);
    EXPECT_TRUE(n.responder->claims[1].capture);
    EXPECT_NE(find_prop<prop::PanActivation>(n.attrs), nullptr);
    ElNode none = View().claim_touches(plain);
    EXPECT_EQ(find_prop<prop::PanActivation>(none.attrs), nullptr);
    EXPECT_EQ(none.responder->claims.size(), 1u);
}

}  // namespace
}  // namespace kiv_core::element::builder

#include "kiv-core/element/animated/animated.h"

namespace kiv_core::element::builder {
namespace {

TEST_F(Built, AnAnimatedValueBindsWhileItsOwnerLivesAndNotAfter) {
    auto executor = task::Executor::create();
    auto [root, value] = reactive::create_root([&] { return animated::AnimatedValue::make(executor, 1.0f); });
    ElNode live = View().bind(StyleKey::Opacity, value).bind_transform(2, value.node());
    ASSERT_EQ(live.attrs->decls.size(), 2u);
    EXPECT_EQ(live.attrs->decls[0].second->id(), value.id());
    root.dispose();
    ElNode gone = View().bind(StyleKey::Opacity, value);
    EXPECT_TRUE(gone.attrs->decls.empty());
}

}  // namespace
}  // namespace kiv_core::element::builder
