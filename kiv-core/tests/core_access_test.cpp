// The application's capability rules in the core: the window's ambient rules, property screening
// and media answers by the rules, canvas images the rules refuse, and views whose layout passes
// through to what they hold.

#include "kiv-core/access/access.h"
#include "kiv-core/canvas/drawing.h"
#include "kiv-core/core/components/components.h"
#include "kiv-core/core/core.h"
#include "kiv-core/core/events/events.h"
#include "kiv-core/element/ambient.h"
#include "kiv-core/element/window_access.h"
#include "kiv-core/ops/prop.h"
#include "kiv-core/testing/core_harness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kiv_core {
namespace {

namespace kt = kiv_core::testing;
namespace p = ops::prop;
namespace cv = kiv_core::canvas;
using ops::Tag;

// Rules that grant media and web pages from cdn.example only.
std::shared_ptr<const access::Access> cdn_only() {
    access::Capabilities caps;
    caps.network.hosts.push_back(access::HostPattern{"cdn.example"});
    caps.webview = std::vector<access::HostPattern>{access::HostPattern{"cdn.example"}};
    return std::make_shared<const access::Access>(caps, std::nullopt);
}

struct CoreAccess : ::testing::Test {
    kt::CoreHarness h;

    void set(uint32_t id, ops::Prop prop) { h.prop(id, std::move(prop)); }
    std::vector<std::string> errors() {
        return h.error_events();
    }
    std::shared_ptr<const access::Access> ambient_rules() {
        auto entered = h.core.comps().runtime.enter();
        return element::ambient::window_access();
    }
};

ops::ImageSource image(const char* uri) { return ops::ImageSource::of(element::SharedString(uri)); }

TEST_F(CoreAccess, TheWindowsAmbientRulesFollowTheCore) {
    EXPECT_TRUE(ambient_rules()->is_unrestricted());
    auto rules = cdn_only();
    h.core.set_access(rules);
    EXPECT_EQ(ambient_rules(), rules);
    // Sounds and web views that actions open follow the same rules.
    EXPECT_FALSE(h.core.event_state().grants.allows_audio());
    EXPECT_TRUE(h.core.event_state().grants.allows_webviews());
    h.core.set_access(nullptr);
    EXPECT_TRUE(ambient_rules()->is_unrestricted());
}

TEST_F(CoreAccess, PropertiesAreScreenedByTheApplicationsRules) {
    h.view(2, 1, 10, 10, Tag::Image);
    h.view(3, 1, 10, 10, Tag::Image);
    h.commit();
    // Unrestricted by default: nothing is screened.
    set(2, p::Src{image("https://elsewhere.example/a.png")});
    EXPECT_TRUE(errors().empty());

    h.core.set_access(cdn_only());
    set(2, p::Src{image("https://cdn.example/a.png")});
    set(3, p::Src{image("https://elsewhere.example/b.png")});
    EXPECT_EQ(errors(), std::vector<std::string>{
                            "#3 the image https://elsewhere.example/b.png is not granted: add `elsewhere.example` to "
                            "capabilities.network in kiv.json (ERR_ACCESS_DENIED)"});
    EXPECT_TRUE(h.core.denials.contains(
        "the image https://elsewhere.example/b.png is not granted: add `elsewhere.example` to capabilities.network "
        "in kiv.json"));
    // The refused source is applied emptied; the granted one stands.
    EXPECT_TRUE(h.node(2).image() && h.node(2).image()->source);
    EXPECT_FALSE(h.node(3).image()->source);
}

TEST_F(CoreAccess, MediaAnswersAreKeptUntilTheRulesChange) {
    h.core.set_access(cdn_only());
    EXPECT_EQ(h.core.media_source("https://cdn.example/a.png").kind, core::MediaSource::Kind::None);
    EXPECT_TRUE(h.core.media_source("https://elsewhere.example/a.png").refused());
    EXPECT_EQ(h.core.media.sources.size(), 2u);
    // A scheme-relative source is judged against the base URL and comes back as the location to load.
    h.core.media.base_url = std::make_shared<const std::string>("https://app.example/");
    h.core.media.sources.clear();
    core::MediaSource resolved = h.core.media_source("//cdn.example/a.png");
    ASSERT_EQ(resolved.kind, core::MediaSource::Kind::Source);
    EXPECT_EQ(*resolved.source, "https://cdn.example/a.png");

    h.core.set_access(access::Access::all());
    EXPECT_TRUE(h.core.media.sources.empty());
    EXPECT_FALSE(h.core.media_source("https://elsewhere.example/a.png").refused());
}

TEST_F(CoreAccess, WebPagesOnlyFromGrantedHosts) {
    h.view(2, 1, 10, 10, Tag::WebView);
    h.commit();
    h.core.set_access(cdn_only());
    set(2, p::Native{ops::native_prop::Src{element::SharedString("https://elsewhere.example/")}});
    set(2, p::Native{ops::native_prop::Src{element::SharedString("https://cdn.example/")}});
    EXPECT_EQ(errors(), std::vector<std::string>{
                            "#2 the web page https://elsewhere.example/ is not granted: add its host to "
                            "capabilities.webview.hosts in kiv.json (ERR_ACCESS_DENIED)"});
}

// Two images around a background placeholder: the refused one goes, the placeholder keeps
// pointing at its own operation.
TEST_F(CoreAccess, CanvasImagesTheRulesRefuseAreLeftOut) {
    h.view(2, 1, 40, 20, Tag::Canvas);
    h.commit();
    h.core.set_access(cdn_only());
    auto drawing = std::make_shared<cv::Drawing>();
    auto draw_image = [](const char* src) {
        return cv::op::DrawImage{element::SharedString(src), std::nullopt, cv::Num::of(0), cv::Num::of(0),
                                 cv::Num::of(1), cv::Num::of(1)};
    };
    drawing->ops.push_back(draw_image("https://elsewhere.example/a.png"));
    drawing->ops.push_back(cv::op::BeginPath{});
    drawing->ops.push_back(cv::op::Fill{});
    drawing->ops.push_back(draw_image("https://cdn.example/b.png"));
    drawing->paints.push_back({2, cv::view_paint::Background{{0, 0, 40, 20}, cv::FillRule::NonZero}});
    h.must(ops::op::Draw{2, drawing});

    const auto& kept = h.node(2).extras().drawing;
    ASSERT_TRUE(kept);
    ASSERT_EQ(kept->ops.size(), 3u);
    EXPECT_TRUE(std::holds_alternative<cv::op::BeginPath>(kept->ops[0]));
    EXPECT_EQ(std::get<cv::op::DrawImage>(kept->ops[2]).src.view(), "https://cdn.example/b.png");
    ASSERT_EQ(kept->paints.size(), 1u);
    EXPECT_EQ(kept->paints[0].first, 1u);
    EXPECT_TRUE(h.core.denials.contains(
        "a canvas image https://elsewhere.example/a.png is not granted: add `elsewhere.example` to "
        "capabilities.network in kiv.json"));
    // Errors are recorded, not sent to the node.
    EXPECT_TRUE(errors().empty());
}

TEST_F(CoreAccess, OnlyViewsLetTheirLayoutPassThrough) {
    h.view(2, 1, 10, 10);
    h.view(3, 1, 10, 10, Tag::Scroll);
    h.commit();
    h.core.layout_dirty = false;
    h.core.lay_out_through(h.key(3));
    EXPECT_FALSE(h.core.layout.get(*h.node(3).layout_node).holder);
    EXPECT_FALSE(h.core.layout_dirty);
    h.core.lay_out_through(h.key(2));
    EXPECT_TRUE(h.core.layout.get(*h.node(2).layout_node).holder);
    EXPECT_TRUE(h.core.layout_dirty);
}

}  // namespace
}  // namespace kiv_core
