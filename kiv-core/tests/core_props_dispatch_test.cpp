// Setting properties through ops: unknown nodes, routing by node kind, capability screening of
// media and web sources, lists that scroll with their parent, and the root-only properties.

#include "kiv-core/core/core.h"
#include "kiv-core/log/log.h"
#include "kiv-core/ops/prop.h"
#include "kiv-core/testing/core_harness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kiv_core {
namespace {

namespace kt = kiv_core::testing;
namespace p = ops::prop;
namespace np = ops::native_prop;
using core::ApplyError;
using ops::Tag;

// Capabilities that grant media under "asset:" and web pages on example.com; web views at all only
// when asked.
class TestRules : public core::CapabilityRules {
public:
    explicit TestRules(bool webviews = true) : m_webviews(webviews) {}
    bool unrestricted() const override { return false; }
    core::MediaVerdict media_source(std::string_view url) const override {
        if (url.starts_with("asset:")) return {};
        return {false, "add it to capabilities.network in kiv.json"};
    }
    bool allows_webview(std::string_view url) const override {
        return url == "about:blank" || url.starts_with("https://example.com/");
    }
    bool allows_webviews() const override { return m_webviews; }

private:
    bool m_webviews;
};

struct PropsDispatch : ::testing::Test {
    kt::CoreHarness h;

    core::ApplyResult set(uint32_t id, ops::Prop prop) {
        return h.apply(ops::op::SetProp{id, std::make_shared<const ops::Prop>(std::move(prop))});
    }
    void restrict(bool webviews = true) { h.core.prop_world.rules = std::make_shared<TestRules>(webviews); }
    // The error events queued so far, as "#id message (code)".
    std::vector<std::string> errors() {
        return h.error_events();
    }
};

ops::ImageSource source(const char* uri) { return ops::ImageSource::of(element::SharedString(uri)); }

TEST_F(PropsDispatch, AnUnknownNodeIsRefusedAndNothingChanges) {
    for (ops::Prop prop :
         {ops::Prop(p::Horizontal{true}), ops::Prop(p::Class{"p-2"}), ops::Prop(p::Uniforms{})}) {
        EXPECT_EQ(set(42, prop).error(), ApplyError::unknown_node(42));
    }
    EXPECT_EQ(h.core.node_count(), 1u);
    EXPECT_TRUE(h.core.mount.empty());
    EXPECT_TRUE(h.core.events.empty());
}

// A property on the wrong kind of node answers Ok and changes nothing the platform hears of.
TEST_F(PropsDispatch, PropertiesOnTheWrongKindOfNodeAreDroppedSilently) {
    struct Case {
        const char* what;
        Tag tag;
        ops::Prop prop;
    };
    const Case cases[] = {
        {"input placeholder on an image", Tag::Image, p::Placeholder{"type here"}},
        {"image placeholder on an input", Tag::Input,
         p::Image{ops::image_prop::Placeholder{source("asset:/a.png")}}},
        {"input value on a shader transition", Tag::ShaderTransition, p::Value{"x"}},
        {"scroll direction on a view", Tag::View, p::Horizontal{true}},
        {"inverted on a scroll view", Tag::Scroll, p::Inverted{true}},
        {"row count on a scroll view", Tag::Scroll, p::Count{10}},
        {"image source on a view", Tag::View, p::Src{source("asset:/a.png")}},
        {"screen title on a view", Tag::View, p::Screen{ops::screen_prop::Title{element::SharedString("T")}}},
        {"modal presentation on a screen without modal", Tag::View,
         p::Modal{ops::modal_prop::CloseOnSwipe{false}}},
        {"overlay offset on a screen", Tag::Screen, p::Overlay{ops::overlay_prop::Offset{4}}},
        {"web view page on a view", Tag::View,
         p::Native{np::Src{element::SharedString("https://example.com/")}}},
        {"native component prop on a view", Tag::View,
         p::ComponentProp{ops::NamedValue{element::SharedString("a"), {}}}},
        {"refreshing on an input", Tag::Input, p::Refreshing{true}},
        {"selected range on a view", Tag::View, p::SelectedRange{{1, 2}}},
    };
    uint32_t id = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        log::Capture capture;
        h.view(id, 1, 10, 10, c.tag);
        h.commit();
        EXPECT_TRUE(set(id, c.prop));
        EXPECT_EQ(h.node(id).dirty, 0u);
        EXPECT_EQ(h.commit({"Image", "ScrollConfig", "InputConfig", "InputValue", "ScreenConfig",
                            "ModalConfig", "NativeProps", "NativeComponentProps", "Refreshing", "Command"}),
                  "");
        EXPECT_TRUE(capture.messages("js").empty());
        ++id;
    }
}

// Each family answers on its own kind with the aspect the platform must hear again.
TEST_F(PropsDispatch, EachFamilyMarksWhatThePlatformMustHearAgain) {
    struct Case {
        const char* what;
        Tag tag;
        ops::Prop prop;
        const char* listing;
    };
    const Case cases[] = {
        {"scroll setting", Tag::Scroll, p::Scroll{ops::scroll_prop::PagingEnabled{true}},
         "ScrollBehavior #2\n"},
        {"refreshing", Tag::Scroll, p::Refreshing{true}, "Refreshing #2 true\n"},
        {"scroll value", Tag::Scroll, p::ScrollValue{ops::AnimatedRef{7, 1}}, "ScrollConfig #2\n"},
        {"input placeholder", Tag::Input, p::Placeholder{"name"}, "InputConfig #2\n"},
        {"input text", Tag::Input, p::Value{"hello"}, "InputValue #2 \"hello\" edit 0\n"},
        {"test id", Tag::View, p::TestId{element::SharedString("t")}, "ViewProps #2\n"},
        {"pan enabled off", Tag::View, p::PanEnabled{false}, "Listeners #2 none\nGestures #2\n"},
        {"elevation", Tag::View, p::Elevation{3}, "ViewStyle #2\n"},
        {"pinch", Tag::View, p::Pinch{ops::AnimatedRef{3, 0}}, "Gestures #2\n"},
        {"image blur", Tag::Image, p::Image{ops::image_prop::BlurRadius{2}}, "Image #2\n"},
        {"screen title", Tag::Screen, p::Screen{ops::screen_prop::Title{element::SharedString("Inbox")}},
         "ScreenConfig #2\n"},
        {"web view agent", Tag::WebView, p::Native{np::UserAgent{element::SharedString("kiv")}},
         "NativeProps #2\n"},
        {"video volume", Tag::Video, p::Native{np::Volume{0.5f}}, "NativeProps #2\n"},
    };
    uint32_t id = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        h.view(id, 1, 50, 50, c.tag);
        h.commit();
        EXPECT_TRUE(set(id, c.prop));
        std::string expected = c.listing;
        for (size_t at = expected.find("#2"); at != std::string::npos; at = expected.find("#2", at + 1))
            expected.replace(at, 2, "#" + std::to_string(id));
        EXPECT_EQ(h.commit({"ScrollBehavior", "ScrollConfig", "Refreshing", "InputConfig", "InputValue",
                            "ViewProps", "Listeners", "Gestures", "ViewStyle", "Image", "ScreenConfig",
                            "NativeProps"}),
                  expected);
        ++id;
    }
}

TEST_F(PropsDispatch, ShaderPropertiesOnAPlainViewWarn) {
    log::Capture capture;
    h.create(2);
    EXPECT_TRUE(set(2, p::Uniforms{}));
    EXPECT_TRUE(set(2, p::Progress{shader::ShaderProgress::constant(0.5f)}));
    EXPECT_EQ(capture.messages("js"),
              (std::vector<std::string>{"shader props are a `<Shader>`'s; node 2 is not one",
                                        "shader props are a `<Shader>`'s; node 2 is not one"}));
}

TEST_F(PropsDispatch, WithoutCapabilitiesNothingIsScreened) {
    h.view(2, 1, 10, 10, Tag::Image);
    h.commit();
    EXPECT_TRUE(set(2, p::Src{source("https://tracker.test/a.png")}));
    EXPECT_TRUE(h.core.events.empty());
    EXPECT_EQ(h.node(2).image()->source->uri.str(), "https://tracker.test/a.png");
}

// Each refused source queues one error event, is recorded as a denial and goes on emptied.
TEST_F(PropsDispatch, RefusedSourcesReportTheErrorAndAreEmptied) {
    struct Case {
        const char* what;
        Tag tag;
        ops::Prop prop;
        bool webviews;
        const char* message;
    };
    const Case cases[] = {
        {"image", Tag::Image, p::Src{source("https://x.test/a.png")}, true,
         "the image https://x.test/a.png is not granted: add it to capabilities.network in kiv.json"},
        {"placeholder", Tag::Image, p::Image{ops::image_prop::Placeholder{source("https://x.test/p.png")}},
         true,
         "the placeholder https://x.test/p.png is not granted: add it to capabilities.network in kiv.json"},
        {"video", Tag::Video, p::Native{np::Src{element::SharedString("https://x.test/v.mp4")}}, true,
         "the video https://x.test/v.mp4 is not granted: add it to capabilities.network in kiv.json"},
        {"web page", Tag::WebView, p::Native{np::Src{element::SharedString("https://evil.test/")}}, true,
         "the web page https://evil.test/ is not granted: add its host to capabilities.webview.hosts in "
         "kiv.json"},
        {"page source as a URL", Tag::WebView,
         p::Native{np::Page{ops::PageValue{1, element::SharedString("https://evil.test/"), std::nullopt}}},
         true,
         "the web page https://evil.test/ is not granted: add its host to capabilities.webview.hosts in "
         "kiv.json"},
        {"inline HTML without web views", Tag::WebView,
         p::Native{np::Html{element::SharedString("<p>hi</p>")}}, false,
         "web views are not granted: add `webview` to capabilities in kiv.json"},
        {"base URL of inline HTML", Tag::WebView,
         p::Native{np::Page{ops::PageValue{2, element::SharedString("<p>hi</p>"),
                                           element::SharedString("https://evil.test/")}}},
         true,
         "the base URL https://evil.test/ is not granted: add its host to capabilities.webview.hosts in "
         "kiv.json"},
        {"base URL", Tag::WebView, p::Native{np::BaseUrl{element::SharedString("https://evil.test/")}}, true,
         "the base URL https://evil.test/ is not granted: add its host to capabilities.webview.hosts in "
         "kiv.json"},
    };
    uint32_t id = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        restrict(c.webviews);
        h.core.events.clear();
        h.create(id, c.tag);
        EXPECT_TRUE(set(id, c.prop));
        EXPECT_EQ(errors(), (std::vector<std::string>{"#" + std::to_string(id) + " " + c.message +
                                                      " (ERR_ACCESS_DENIED)"}));
        EXPECT_EQ(h.core.denials.count(c.message), 1u);
        const core::Node& n = h.node(id);
        if (n.image()) {
            EXPECT_FALSE(n.image()->source);
            EXPECT_FALSE(n.image()->placeholder);
        }
        if (n.native()) {
            EXPECT_FALSE(n.native()->player.source);
            EXPECT_FALSE(n.native()->web.base_url);
            EXPECT_FALSE(n.native()->web.source.base);
            if (n.native()->web.source.kind == mount::PageSource::Kind::Html)
                EXPECT_EQ(n.native()->web.source.text.str(), "<p>hi</p>")
                    << "granted HTML stays without its base";
            else
                EXPECT_EQ(n.native()->web.source.kind, mount::PageSource::Kind::None);
        }
        ++id;
    }
}

TEST_F(PropsDispatch, GrantedSourcesPassUnchanged) {
    restrict(true);
    h.create(2, Tag::Image);
    h.create(3, Tag::WebView);
    EXPECT_TRUE(set(2, p::Src{source("asset:/logo.png")}));
    EXPECT_TRUE(set(3, p::Native{np::Src{element::SharedString("https://example.com/feed")}}));
    EXPECT_TRUE(set(3, p::Native{np::Src{element::SharedString("about:blank")}}));
    EXPECT_TRUE(h.core.events.empty());
    EXPECT_EQ(h.node(2).image()->source->uri.str(), "asset:/logo.png");
    EXPECT_EQ(h.node(3).native()->web.source.text.str(), "about:blank");
}

TEST_F(PropsDispatch, ARefusedSourceIsReportedEachTimeButLoggedOnce) {
    restrict();
    log::Capture capture;
    h.create(2, Tag::Image);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(set(2, p::Src{source("https://x.test/a.png")}));
    EXPECT_EQ(errors().size(), 3u);
    EXPECT_EQ(capture.messages("js").size(), 1u);
}

TEST_F(PropsDispatch, ABaseUrlIsOnlyCheckedWhileWebViewsAreGranted) {
    restrict(false);
    h.create(2, Tag::WebView);
    EXPECT_TRUE(set(2, p::Native{np::BaseUrl{element::SharedString("https://evil.test/")}}));
    EXPECT_TRUE(h.core.events.empty());
}

TEST_F(PropsDispatch, AListInItsParentsViewIgnoresItsScrollingProperties) {
    h.view(2, 1, 100, 100, Tag::Scroll);
    h.view(3, 2, 100, 100, Tag::List);
    EXPECT_TRUE(set(3, p::Viewport{ops::ListViewport::Parent}));
    h.commit();
    struct Case {
        ops::Prop prop;
        uint16_t bits;
    };
    const Case cases[] = {
        {p::Refreshing{true}, 0x20},
        {p::PullValue{ops::AnimatedRef{1, 0}}, 0x20},
        {p::ScrollValue{ops::AnimatedRef{1, 0}}, 0x10},
        {p::Scroll{ops::scroll_prop::Bounces{false}}, 0x40},
        {p::Scroll{ops::scroll_prop::RefreshIndicator{40.0f}}, 0x20},
        {p::Native{np::Scrollable{false}}, 0x40},
        {p::Scrollbar{ops::ScrollbarSetting{ops::ScrollbarSetting::Kind::Hidden, {}}}, 0x80},
        {p::Inverted{true}, 0x1},
    };
    // Each group is warned about once per list, the first time it is used.
    uint16_t warned = 0;
    for (const Case& c : cases) {
        log::Capture capture;
        h.node(3).list()->ignored = 0;
        EXPECT_TRUE(set(3, c.prop));
        EXPECT_EQ(h.node(3).list()->ignored, c.bits);
        EXPECT_EQ(capture.messages("js").size(), (warned & c.bits) ? 0u : 1u);
        warned |= c.bits;
    }
    EXPECT_FALSE(h.node(3).scroll()->refreshing);
    EXPECT_FALSE(h.node(3).scroll()->settings);
    EXPECT_FALSE(h.node(3).list()->inverted);
    EXPECT_EQ(h.commit({"Refreshing", "ScrollBehavior", "ScrollConfig"}), "");
}

TEST_F(PropsDispatch, RootOnlyPropertiesDoNothingElsewhere) {
    h.create(2);
    EXPECT_TRUE(set(2, p::LayoutDirectionRtl{true}));
    EXPECT_TRUE(set(2, p::Keymap{}));
    EXPECT_TRUE(set(2, p::Appearance{ops::Appearance::Dark}));
    EXPECT_FALSE(h.node(2).rtl);
    EXPECT_TRUE(h.core.mount.empty());

    EXPECT_TRUE(set(1, p::LayoutDirectionRtl{true}));
    EXPECT_TRUE(set(1, p::LayoutDirectionRtl{true}));
    EXPECT_TRUE(set(1, p::Appearance{ops::Appearance::Dark}));
    EXPECT_TRUE(h.node(1).rtl);
    EXPECT_EQ(h.commit({"RootDirection", "Appearance"}), "RootDirection rtl\nAppearance\n");
}

TEST_F(PropsDispatch, PropertiesRoutedToOtherServicesReachTheirHooks) {
    std::vector<std::string> calls;
    auto& hooks = h.core.prop_world.hooks;
    hooks.set_classes = [&](core::Key, std::optional<std::string> text,
                            std::optional<std::vector<std::string>> list) {
        calls.push_back("classes " + text.value_or("-") + " " + std::to_string(list ? list->size() : 0));
    };
    hooks.set_part_style = [&](core::Key, uint8_t part, auto) {
        calls.push_back("part style " + std::to_string(part));
    };
    hooks.set_part_class = [&](core::Key, uint8_t part, std::string text) {
        calls.push_back("part class " + std::to_string(part) + " " + text);
    };
    hooks.set_class_theme = [&](std::string theme) { calls.push_back("theme " + theme); };
    hooks.set_status_bar = [&](core::Key, auto) { calls.push_back("status bar"); };
    hooks.set_tooltip = [&](core::Key, ops::TooltipValue v) {
        calls.push_back("tooltip " + std::to_string(v.node));
    };
    hooks.host_component = [&](core::Key, element::SharedString name) {
        calls.push_back("host " + name.str());
    };
    hooks.set_component_slot = [&](core::Key, element::SharedString name) {
        calls.push_back("slot " + name.str());
    };
    h.create(2);
    h.create(3, Tag::List);
    h.create(4, Tag::Screen);
    h.create(5, Tag::Native);
    EXPECT_TRUE(set(2, p::Component{element::SharedString("Picker")}));
    EXPECT_TRUE(set(5, p::Component{element::SharedString("Chart")}));
    EXPECT_TRUE(set(5, p::ComponentSlot{element::SharedString("footer")}));
    EXPECT_TRUE(set(2, p::Class{"p-2 flex"}));
    EXPECT_TRUE(set(2, p::ClassList{{"a", "b"}}));
    EXPECT_TRUE(set(2, p::HoverStyle{}));
    EXPECT_TRUE(set(2, p::FocusVisibleStyle{}));
    EXPECT_TRUE(set(2, p::HeaderStyle{}));
    EXPECT_TRUE(set(2, p::HeaderClass{"bg-red-500"}));
    EXPECT_TRUE(set(3, p::ListContentClass{"gap-2"}));
    EXPECT_TRUE(set(2, p::ListContentClass{"gap-2"}));
    EXPECT_TRUE(set(2, p::ClassTheme{"brand"}));
    EXPECT_TRUE(set(4, p::Screen{ops::screen_prop::StatusBar{}}));
    EXPECT_TRUE(set(2, p::Tooltip{ops::TooltipValue{1, 9, 0}}));
    EXPECT_EQ(calls, (std::vector<std::string>{
                         "host Picker", "slot footer", "classes p-2 flex 0", "classes - 2", "part style 1",
                         "part style 10", "part style 11", "part class 11 bg-red-500", "part class 12 gap-2",
                         "theme brand", "status bar", "tooltip 9"}));
}

}  // namespace
}  // namespace kiv_core
