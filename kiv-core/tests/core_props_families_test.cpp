// The property families one by one: what each stores, how it normalises values, what it marks or
// queues, and what it refuses.

#include "kiv-core/core/core.h"
#include "kiv-core/core/lists/list_state.h"
#include "kiv-core/log/log.h"
#include "kiv-core/ops/command.h"
#include "kiv-core/ops/prop.h"
#include "kiv-core/testing/core_harness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace kiv_core {
namespace {

namespace kt = kiv_core::testing;
namespace p = ops::prop;
namespace np = ops::native_prop;
namespace sp = ops::scroll_prop;
using element::SharedString;
using ops::Tag;

struct PropsFamilies : ::testing::Test {
    kt::CoreHarness h;

    void set(uint32_t id, ops::Prop prop) {
        ASSERT_TRUE(h.apply(ops::op::SetProp{id, std::make_shared<const ops::Prop>(std::move(prop))}));
    }
    // Creates the node under the root and mounts it.
    void mounted(uint32_t id, Tag tag) {
        h.view(id, 1, 40, 40, tag);
        h.commit();
    }
    template <class Item>
    const Item& last_item() {
        for (auto it = h.sink.last().items.rbegin(); it != h.sink.last().items.rend(); ++it)
            if (auto* item = std::get_if<Item>(&*it)) return *item;
        throw std::runtime_error("no such item in the last batch");
    }
};

// --- native components ---

ops::Prop component_prop(const char* name, std::optional<int> value) {
    std::optional<ops::JsonValue> json;
    if (value) json = ops::JsonValue{element::Json(*value)};
    return p::ComponentProp{ops::NamedValue{SharedString(name), json}};
}

TEST_F(PropsFamilies, NativeComponentPropsKeepTheirOrderAndSwapOnRemoval) {
    mounted(2, Tag::Native);
    for (const char* name : {"a", "b", "c"}) set(2, component_prop(name, 1));
    set(2, component_prop("a", std::nullopt));
    const auto& props = h.node(2).component()->props;
    ASSERT_EQ(props.size(), 2u);
    EXPECT_EQ(props[0].first.str(), "c");
    EXPECT_EQ(props[1].first.str(), "b");
    h.commit();
    const auto& sent = last_item<mount::item::NativeComponentProps>().props;
    ASSERT_EQ(sent.size(), 3u) << "each changed prop once, in the order they changed";
    EXPECT_EQ(sent[0].first.str(), "a");
    EXPECT_FALSE(sent[0].second) << "the removed prop goes out without a value";
    EXPECT_EQ(sent[1].first.str(), "b");
    EXPECT_EQ(sent[2].first.str(), "c");
}

TEST_F(PropsFamilies, RemovingAPropThatWasNeverSetStillListsIt) {
    mounted(2, Tag::Native);
    set(2, component_prop("gone", std::nullopt));
    EXPECT_TRUE(h.node(2).component()->props.empty());
    EXPECT_EQ(h.node(2).component()->changed, (std::vector<SharedString>{SharedString("gone")}));
    EXPECT_EQ(h.node(2).dirty, core::dirty::COMPONENT_PROPS);
}

TEST_F(PropsFamilies, AViewAComponentPlacesSlotsOrRendersIntoLaysItsChildrenThrough) {
    for (bool render : {false, true}) {
        SCOPED_TRACE(render ? "componentRender" : "componentSlot");
        kt::CoreHarness fresh;
        fresh.view(2, 1, 40, 40);
        fresh.view(3, 1, 40, 40, Tag::Text);
        const SharedString name("body");
        for (uint32_t id : {2u, 3u}) {
            ops::Prop prop = render ? ops::Prop(p::ComponentRender{name}) : ops::Prop(p::ComponentSlot{name});
            ASSERT_TRUE(fresh.apply(ops::op::SetProp{id, std::make_shared<const ops::Prop>(std::move(prop))}));
        }
        EXPECT_TRUE(fresh.core.layout.get(*fresh.node(2).layout_node).holder);
        EXPECT_FALSE(fresh.core.layout.get(*fresh.node(3).layout_node).holder) << "only a view holds";
        EXPECT_TRUE(fresh.core.layout_dirty);
    }
}

TEST_F(PropsFamilies, ANativeComponentKeepsItsFirstName) {
    h.create(2, Tag::Native);
    log::Capture capture;
    set(2, p::Component{SharedString("Chart")});
    set(2, p::Component{SharedString("Chart")});
    EXPECT_TRUE(capture.messages("js").empty());
    EXPECT_EQ(h.node(2).dirty, 0u) << "before the view exists the creation sends the name";
    set(2, p::Component{SharedString("Map")});
    set(2, p::Component{SharedString("Map")});
    EXPECT_EQ(capture.messages("js"),
              (std::vector<std::string>(
                  2, "a native component cannot change from `Chart` to `Map`; render a new element")));
    EXPECT_EQ(h.node(2).component()->name->str(), "Chart");
}

TEST_F(PropsFamilies, ComponentNumbersTravelWithTheContent) {
    mounted(2, Tag::Native);
    auto number = [](const char* name, std::optional<uint32_t> id) {
        std::optional<ops::AnimatedRef> ref;
        if (id) ref = ops::AnimatedRef{*id, 0};
        return ops::Prop(p::ComponentNumber{ops::NamedAnimated{SharedString(name), ref}});
    };
    set(2, number("unknown", std::nullopt));
    EXPECT_EQ(h.node(2).dirty, 0u) << "removing a number never set does nothing";
    set(2, number("x", 5));
    set(2, number("y", 6));
    set(2, number("x", 7));
    const core::ComponentState& state = *h.node(2).component();
    EXPECT_EQ(state.number_names.size(), 2u);
    EXPECT_TRUE(state.changed.empty()) << "changed numbers are not listed as props";
    EXPECT_EQ(h.node(2).dirty, core::dirty::CONTENT);
    ASSERT_EQ(state.numbers.size(), 1u);
    EXPECT_EQ(*state.numbers[0],
              (std::vector<uint8_t>{0, 0, 7, 0, 0, 0, 0, 0, 0, 0, 1, 0, 6, 0, 0, 0, 0, 0, 0, 0}));
    // The names go out once, each as its bytes, so that the animator finds a number by its index.
    EXPECT_EQ(h.commit({"NativeComponentData"}), "NativeComponentData #2\n");
    const auto& buffers = last_item<mount::item::NativeComponentData>().buffers;
    ASSERT_EQ(buffers.size(), 2u);
    EXPECT_EQ(*buffers[0], (std::vector<uint8_t>{'x'}));
    EXPECT_EQ(*buffers[1], (std::vector<uint8_t>{'y'}));
    set(2, number("x", std::nullopt));
    EXPECT_EQ(h.node(2).component()->changed, (std::vector<SharedString>{SharedString("x")}));
    EXPECT_EQ(h.node(2).dirty, core::dirty::CONTENT | core::dirty::COMPONENT_PROPS);
}

// --- web views and video ---

TEST_F(PropsFamilies, AWebViewRefusesToChangeWhatItReadsWhenMade) {
    h.create(2, Tag::WebView);
    set(2, p::Native{np::Incognito{true}});
    set(2, p::Native{np::UrlSchemes{{SharedString("app")}}});
    EXPECT_TRUE(h.node(2).native()->web.incognito) << "before the view exists everything applies";
    h.insert(1, 2);
    h.style(2, kt::CoreHarness::sized(10, 10));
    h.commit();

    log::Capture capture;
    set(2, p::Native{np::Incognito{true}});
    set(2, p::Native{np::UrlSchemes{{SharedString("app")}}});
    EXPECT_TRUE(capture.messages("js").empty()) << "equal values are no change";
    set(2, p::Native{np::Incognito{false}});
    set(2, p::Native{np::UrlSchemes{{SharedString("other")}}});
    EXPECT_EQ(capture.messages("js"),
              (std::vector<std::string>{
                  "a web view's `incognito` is read when it is made; render a new element to change it",
                  "a web view's URL schemes are read when it is made; render a new element to change it"}));
    EXPECT_TRUE(h.node(2).native()->web.incognito);
    EXPECT_EQ(h.node(2).dirty, 0u);
}

TEST_F(PropsFamilies, DisabledActsOnAnyNodeAndScrollableOnScrollViews) {
    mounted(2, Tag::View);
    h.apply(ops::op::Listen{2, ops::EventKind::Press, true});
    h.commit();
    set(2, p::Native{np::Disabled{true}});
    EXPECT_TRUE(h.node(2).disabled());
    EXPECT_EQ(h.commit({"Listeners", "ViewProps", "NativeProps"}), "Listeners #2 none\nViewProps #2\n");

    mounted(3, Tag::Scroll);
    set(3, p::Native{np::Scrollable{false}});
    EXPECT_FALSE(h.node(3).scroll()->settings->scrollable);
    EXPECT_EQ(h.node(3).dirty, core::dirty::SCROLL_SETTINGS);

    mounted(4, Tag::WebView);
    set(4, p::Native{np::Scrollable{false}});
    EXPECT_FALSE(h.node(4).native()->web.scrollable);
    EXPECT_EQ(h.commit({"NativeProps"}), "NativeProps #4\n");
    EXPECT_FALSE(last_item<mount::item::NativeProps>().props->web.scrollable);
}

// --- scroll views and lists ---

TEST_F(PropsFamilies, ScrollSettingsAreNormalised) {
    struct Case {
        const char* what;
        ops::ScrollProp setting;
        std::function<bool(const mount::ScrollSettings&)> holds;
    };
    const Case cases[] = {
        {"zoom below the floor", sp::MinimumZoomScale{0}, [](auto& s) { return s.min_zoom == 0.01f; }},
        {"zoom NaN", sp::MaximumZoomScale{NAN}, [](auto& s) { return s.max_zoom == 0.01f; }},
        {"negative interval", sp::SnapToInterval{-3}, [](auto& s) { return s.snap_interval == 0.0f; }},
        {"NaN throttle", sp::ScrollEventThrottle{NAN}, [](auto& s) { return s.event_throttle == 0.0f; }},
        {"refresh of no height", sp::RefreshIndicator{0.0f},
         [](auto& s) { return !s.refresh_enabled && s.refresh_height == 0.0f; }},
        {"refresh of some height", sp::RefreshIndicator{30.0f},
         [](auto& s) { return s.refresh_enabled && s.refresh_height == 30.0f; }},
        {"snap alignment", sp::SnapToAlignment{ops::SnapAlignment::End},
         [](auto& s) { return s.snap_alignment == 2; }},
    };
    uint32_t id = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mounted(id, Tag::Scroll);
        set(id, p::Scroll{c.setting});
        EXPECT_EQ(h.commit({"ScrollBehavior"}), "ScrollBehavior #" + std::to_string(id) + "\n");
        EXPECT_TRUE(c.holds(*last_item<mount::item::ScrollBehavior>().settings));
        ++id;
    }
}

TEST_F(PropsFamilies, OffsetAndZoomAreCommandsNotSettings) {
    mounted(2, Tag::Scroll);
    set(2, p::Scroll{sp::ContentOffset{{10, 20}}});
    set(2, p::Scroll{sp::ZoomScale{2}});
    EXPECT_FALSE(h.node(2).scroll()->settings);
    EXPECT_EQ(h.node(2).dirty, 0u);
    ASSERT_EQ(h.core.commands.size(), 2u);
    auto* scroll = std::get_if<ops::command::ScrollTo>(&h.core.commands[0].second);
    ASSERT_TRUE(scroll);
    EXPECT_EQ(scroll->x, 10);
    EXPECT_EQ(scroll->y, 20);
    EXPECT_FALSE(scroll->animated);
    auto* zoom = std::get_if<ops::command::ZoomTo>(&h.core.commands[1].second);
    ASSERT_TRUE(zoom);
    EXPECT_EQ(zoom->scale, 2);
}

TEST_F(PropsFamilies, ChangingDirectionResyncsTheChildrenOfAList) {
    mounted(2, Tag::List);
    h.create(3, Tag::Cell);
    h.style(3, kt::CoreHarness::sized(10, 10));
    h.insert(2, 3);
    h.commit();
    auto cell_style = [&] { return h.core.layout.style(*h.node(3).layout_node); };
    EXPECT_EQ(cell_style().size.width, kiv_layout::Length::percent(1.0f));
    set(2, p::Horizontal{true});
    EXPECT_EQ(cell_style().size.height, kiv_layout::Length::percent(1.0f));
    EXPECT_TRUE(h.node(2).list()->horizontal);
    EXPECT_EQ(h.node(2).dirty, core::dirty::SCROLL);
    h.commit();
    set(2, p::Horizontal{true});
    EXPECT_EQ(h.node(2).dirty, 0u);
}

TEST_F(PropsFamilies, ListSettingsGoToTheRowModel) {
    mounted(2, Tag::List);
    core::ListState& list = *h.node(2).list();
    set(2, p::Count{10});
    set(2, p::Splice{{2, 3, 1}});
    EXPECT_EQ(list.count, 8u);
    // Splices reaching past the rows are cut at the end instead of wrapping the count around.
    set(2, p::Splice{{20, 5, 2}});
    EXPECT_EQ(list.count, 10u);
    set(2, p::Splice{{6, 50, 0}});
    EXPECT_EQ(list.count, 6u);
    set(2, p::NumColumns{0});
    EXPECT_EQ(list.columns, 1u);
    set(2, p::LoadMoreThreshold{-1});
    EXPECT_EQ(list.load_more_threshold, 0.0f);
    list.measured_anchor = 5;
    set(2, p::Inverted{true});
    EXPECT_TRUE(list.inverted);
    EXPECT_TRUE(std::isnan(list.measured_anchor)) << "the anchor is measured again";
    set(2, p::StickyHeaderOffsetValue{ops::AnimatedRef{4, 0}});
    list.dirty = false;
    set(2, p::StickyHeaderOffset{INFINITY});
    EXPECT_FALSE(list.sticky_offset_value);
    EXPECT_EQ(list.sticky_offset, 0.0f);
    EXPECT_TRUE(list.dirty) << "dropping the animated offset is a change";
    EXPECT_EQ(h.node(2).dirty, 0u) << "the list keeps its own dirtiness";
}

TEST_F(PropsFamilies, SlotsAreRecordedOnTheChildAndTheList) {
    mounted(2, Tag::List);
    mounted(4, Tag::View);
    h.create(3, Tag::Cell);
    h.insert(2, 3);
    h.create(5);
    h.insert(4, 5);
    set(3, p::Slot{ops::ListSlot{ops::ListSlot::Kind::Header, 0}});
    set(5, p::Slot{ops::ListSlot{ops::ListSlot::Kind::Header, 0}});
    EXPECT_EQ(h.node(3).extras().slot->kind, ops::ListSlot::Kind::Header);
    EXPECT_EQ(h.node(5).extras().slot->kind, ops::ListSlot::Kind::Header);
    const auto& model = *h.node(2).list()->model;
    EXPECT_EQ(model.header.node, h.key(3)) << "the list's header slot holds its own child only";
}

// A slot and a backdrop are kept with the node's rarely set settings: they go along when the node
// moves, and a node released and made again under the same id has neither.
TEST_F(PropsFamilies, ASlotAndABackdropGoWithTheirNode) {
    mounted(2, Tag::List);
    mounted(4, Tag::List);
    const effects::MacOsBackdrop glass{effects::MacOsBackdropMaterial::Popover,
                                       effects::MacOsBackdropBlending::WithinWindow,
                                       effects::MacOsBackdropState::Active};
    h.create(3, Tag::Cell);
    set(3, p::Slot{ops::ListSlot{ops::ListSlot::Kind::Header, 0}});
    set(3, p::Backdrop{glass});
    h.insert(2, 3);
    EXPECT_EQ(h.node(2).list()->model->header.node, h.key(3));
    h.must(ops::op::Remove{2, 3});
    h.insert(4, 3);
    EXPECT_EQ(h.node(4).list()->model->header.node, h.key(3))
        << "the moved cell fills its slot in the new list";
    EXPECT_NE(h.node(2).list()->model->header.node, h.key(3));
    EXPECT_EQ(h.node(3).mounted_view_style()->backdrop, glass);
    h.must(ops::op::Remove{4, 3});
    h.must(ops::op::Release{3});
    h.commit();
    h.create(3, Tag::Cell);
    EXPECT_FALSE(h.node(3).extras().slot);
    EXPECT_FALSE(h.node(3).mounted_view_style()->backdrop);
    h.insert(2, 3);
    EXPECT_NE(h.node(2).list()->model->header.node, h.key(3)) << "a cell made again fills no slot";
}

// --- text inputs ---

TEST_F(PropsFamilies, ADefaultValueOnlyCountsBeforeAnyValue) {
    struct Case {
        std::vector<ops::Prop> props;
        const char* text;
    };
    const Case cases[] = {
        {{p::DefaultValue{"a"}, p::Value{"b"}, p::DefaultValue{"c"}}, "b"},
        {{p::Value{"v"}, p::DefaultValue{"d"}}, "v"},
        {{p::DefaultValue{"first"}, p::DefaultValue{"second"}}, "first"},
    };
    uint32_t id = 2;
    for (const Case& c : cases) {
        h.create(id, Tag::Input);
        for (const auto& prop : c.props) set(id, prop);
        EXPECT_EQ(h.node(id).input()->text, c.text);
        ++id;
    }
}

TEST_F(PropsFamilies, InputSettingsAreStoredAsTheTextFieldReadsThem) {
    mounted(2, Tag::Input);
    set(2, p::Readonly{true});
    set(2, p::Caret{false});
    set(2, p::AutoCapitalize{ops::AutoCapitalize::Words});
    set(2, p::MaxLength{12u});
    set(2, p::Placeholder{"Search"});
    EXPECT_EQ(h.commit({"InputConfig"}), "InputConfig #2\n");
    const mount::InputConfig& config = *last_item<mount::item::InputConfig>().config;
    EXPECT_FALSE(config.editable);
    EXPECT_TRUE(config.caret_hidden);
    EXPECT_EQ(config.auto_capitalize, 2);
    EXPECT_EQ(config.max_length, 12u);
    EXPECT_EQ(config.placeholder, "Search");
}

TEST_F(PropsFamilies, AnUnchangedValueMarksNothingAndARangeIsACommand) {
    mounted(2, Tag::Input);
    set(2, p::Value{"same"});
    h.commit();
    set(2, p::Value{"same"});
    EXPECT_EQ(h.node(2).dirty, 0u);
    set(2, p::SelectedRange{{1, 3}});
    EXPECT_EQ(h.node(2).dirty, 0u);
    EXPECT_EQ(h.commit({"Command"}), "Command #2 SetSelection { start: 1, end: 3 }\n");
}

// --- view props and accessibility ---

TEST_F(PropsFamilies, ViewPropsAreMadeOnFirstWriteAndComparedAfterwards) {
    mounted(2, Tag::View);
    EXPECT_FALSE(h.node(2).view_props);
    set(2, p::TestId{SharedString("row")});
    EXPECT_TRUE(h.node(2).view_props);
    EXPECT_EQ(h.node(2).dirty, core::dirty::VIEW_PROPS);
    h.commit();
    set(2, p::TestId{SharedString("row")});
    set(2, p::HitSlop{{}});
    EXPECT_EQ(h.node(2).dirty, 0u);
    EXPECT_TRUE(h.core.prop_world.hit_slop_nodes.empty());
    set(2, p::HitSlop{{4, 4, 4, 4}});
    EXPECT_EQ(h.core.prop_world.hit_slop_nodes, std::vector<core::Key>{h.key(2)});
    set(2, p::LinkHref{SharedString("https://a.test/")});
    set(2, p::LinkHref{SharedString("")});
    EXPECT_FALSE(h.node(2).view_props->link_href) << "an empty address is no link";
    set(2, p::DelayLongPress{-5.0f});
    EXPECT_EQ(h.node(2).view_props->delay_long_press, 0.0f);
}

TEST_F(PropsFamilies, ALabelAloneUpdatesOnlyTheLabel) {
    namespace a = ops::accessibility_prop;
    mounted(2, Tag::View);
    mounted(3, Tag::View);
    set(2, p::Accessibility{a::Label{SharedString("Send")}});
    EXPECT_EQ(h.node(2).dirty, core::dirty::VIEW_PROPS) << "the record is made with this call";
    set(3, p::TestId{SharedString("t")});
    h.commit();
    set(3, p::Accessibility{a::Label{SharedString("Send")}});
    EXPECT_EQ(h.commit({"ViewProps", "AccessibilityLabel"}), "AccessibilityLabel #3\n");
}

TEST_F(PropsFamilies, AChangedAccessibilityStateIsPassedOn) {
    namespace a = ops::accessibility_prop;
    std::vector<uint16_t> states;
    h.core.prop_world.hooks.set_accessibility_states = [&](core::Key, uint16_t bits) {
        states.push_back(bits);
    };
    h.create(2);
    ops::AccessibilityState state;
    state.selected = true;
    set(2, p::Accessibility{a::State{state}});
    set(2, p::Accessibility{a::State{state}});
    state.checked = 2;
    set(2, p::Accessibility{a::State{state}});
    EXPECT_EQ(states, (std::vector<uint16_t>{0x20, 0x20 | 0x80}));
}

TEST_F(PropsFamilies, ANewAccessoryNameMovesItsRegistration) {
    std::vector<std::string> calls;
    h.core.prop_world.hooks.accessory_attached = [&](core::Key key, bool attached) {
        const auto& id = h.core.node(key).root_state()->accessory_id;
        calls.push_back((attached ? "attach " : "detach ") + id.value_or("-"));
    };
    h.create(2, Tag::InputAccessory);
    set(2, p::NativeId{"first"});
    EXPECT_TRUE(calls.empty()) << "a detached accessory registers nothing";
    h.insert(1, 2);
    set(2, p::NativeId{"second"});
    EXPECT_EQ(calls, (std::vector<std::string>{"detach first", "attach second"}));
    EXPECT_FALSE(h.node(2).view_props);
}

// --- screens, modals, overlays ---

TEST_F(PropsFamilies, ScreenAndModalSettings) {
    namespace sc = ops::screen_prop;
    h.create(2, Tag::Screen);
    h.create(3, Tag::Modal);
    h.core.layout_dirty = false;
    set(2, p::Screen{sc::Title{SharedString("Inbox")}});
    EXPECT_TRUE(h.core.layout_dirty);
    EXPECT_EQ(h.node(2).dirty, core::dirty::SCREEN);
    set(2, p::Screen{sc::PopOnBack{false}});
    EXPECT_TRUE(h.node(2).root_state()->pop_on_back_blocked);
    set(2, p::Screen{sc::Animation{ops::ScreenAnimation::Fade}});
    EXPECT_EQ(h.node(2).root_state()->animation, 1);
    set(3, p::Screen{sc::Animation{ops::ScreenAnimation::Fade}});
    EXPECT_EQ(h.node(3).root_state()->modal.animation, 1);
    EXPECT_EQ(h.node(3).root_state()->animation, 0);
    EXPECT_EQ(h.node(3).dirty, core::dirty::MODAL);
    set(3, p::Modal{ops::modal_prop::Presentation{ops::ModalPresentation::FormSheet}});
    EXPECT_EQ(h.node(3).root_state()->modal.presentation, 2);
}

TEST_F(PropsFamilies, AnOverlayIsPlacedAgainOnlyWhenItsPlacementChanges) {
    namespace ov = ops::overlay_prop;
    h.create(2, Tag::Overlay);
    core::OverlayState& overlay = *h.node(2).root_state()->overlay;
    overlay.placed = 1;
    h.core.layout_dirty = false;
    set(2, p::Overlay{ov::Offset{0}});
    EXPECT_FALSE(h.core.layout_dirty);
    EXPECT_EQ(overlay.placed, 1);
    set(2, p::Overlay{ov::Offset{8}});
    EXPECT_TRUE(h.core.layout_dirty);
    EXPECT_EQ(overlay.placed, 255);

    // A point anchor compares its two values only.
    set(2, p::Overlay{ov::Anchor{ops::OverlayAnchor{2, 0, {1, 2, 0, 0}, 0}}});
    overlay.placed = 1;
    set(2, p::Overlay{ov::Anchor{ops::OverlayAnchor{2, 0, {1, 2, 9, 9}, 0}}});
    EXPECT_EQ(overlay.placed, 1);
    EXPECT_EQ(h.node(2).dirty, 0u) << "the placement is computed again, nothing is sent";
}

TEST_F(PropsFamilies, AHeaderSlotMarksTheScreenItSitsIn) {
    h.create(2, Tag::Screen);
    h.create(3, Tag::HeaderItem);
    set(3, p::HeaderSlot{ops::HeaderSlot::Right});
    EXPECT_EQ(h.node(3).root_state()->header_slot, 1);
    EXPECT_EQ(h.node(2).dirty, 0u);
    h.insert(2, 3);
    h.node(2).dirty = 0;
    set(3, p::HeaderSlot{ops::HeaderSlot::Title});
    EXPECT_EQ(h.node(2).dirty & core::dirty::SCREEN, core::dirty::SCREEN);
}

// --- classes, edges ---

TEST_F(PropsFamilies, ExtraEdgesAreKeptOnlyWhileAnyIsSet) {
    int restyles = 0;
    h.core.prop_world.hooks.restyle = [&](core::Key) { ++restyles; };
    h.create(2);
    set(2, p::ExtraPadding{{1, 2, 3, 4}});
    ASSERT_TRUE(h.node(2).extras().env_insets);
    EXPECT_EQ((*h.node(2).extras().env_insets)[0], (ops::EdgeValues{1, 2, 3, 4}));
    set(2, p::ExtraPadding{{1, 2, 3, 4}});
    EXPECT_EQ(restyles, 1) << "equal edges change nothing";
    set(2, p::ExtraPadding{{}});
    EXPECT_FALSE(h.node(2).extras().env_insets);
    EXPECT_EQ(restyles, 2);
}

// --- images, surface, gestures, text fitting ---

TEST_F(PropsFamilies, AnImageSourceGivesTheLayoutItsSize) {
    mounted(2, Tag::Image);
    style::Style only_width;
    only_width.layout.size.width = kiv_layout::Length::points(60);
    h.style(2, only_width);
    h.commit();
    ops::ImageSource sized = ops::ImageSource::of(SharedString("asset:/a.png"));
    sized.size = geometry::Size<geometry::Points>{geometry::Points(30), geometry::Points(20)};
    set(2, p::Src{sized});
    EXPECT_TRUE(h.core.layout_dirty);
    EXPECT_EQ(h.commit({"Frame", "Image"}), "Image #2\nFrame #2 0,0 60x40\n");

    set(2, p::Src{sized});
    EXPECT_FALSE(h.core.layout_dirty) << "the same size does not lay out again";
    EXPECT_EQ(h.commit({"Image"}), "Image #2\n") << "the image itself is sent again";

    set(2, p::Src{ops::ImageSource::of(SharedString("asset:/b.png"))});
    EXPECT_TRUE(h.core.layout_dirty) << "a source without size clears it";
    EXPECT_EQ(h.commit({"Frame"}), "Frame #2 0,0 60x0\n");
}

TEST_F(PropsFamilies, SurfaceValuesAreClampedAndCompared) {
    mounted(2, Tag::View);
    set(2, p::Elevation{-4});
    EXPECT_EQ(h.node(2).extras().elevation, 0.0f);
    EXPECT_EQ(h.node(2).dirty, 0u);
    set(2, p::Elevation{6});
    set(2, p::BackdropMaterial{effects::BackdropMaterial::Thin});
    EXPECT_EQ(h.commit({"ViewStyle"}), "ViewStyle #2\n");
    EXPECT_EQ(last_item<mount::item::ViewStyle>().style->backdrop_flag, 1);
    set(2, p::BackdropMaterial{effects::BackdropMaterial::Thin});
    EXPECT_EQ(h.node(2).dirty, 0u);
}

TEST_F(PropsFamilies, GesturesAreSentWithTheirValuesAndPanningOffSendsNoPan) {
    mounted(2, Tag::View);
    set(2, p::Pan{ops::PanValues{ops::AnimatedRef{4, 0}, std::nullopt}});
    set(2, p::Rotation{ops::AnimatedRef{6, 0}});
    h.commit();
    const mount::Gestures& sent = *last_item<mount::item::Gestures>().gestures;
    EXPECT_EQ(sent, (mount::Gestures{4u, std::nullopt, std::nullopt, 6u}));
    set(2, p::PanEnabled{false});
    h.commit();
    EXPECT_EQ(*last_item<mount::item::Gestures>().gestures,
              (mount::Gestures{std::nullopt, std::nullopt, std::nullopt, 6u}));
}

TEST_F(PropsFamilies, FontFittingIsLaidOutAgainOnlyWhenItChanges) {
    std::vector<core::Key> rescaled;
    h.core.prop_world.hooks.font_settings_changed = [&](core::Key key) { rescaled.push_back(key); };
    h.create(2, Tag::Text);
    set(2, p::MinimumFontScale{0});
    EXPECT_TRUE(h.core.text_queue.empty());
    set(2, p::MinimumFontScale{0.5f});
    EXPECT_EQ(h.core.text_queue, std::vector<core::Key>{h.key(2)});
    set(2, p::AllowFontScaling{true});
    set(2, p::AllowFontScaling{false});
    EXPECT_EQ(rescaled, std::vector<core::Key>{h.key(2)});
}

// --- shader nodes ---

class CountingCompiler : public core::ShaderCompiler {
public:
    int compiles = 0;
    core::ShaderResult compile(std::string_view source) override {
        ++compiles;
        if (source.find("error") != std::string_view::npos)
            return tl::unexpected(core::ShaderError{"bad shader"});
        return std::make_shared<const core::CompiledShader>();
    }
};

TEST_F(PropsFamilies, TheSameSourceCompilesOnceAndMarksOnce) {
    auto compiler = std::make_shared<CountingCompiler>();
    h.core.shader_compiler = compiler;
    mounted(2, Tag::Shader);
    set(2, p::Source{SharedString("void main() {}")});
    EXPECT_EQ(h.node(2).dirty, core::dirty::SHADER);
    h.commit();
    set(2, p::Source{SharedString("void main() {}")});
    EXPECT_EQ(compiler->compiles, 1);
    EXPECT_EQ(h.node(2).dirty, 0u);
    set(2, p::Uniforms{});
    EXPECT_EQ(h.node(2).dirty, 0u) << "an equal layer marks nothing";

    log::Capture capture;
    set(2, p::Source{SharedString("error here")});
    EXPECT_EQ(capture.messages("js"), std::vector<std::string>{"the shader of node 2: bad shader"});
    EXPECT_EQ(h.node(2).dirty, core::dirty::SHADER) << "the node loses its layer";
    EXPECT_FALSE(h.node(2).extras().shader->made_from);
}

TEST_F(PropsFamilies, TransitionsStartWhenTheKeyChanges) {
    auto text_key = [](const char* t) {
        return ops::Prop(p::TransitionKey{shader::TransitionKey::of_text(t)});
    };
    mounted(2, Tag::ShaderTransition);
    EXPECT_FALSE(h.node(2).extras().shader->made_from) << "no layer before any property";
    set(2, text_key("a"));
    EXPECT_TRUE(h.node(2).extras().shader->made_from) << "fading transitions draw the crossfade";
    EXPECT_EQ(h.commit({"ShaderTransition"}), "") << "the first key only records itself";
    set(2, text_key("b"));
    EXPECT_EQ(h.commit({"ShaderTransition"}), "ShaderTransition #2\n");
    EXPECT_EQ(last_item<mount::item::ShaderTransition>().length, time::Duration::from_millis(300));
    set(2, text_key("b"));
    EXPECT_EQ(h.commit({"ShaderTransition"}), "");
    set(2, p::Duration{0.0f});
    set(2, text_key("c"));
    EXPECT_EQ(h.commit({"ShaderTransition"}), "") << "a zero length changes the key without a transition";
    EXPECT_EQ(h.node(2).extras().shader->shown_key, shader::TransitionKey::of_text("c"));

    set(2, p::Fallback{ops::TransitionFallback::None});
    EXPECT_FALSE(h.node(2).extras().shader->made_from) << "without a program and fade there is no layer";
}

TEST_F(PropsFamilies, AnimatedProgressKeepsTheShaderInTheAnimatedSet) {
    mounted(2, Tag::ShaderTransition);
    set(2, p::Progress{shader::ShaderProgress::animated(12)});
    EXPECT_EQ(h.core.prop_world.animated_shaders.count(h.key(2)), 1u);
    EXPECT_EQ(h.node(2).dirty, core::dirty::SHADER | core::dirty::CONTENT) << "the animated input is new";
    set(2, p::Progress{shader::ShaderProgress::constant(0.5f)});
    EXPECT_EQ(h.core.prop_world.animated_shaders.count(h.key(2)), 0u);
    set(2, p::MaxSampleOffset{-5});
    EXPECT_EQ(h.node(2).extras().shader->max_sample_offset, 0.0f);
    set(2, p::MaxSampleOffset{NAN});
    EXPECT_EQ(h.node(2).extras().shader->max_sample_offset, 0.0f);
}

TEST_F(PropsFamilies, AShaderSetBeforeItsViewExistsIsSentWhenItIsMade) {
    h.create(2, Tag::ShaderTransition);
    set(2, p::TransitionKey{shader::TransitionKey::of_text("a")});
    h.style(2, kt::CoreHarness::sized(10, 10));
    h.insert(1, 2);
    EXPECT_EQ(h.commit({"ShaderLayer"}), "ShaderLayer #2\n");
}

}  // namespace
}  // namespace kiv_core
