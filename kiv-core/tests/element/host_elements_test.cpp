#include "kiv-core/element/host/elements.h"

#include "kiv-core/element/animated/animated.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/element/task/executor.h"
#include "kiv-core/ops/payload.h"

#include <gtest/gtest.h>

namespace kiv_core::element::host {
namespace {

using namespace ops;

class HostElements : public ::testing::Test {
protected:
    reactive::Runtime rt;
    reactive::Entered entered{rt.enter()};
    reactive::Owner root = reactive::create_root([] { return 0; }).first;

    void TearDown() override { root.dispose(); }

    ElementRef make_ref(uint32_t placed) {
        return reactive::with_owner(root.row(), [&] {
            ElementRef ref(reactive::Kept<element_ref::Target>::make(element_ref::Target{}));
            ref.place(placed);
            return ref;
        });
    }

    static std::optional<OverlayAnchor> anchor_of(const builder::Attrs& attrs) {
        for (const Prop& p : attrs.props)
            if (auto o = get_if<prop::Overlay>(&p))
                if (auto a = get_if<overlay_prop::Anchor>(&o->value)) return a->value;
        return std::nullopt;
    }
};

TEST_F(HostElements, ModalStartsWithAnInsetsListenerAndNativeNamesItsComponent) {
    ElNode m = modal();
    EXPECT_EQ(m.tag, Tag::Modal);
    ASSERT_EQ(m.listeners.size(), 1u);
    EXPECT_EQ(m.listeners[0].first, EventKind::Insets);
    m.listeners[0].second(EventPayload());  // does nothing

    ElNode n = native(SharedString("MapView"));
    EXPECT_EQ(n.tag, Tag::Native);
    ASSERT_EQ(n.attrs->props.size(), 1u);
    EXPECT_EQ(n.attrs->props[0], Prop(prop::Component{SharedString("MapView")}));
}

TEST_F(HostElements, SettingAHostPropTwiceKeepsOneEntryWithTheSecondValue) {
    ElNode n = native(SharedString("X"));
    set(n, Prop(prop::Elevation{1.0f}));
    set(n, Prop(prop::Elevation{2.0f}));
    ASSERT_EQ(n.attrs->props.size(), 2u);
    EXPECT_EQ(n.attrs->props[1], Prop(prop::Elevation{2.0f}));
    // Named values are told apart by their names.
    set(n, Prop(prop::ComponentProp{NamedValue{SharedString("a"), std::nullopt}}));
    set(n, Prop(prop::ComponentProp{NamedValue{SharedString("b"), std::nullopt}}));
    EXPECT_EQ(n.attrs->props.size(), 4u);
}

TEST_F(HostElements, AnchorOfAnUnmountedElementIsKindZeroAndFollowsPlacement) {
    ElementRef target = make_ref(0);
    Overlay o = Overlay().anchor(target);
    EXPECT_EQ(anchor_of(o.node().resolved_attrs())->kind, 0);
    target.place(42);
    auto a = anchor_of(o.node().resolved_attrs());
    EXPECT_EQ(a->kind, 1);
    EXPECT_EQ(a->node, 42u);
}

TEST_F(HostElements, AnchorFormsByWhichReferencesResolve) {
    struct Case {
        uint32_t anchor, beside;
        uint8_t kind;
        uint32_t node, second;
    };
    const Case cases[] = {
        {7, 9, 5, 7, 9},  // both mounted
        {7, 0, 1, 7, 0},  // the second not mounted: anchored to the first only
        {0, 9, 0, 0, 0},  // the anchor not mounted: nothing, whatever the second
        {0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        ElNode el = Overlay().anchor_beside(make_ref(c.anchor), make_ref(c.beside)).into_element();
        auto a = anchor_of(el.resolved_attrs());
        ASSERT_TRUE(a);
        EXPECT_EQ(a->kind, c.kind) << c.anchor << "," << c.beside;
        EXPECT_EQ(a->node, c.node);
        EXPECT_EQ(a->beside, c.second);
    }
    ElNode content = Overlay().anchor_content(make_ref(3)).into_element();
    EXPECT_EQ(anchor_of(content.resolved_attrs())->kind, 4);
}

TEST_F(HostElements, AReferenceWhoseOwnerIsGoneDoesNotResolve) {
    auto [owner, ref] = reactive::create_root([] {
        ElementRef r(reactive::Kept<element_ref::Target>::make(element_ref::Target{}));
        r.place(5);
        return r;
    });
    ElNode el = Overlay().anchor(ref).into_element();
    EXPECT_EQ(anchor_of(el.resolved_attrs())->kind, 1);
    owner.dispose();
    EXPECT_EQ(anchor_of(el.resolved_attrs())->kind, 0);
}

TEST_F(HostElements, TheAnchorBinderDoesNotDependOnTheReference) {
    ElementRef target = make_ref(0);
    ElNode el = Overlay().anchor(target).into_element();
    int runs = 0;
    auto [effects, _] = reactive::create_root([&] {
        reactive::render_effect([&] {
            el.resolved_attrs();
            ++runs;
        });
        return 0;
    });
    target.place(8);
    EXPECT_EQ(runs, 1);
    effects.dispose();
}

TEST_F(HostElements, OverlaySettingsKeepOnlyTheLastValueOfAKind) {
    ElNode el = Overlay()
                    .placement(ops::Placement::Top)
                    .placement(ops::Placement::Right)
                    .align(ops::Align::End)
                    .offset(4.0f)
                    .margin(8.0f)
                    .hint(time::Duration::from_millis(1500))
                    .into_element();
    std::vector<Prop> expected{
        Prop(prop::Overlay{OverlayProp(overlay_prop::Placement{ops::Placement::Right})}),
        Prop(prop::Overlay{OverlayProp(overlay_prop::Align{ops::Align::End})}),
        Prop(prop::Overlay{OverlayProp(overlay_prop::Offset{4.0f})}),
        Prop(prop::Overlay{OverlayProp(overlay_prop::Margin{8.0f})}),
        Prop(prop::Overlay{OverlayProp(overlay_prop::HintDelay{HintDelayValue{1, 500'000'000}})}),
    };
    EXPECT_EQ(el.attrs->props, expected);
    EXPECT_TRUE(el.binders.empty());
}

TEST_F(HostElements, AReactiveSettingStoresItsPropertyOnEveryRun) {
    auto offset = reactive::signal(1.0f);
    ElNode el = Overlay().offset(reactive::into_reactive(offset)).into_element();
    EXPECT_TRUE(el.attrs->props.empty());
    EXPECT_EQ(el.resolved_attrs().props[0], Prop(prop::Overlay{OverlayProp(overlay_prop::Offset{1.0f})}));
    offset.set(3.0f);
    auto props = el.resolved_attrs().props;
    ASSERT_EQ(props.size(), 1u);
    EXPECT_EQ(props[0], Prop(prop::Overlay{OverlayProp(overlay_prop::Offset{3.0f})}));
}

TEST_F(HostElements, ScrollbarTrueIsTheDefaultAndFalseTheHiddenOne) {
    auto setting = [](bool shown) {
        ElNode el = Scroll().scrollbar(shown).into_element();
        return get<prop::Scrollbar>(el.attrs->props.at(0)).value.kind;
    };
    EXPECT_EQ(setting(true), ScrollbarSetting::Kind::Default);
    EXPECT_EQ(setting(false), ScrollbarSetting::Kind::Hidden);
    ElNode h = Scroll().horizontal().snap_offsets(std::vector<float>{0, 100}).child(ElNode()).into_element();
    EXPECT_EQ(h.tag, Tag::Scroll);
    EXPECT_EQ(h.attrs->props[0], Prop(prop::Horizontal{true}));
    EXPECT_EQ(h.attrs->props[1], Prop(prop::Scroll{ScrollProp(scroll_prop::SnapToOffsets{{0, 100}})}));
    EXPECT_EQ(h.children.size(), 1u);
}

TEST_F(HostElements, ScrollValueRecordsALiveNodeAndNothingOnceItsOwnerIsGone) {
    auto executor = task::Executor::create();
    auto [owner, value] = reactive::create_root([&] { return animated::AnimatedValue::make(executor, 0); });
    ElNode live = Scroll().scroll_value(value).into_element();
    ASSERT_EQ(live.attrs->props.size(), 1u);
    EXPECT_EQ(live.attrs->props[0], Prop(prop::ScrollValue{AnimatedRef{value.id(), 0}}));
    ASSERT_EQ(live.attrs->live.size(), 1u);
    EXPECT_EQ(live.attrs->live[0]->id(), value.id());
    owner.dispose();
    ElNode dead = Scroll().scroll_value(value).into_element();
    EXPECT_TRUE(dead.attrs->props.empty());
    EXPECT_TRUE(dead.attrs->live.empty());
}

TEST_F(HostElements, InputSettingsBecomeTheirProperties) {
    ElNode el = Input()
                    .value(SharedString("hi"))
                    .placeholder(SharedString("type"))
                    .auto_focus(true)
                    .masked(true)
                    .readonly(false)
                    .keyboard_type(ops::KeyboardType::Default)
                    .into_element();
    EXPECT_EQ(el.tag, Tag::Input);
    std::vector<Prop> expected{
        Prop(prop::Value{"hi"}),     Prop(prop::Placeholder{"type"}),
        Prop(prop::AutoFocus{true}), Prop(prop::Masked{true}),
        Prop(prop::Readonly{false}), Prop(prop::KeyboardType{ops::KeyboardType::Default}),
    };
    EXPECT_EQ(el.attrs->props, expected);
}

TEST_F(HostElements, ListenersAreEntriesWrappedWithTheirExtractor) {
    std::vector<int> seen;
    auto on_number = builder::Listener<int>::of_event([&](int v) { seen.push_back(v); });
    ElNode el = Overlay()
                    .listen(EventKind::Position, on_number,
                            [](const EventPayload& p) -> std::optional<int> {
                                if (p.kind() == EventPayload::Kind::Empty) return 1;
                                return std::nullopt;
                            })
                    .into_element();
    listen(el, EventKind::PressOutside,
           builder::Listener<builder::Unit>::without_event([&] { seen.push_back(2); }));
    listen(el, EventKind::PressOutside,
           builder::Listener<builder::Unit>::without_event([&] { seen.push_back(3); }));
    ASSERT_EQ(el.listeners.size(), 3u);
    for (auto& [kind, listener] : el.listeners) listener(EventPayload());
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
}

TEST_F(HostElements, ModalChildrenAreAppendedInOrderAndNativePropsAreNamedValues) {
    ElNode a, b;
    a.key = SharedString("a");
    b.key = SharedString("b");
    ElNode m = Modal().children(std::vector<ElNode>{a}).children(std::vector<ElNode>{b}).into_element();
    ASSERT_EQ(m.children.size(), 2u);
    EXPECT_EQ(m.children[1].key->view(), "b");

    auto zoom = reactive::signal(2);
    ElNode n = NativeView(SharedString("Map"))
                   .prop(SharedString("zoom"),
                         reactive::Reactive<JsonValue>(std::make_shared<std::function<JsonValue()>>(
                             [zoom] { return JsonValue{element::Json(zoom.get())}; })))
                   .into_element();
    auto props = n.resolved_attrs().props;
    ASSERT_EQ(props.size(), 2u);
    EXPECT_EQ(props[1],
              Prop(prop::ComponentProp{NamedValue{SharedString("zoom"), JsonValue{element::Json(2)}}}));
}

TEST_F(HostElements, TypedHostListenersReadTheirValuesFromThePayload) {
    using geometry::Points;
    std::vector<float> seen;
    ElNode scroll =
        Scroll()
            .listen_scroll(EventKind::Scroll, builder::Listener<events::Point>::of_event(
                                                  [&](const events::Point& p) { seen.push_back(p.y.value); }))
            .into_element();
    ElNode overlay =
        Overlay()
            .listen(EventKind::PressOutside, builder::Listener<events::Point>::of_event(
                                                 [&](const events::Point& p) { seen.push_back(p.x.value); }))
            .listen(EventKind::Position, builder::Listener<events::OverlayPosition>::of_event(
                                             [&](const events::OverlayPosition&) { seen.push_back(-1); }))
            .into_element();
    std::vector<std::string> pasted;
    ElNode input = Input()
                       .listen(EventKind::Paste, builder::Listener<PasteEvent>::of_event(
                                                     [&](const PasteEvent& e) { pasted.push_back(e.text); }))
                       .into_element();
    scroll.listeners[0].second(EventPayload(payload::Offset{PagePoint{Points(0), Points(12)}}));
    PayloadFields fields{
        {SharedString("pagePosition"), PayloadValue::point(PagePoint{Points(7), Points(8)})}};
    overlay.listeners[0].second(EventPayload::fields(fields));
    // No placement: the position listener does not run.
    overlay.listeners[1].second(EventPayload::fields(fields));
    PasteEvent paste;
    paste.text = "hello";
    input.listeners[0].second(EventPayload::paste(paste));
    input.listeners[0].second(EventPayload());  // an empty paste is not a paste form
    EXPECT_EQ(seen, (std::vector<float>{12, 7}));
    EXPECT_EQ(pasted, std::vector<std::string>{"hello"});
}

TEST_F(HostElements, HostBuildersOfferTheCommonElementInterfaces) {
    ElNode scroll = Scroll().inset_0().label("feed").child(builder::Text("x")).horizontal().into_element();
    EXPECT_EQ(scroll.tag, Tag::Scroll);
    EXPECT_EQ(scroll.children.size(), 1u);
    EXPECT_EQ(scroll.attrs->label->view(), "feed");
    EXPECT_FALSE(scroll.style.is_empty());
    ElNode input = Input().disabled(true).test_id("name").masked(true).into_element();
    EXPECT_TRUE(input.attrs->disabled);
    ElNode overlay = Overlay().child(builder::View()).offset(2.0f).into_element();
    EXPECT_EQ(overlay.children.size(), 1u);
}

}  // namespace
}  // namespace kiv_core::element::host
