// The node record: what each kind starts with, which events and props a node mounts, the style it
// is drawn with, and how web view and video settings land in their records.

#include "kiv-core/core/store/node.h"
#include "kiv-core/ops/prop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace kiv_core {
namespace {

using core::Node;
using core::NodeKind;
using ops::EventKind;
using ops::Tag;
namespace np = ops::native_prop;

mount::EventSet events_of(std::initializer_list<EventKind> kinds) {
    mount::EventSet set;
    for (EventKind k : kinds) set.set(k, true);
    return set;
}

TEST(NodeRecord, EachKindStartsWithTheRecordsItNeeds) {
    Node input(7, NodeKind::Input, Tag::Input);
    EXPECT_TRUE(input.input());
    EXPECT_FALSE(input.scroll());
    EXPECT_FALSE(input.list());
    EXPECT_EQ(input.tracked_states, 0x4);
    for (float v : input.last_frame) EXPECT_TRUE(std::isnan(v));

    Node list(9, NodeKind::List, Tag::List);
    EXPECT_TRUE(list.scroll());
    EXPECT_TRUE(list.list());
    EXPECT_EQ(list.tracked_states, 0);

    Node overlay(3, NodeKind::Overlay, Tag::Overlay);
    ASSERT_TRUE(overlay.root_state());
    EXPECT_TRUE(overlay.root_state()->overlay);
    Node screen(4, NodeKind::Screen, Tag::Screen);
    ASSERT_TRUE(screen.root_state());
    EXPECT_FALSE(screen.root_state()->overlay);

    Node video(5, NodeKind::Video, Tag::Video);
    ASSERT_TRUE(video.native());
    EXPECT_TRUE(video.native()->video);
    EXPECT_EQ(video.native()->player.volume, 1.0f);
    EXPECT_EQ(video.native()->player.progress_interval_ms, 250.0f);
    EXPECT_EQ(video.native()->player.fit, 1);
    Node web(6, NodeKind::WebView, Tag::WebView);
    ASSERT_TRUE(web.native());
    EXPECT_TRUE(web.native()->web.scrollable);
    EXPECT_TRUE(web.native()->web.script_enabled);
}

TEST(NodeRecord, MountedEventsFollowPanningDisablingAndWatchers) {
    struct Case {
        const char* what;
        mount::EventSet listeners;
        bool pans;
        bool disabled;
        uint8_t watchers;
        mount::EventSet expected;
    };
    const Case cases[] = {
        {"plain", events_of({EventKind::Press, EventKind::PanStart}), true, false, 0,
         events_of({EventKind::Press, EventKind::PanStart})},
        {"panning off", events_of({EventKind::PanStart, EventKind::PanEnd, EventKind::Scroll}), false, false,
         0, events_of({EventKind::Scroll})},
        {"disabled",
         events_of({EventKind::Press, EventKind::Scroll, EventKind::ContextMenu, EventKind::FileDrop}), true,
         true, 0, events_of({EventKind::Scroll})},
        {"watched for presses", {}, true, false, 1, events_of({EventKind::Touch})},
        {"watched for hover while disabled", events_of({EventKind::Press}), true, true, 2,
         events_of({EventKind::Touch, EventKind::MouseEnter, EventKind::MouseLeave})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Node n(2, NodeKind::View, Tag::View);
        n.listeners = c.listeners;
        n.pan_enabled = c.pans;
        if (c.disabled) n.states |= 0x8;
        n.extras_mut().watchers = c.watchers;
        EXPECT_EQ(n.mounted_events(), c.expected);
    }
}

TEST(NodeRecord, PressableAndDisablingChangesTellTheirEventsApart) {
    EXPECT_FALSE(core::pressable(events_of({EventKind::ContextMenu})));
    EXPECT_TRUE(core::disabling_changes(events_of({EventKind::ContextMenu})));
    EXPECT_TRUE(core::pressable(events_of({EventKind::PressUp})));
    EXPECT_FALSE(core::disabling_changes(events_of({EventKind::Scroll, EventKind::MouseEnter})));
}

TEST(NodeRecord, MountedPropsCarryStateTheNodeKeepsElsewhere) {
    Node n(2, NodeKind::View, Tag::View);
    n.class_pointer_events = 2;
    EXPECT_EQ(n.mounted_props()->pointer_events, 2) << "without props the classes decide";
    n.view_props = std::make_unique<mount::ViewProps>();
    n.view_props->pointer_events = 3;
    n.view_props->overlay_mode = 1;
    EXPECT_EQ(n.mounted_props()->pointer_events, 3) << "an override wins over the classes";
    EXPECT_FALSE(n.mounted_props()->overlay_mode) << "only overlays carry overlay settings";
    n.states |= 0x8;
    EXPECT_TRUE(n.mounted_props()->accessibility.state.disabled);
    EXPECT_FALSE(n.view_props->accessibility.state.disabled) << "the node's own record is untouched";
    n.spare = true;
    EXPECT_TRUE(n.mounted_props()->hidden);

    Node overlay(3, NodeKind::Overlay, Tag::Overlay);
    overlay.root_state()->overlay->mode = 1;
    overlay.root_state()->overlay->hint = ops::HintDelayValue{1, 500};
    auto props = overlay.mounted_props();
    EXPECT_EQ(props->overlay_mode, 1u);
    EXPECT_EQ(props->overlay_hint, (std::pair<uint64_t, uint32_t>{1, 500}));
}

TEST(NodeRecord, PercentTranslationsMountInPointsOfTheFrame) {
    Node n(2, NodeKind::View, Tag::View);
    auto style = std::make_shared<style::ViewStyle>();
    style->transform.push({0.5f, transform::TransformKind::TranslateXFraction});
    style->transform.push({-0.25f, transform::TransformKind::TranslateYFraction});
    n.view_style = style;
    auto before = n.mounted_view_style();
    EXPECT_EQ(before->transform.ops[0], (transform::TransformOp{0.0f, transform::TransformKind::TranslateX}));
    n.last_frame = {0, 0, 200, 40};
    auto after = n.mounted_view_style();
    EXPECT_EQ(after->transform.ops[0],
              (transform::TransformOp{100.0f, transform::TransformKind::TranslateX}));
    EXPECT_EQ(after->transform.ops[1],
              (transform::TransformOp{-10.0f, transform::TransformKind::TranslateY}));
    EXPECT_EQ(n.view_style->transform.ops[0].kind, transform::TransformKind::TranslateXFraction);
}

TEST(NodeRecord, MountedStyleAppliesSurfaceAndCornerMask) {
    Node n(2, NodeKind::View, Tag::View);
    EXPECT_EQ(n.mounted_view_style(), n.view_style) << "an untouched style is shared, not copied";
    auto style = std::make_shared<style::ViewStyle>();
    style->corner_radii = {4.0f, 4.0f, 4.0f, 4.0f};
    n.view_style = style;
    n.extras_mut().corner_mask = 0x1 | 0x4;
    n.extras_mut().backdrop_material = effects::BackdropMaterial::Thick;
    auto mounted = n.mounted_view_style();
    EXPECT_EQ(mounted->corner_radii, (std::array<std::optional<float>, 4>{4.0f, 0.0f, 4.0f, 0.0f}));
    EXPECT_EQ(mounted->backdrop_flag, 3);
    EXPECT_EQ(mounted->visibility, 0);
    n.hidden_in_text = true;
    EXPECT_EQ(n.mounted_view_style()->visibility, 1) << "a view hidden in text is not drawn";
    EXPECT_EQ(n.view_style->visibility, 0);
}

TEST(NodeRecord, WebViewSourcesSwitchBetweenPageAndHtml) {
    mount::NativeProps record;
    auto apply = [&](ops::NativeProp setting) { core::apply_native(record, setting); };
    using Kind = mount::PageSource::Kind;
    apply(np::Src{element::SharedString("https://example.com/")});
    EXPECT_EQ(record.web.source,
              (mount::PageSource{Kind::Url, element::SharedString("https://example.com/"), {}}));
    apply(np::BaseUrl{element::SharedString("https://base.test/")});
    apply(np::Html{element::SharedString("<p>hi</p>")});
    EXPECT_EQ(record.web.source.kind, Kind::Html);
    EXPECT_EQ(record.web.source.base, element::SharedString("https://base.test/"));
    EXPECT_EQ(record.web.last_url, element::SharedString("https://example.com/")) << "the URL is kept";
    apply(np::Src{element::SharedString("https://other.test/")});
    EXPECT_EQ(record.web.source.kind, Kind::Html) << "a new URL does not replace shown HTML";
    apply(np::Html{});
    EXPECT_EQ(record.web.source,
              (mount::PageSource{Kind::Url, element::SharedString("https://other.test/"), {}}));
    apply(np::Src{});
    EXPECT_EQ(record.web.source.kind, Kind::None);
    apply(np::Volume{0.2f});
    EXPECT_EQ(record.player.volume, 1.0f) << "a video setting on a web view is ignored";
}

TEST(NodeRecord, VideoSettingsAreClampedToPlayableValues) {
    struct Case {
        ops::NativeProp setting;
        float mount::VideoProps::*field;
        float expected;
    };
    const Case cases[] = {
        {np::Volume{1.5f}, &mount::VideoProps::volume, 1.0f},
        {np::Volume{-1.0f}, &mount::VideoProps::volume, 0.0f},
        {np::Rate{-2.0f}, &mount::VideoProps::rate, 0.0f},
        {np::Rate{2.0f}, &mount::VideoProps::rate, 2.0f},
        {np::ProgressUpdateInterval{5.0f}, &mount::VideoProps::progress_interval_ms, 16.0f},
        {np::ProgressUpdateInterval{NAN}, &mount::VideoProps::progress_interval_ms, 250.0f},
        {np::ProgressUpdateInterval{500.0f}, &mount::VideoProps::progress_interval_ms, 500.0f},
    };
    for (const Case& c : cases) {
        mount::NativeProps record;
        record.video = true;
        core::apply_native(record, c.setting);
        EXPECT_EQ(record.player.*c.field, c.expected);
    }
    mount::NativeProps record;
    record.video = true;
    core::apply_native(record, np::Disabled{true});
    core::apply_native(record, np::Incognito{true});
    EXPECT_EQ(record, (mount::NativeProps{true, {}, {}}))
        << "disabled and web settings are not video settings";
}

TEST(NodeRecord, ABoundPropIsFoundByName) {
    core::ComponentState state;
    EXPECT_FALSE(state.is_bound("value"));
    state.bound.push_back(element::SharedString("value"));
    EXPECT_TRUE(state.is_bound("value"));
    EXPECT_FALSE(state.is_bound("Value"));
}

}  // namespace
}  // namespace kiv_core
