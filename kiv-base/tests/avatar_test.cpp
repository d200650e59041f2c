// The avatar and the avatar group: the initials rule and the delay conversion, the loading statuses
// reported once each in order as an image from a loopback server loads or fails, the fallback's
// delay on the engine's clock (and one pending timer however often the source and delay change), the
// accessibility label, and the group's limit, total and overflow. Pictures of an avatar with its
// initials and with its image.

#include "kiv-base/avatar/avatar.h"

#include "kiv-base/tests/controls_support.h"
#include "kiv-base/testing/widget_stage.h"

#include "kiv-core/core/components/components.h"
#include "kiv-core/core/core.h"
#include "kiv-core/element/ambient.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/element/reactive/signal.h"
#include "kiv-core/element/task/executor.h"
#include "kiv-core/time/time.h"
#include "kiv-host/canvas/canvas.h"
#include "kiv-host/testing/loopback_server.h"
#include "kiv-platform-macos/image/loader.h"
#include "kiv-platform-macos/testing/app_stage.h"
#include "kiv-platform-macos/testing/cache_home.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace kiv_base::avatar {
namespace {

namespace builder = kiv_core::element::builder;
namespace component = kiv_core::element::component;
namespace reactive = kiv_core::element::reactive;
using kiv_base::testing::Notes;
using kiv_base::testing::ScriptValues;
using kiv_base::testing::WidgetStage;
using kiv_base::testing::row_names;
using kiv_core::element::SharedString;
using kiv_core::element::prop::Prop;
using kiv_core::time::Duration;
using kiv_host::testing::LoopbackServer;
using reactive::Signal;
using Names = std::vector<std::string>;

TEST(AvatarInitials, TwoWordsGiveTwoLettersAndOneCasedWordItsFirstTwo) {
    struct InitialsCase {
        const char* name;
        const char* initials;
    };
    const InitialsCase cases[] = {
        {"Ada Lovelace", "AL"},
        {"ada", "AD"},
        {"Ada King Lovelace", "AK"},
        {"\u738b\u5c0f\u660e", "\u738b"},  // no case: the first character alone
        {"42", "4"},
        {"a1", "A1"},
        {"   ", ""},
        {"", ""},
        {"\u3000ada\u2003lovelace\u00a0", "AL"},  // ideographic, em and no-break spaces split words
        {"\u00dfen", "SSE"},                     // the sharp s becomes two letters
        {"\u01c6x", "\u01c4X"},                   // a titlecase digraph upper-cases whole
        {"\xf0\x9f\x98\x80 smile", "\xf0\x9f\x98\x80S"},
    };
    for (const InitialsCase& c : cases) EXPECT_EQ(initials(c.name), c.initials) << c.name;
}

TEST(AvatarDelay, DelaysConvertToTheNanosecondAndHaveTwoEnds) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct DelayCase {
        double ms;
        std::optional<Duration> delay;
    };
    const DelayCase cases[] = {
        {0, Duration{}},
        {-5, Duration{}},
        {nan, Duration{}},
        {300, Duration::from_millis(300)},
        {1.5, Duration::from_nanos(1'500'000)},
        {1e-7, Duration{}},  // rounds to no nanoseconds
        {2'147'483'647.0, Duration::from_millis(2'147'483'647)},
        {2'147'483'647.5, std::nullopt},
        {3e9, std::nullopt},
        {std::numeric_limits<double>::infinity(), std::nullopt},
    };
    for (const DelayCase& c : cases) EXPECT_EQ(fallback_delay(c.ms), c.delay) << c.ms;
}

TEST(AvatarRecords, SpecsAndTheStatusEventAsScriptsSeeThem) {
    kiv_core::element::component::TsTypes types;
    const auto rows = AvatarProps::spec(types);
    EXPECT_EQ(row_names(rows), (Names{"src", "name", "accessibilityLabel", "fallbackDelay", "imageClass", "imageStyle",
                                      "fallbackClass", "fallbackStyle", "fallback", "children"}));
    EXPECT_EQ(row_names(AvatarGroupProps::spec(types)),
              (Names{"limit", "total", "accessibilityLabel", "overflowClass", "overflowStyle",
                     "overflowAccessibilityLabel", "overflow", "children"}));
    const auto events = AvatarEvent::spec(types);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name + "|" + events[0].param, "statusChange|event");
    ScriptValues js;
    EXPECT_EQ(js.data(AvatarEvent(AvatarStatus::Loaded)), R"({"status":"loaded"})");
    EXPECT_EQ(js.refusal(rows[0], "5"), "expected a URL or an imported image, got 5");
    const auto group = AvatarGroupProps::spec(types);
    EXPECT_EQ(js.refusal(group[0], "-1"), "expected an integer that fits u32, got -1");
    EXPECT_EQ(js.refusal(group[0], "2.5"), "expected an integer that fits u32, got 2.5");
    kiv_core::element::reactive::Runtime runtime;
    kiv_core::element::reactive::Entered entered{runtime.enter()};
    auto props = AvatarProps::initial();
    EXPECT_EQ(props.set("fallback", std::nullopt).error().message(), "unknown prop `fallback`");
    auto group_props = AvatarGroupProps::initial();
    EXPECT_EQ(group_props.set("overflow", std::nullopt).error().message(), "unknown prop `overflow`");
    EXPECT_EQ(group_props.set("children", std::nullopt).error().message(), "unknown prop `children`");
}

// A picture the loopback server hands out: a blue square with a yellow one inside.
std::string avatar_png() {
    kiv_host::canvas::Image image(40, 40);
    kiv_host::canvas::Canvas2D c(image);
    c.set_fill_color({0.1, 0.4, 0.9, 1});
    c.fill_rect({0, 0, 40, 40});
    c.set_fill_color({1, 0.8, 0, 1});
    c.fill_rect({12, 12, 16, 16});
    image.flush();
    auto png = *image.encode_png();
    return {png.begin(), png.end()};
}


// One avatar whose source, name, label and delay the test sets on the engine thread.
struct AvatarOwner {
    struct Cells {
        Signal<std::optional<kiv_core::element::asset::ImageSrc>> src;
        Signal<std::optional<SharedString>> name;
        Signal<std::optional<SharedString>> label;
        Signal<double> delay;
    };
    std::shared_ptr<std::optional<Cells>> cells = std::make_shared<std::optional<Cells>>();
    std::optional<std::string> uri;
    std::optional<std::string> name = "Ada Lovelace";
    double delay = 0;

    WidgetStage::Build build() const {
        auto out = cells;
        auto start_uri = uri;
        auto start_name = name;
        const double start_delay = delay;
        return [out, start_uri, start_name, start_delay](const Notes& notes) -> builder::ElNode {
            std::optional<kiv_core::element::asset::ImageSrc> src;
            if (start_uri) src = kiv_core::element::asset::ImageSrc::from_uri(SharedString(*start_uri));
            std::optional<SharedString> name;
            if (start_name) name = SharedString(*start_name);
            Cells made{Signal<std::optional<kiv_core::element::asset::ImageSrc>>::new_(src),
                       Signal<std::optional<SharedString>>::new_(name),
                       Signal<std::optional<SharedString>>::new_(std::nullopt), Signal<double>::new_(start_delay)};
            *out = made;
            auto props = AvatarProps::initial();
            props.src = Prop<OptionalImageSrc>(reactive::reactive_of<OptionalImageSrc>(made.src));
            props.name = Prop<std::optional<SharedString>>(reactive::reactive_of<std::optional<SharedString>>(made.name));
            props.accessibility_label =
                Prop<std::optional<SharedString>>(reactive::reactive_of<std::optional<SharedString>>(made.label));
            props.fallback_delay = Prop<double>(reactive::reactive_of<double>(made.delay));
            props.fallback_class = Prop<std::optional<SharedString>>(
                SharedString("items-center justify-center bg-[#475569] text-[#ffffff] text-base"));
            props.image_class = Prop<std::optional<SharedString>>(SharedString("rounded-full"));
            return builder::View()
                .test_id("avatar")
                .child(component::ComponentElement<Avatar>(std::move(props))
                           .app_class(SharedString("w-12 h-12 rounded-full overflow-hidden"))
                           .on_event(builder::Listener<AvatarEvent>::of_event([notes](const AvatarEvent& e) {
                               notes.add(fmt::format("statusChange {}", status_name(e.status)));
                           }))
                           .into_element())
                .into_element();
        };
    }
    const Cells& operator*() const { return **cells; }
};

// The component's root: the first view inside the box with the test id.
std::optional<kiv_base::testing::WidgetView> root_in(const WidgetStage& stage, std::string_view box) {
    const auto views = stage.views();
    for (size_t i = 0; i + 1 < views.size(); ++i)
        if (views[i].test_id == box) return views[i + 1];
    return std::nullopt;
}

// Whether a view shows the text.
bool shows_text(const WidgetStage& stage, std::string_view text) {
    for (const auto& v : stage.views())
        if (v.text == text) return true;
    return false;
}

TEST(AvatarStage, WithoutASourceTheInitialsShowAtOnceAndNothingIsReported) {
    AvatarOwner owner;
    WidgetStage stage(owner.build(), {.width = 120, .height = 80});
    ASSERT_TRUE(stage.started()) << stage.listing();
    EXPECT_TRUE(shows_text(stage, "AL")) << stage.listing();
    EXPECT_TRUE(stage.notes().empty());
    const auto root = root_in(stage, "avatar");
    ASSERT_TRUE(root);
    EXPECT_EQ(kiv_base::testing::role_name(root->access.role), "image");
    ASSERT_TRUE(root->access.label);
    EXPECT_EQ(root->access.label->view(), "Ada Lovelace");
    auto picture = stage.matches("avatar_initials");
    EXPECT_TRUE(picture) << picture.message;

    // An empty label wins over the name: no label and no accessibility element.
    const auto cells = *owner;
    ASSERT_TRUE(stage.change([cells] { cells.label.set(SharedString("")); }));
    EXPECT_FALSE(root_in(stage, "avatar")->access.label);
    EXPECT_NE(root_in(stage, "avatar")->access.accessible, std::optional<bool>(true));
    ASSERT_TRUE(stage.change([cells] {
        cells.label.set(std::nullopt);
        cells.name.set(SharedString("ada"));
    }));
    EXPECT_TRUE(shows_text(stage, "AD"));
    EXPECT_EQ(root_in(stage, "avatar")->access.accessible, std::optional<bool>(true));
    // An empty URI is no source.
    ASSERT_TRUE(stage.change(
        [cells] { cells.src.set(kiv_core::element::asset::ImageSrc::from_uri(SharedString(""))); }));
    EXPECT_TRUE(stage.notes().empty());
}

TEST(AvatarStage, AnImageFromTheServerIsReportedLoadingThenLoadedAndReplacesTheInitials) {
    kiv_platform_macos::testing::ScopedCacheHome home("kiv-avatar");
    LoopbackServer server;
    server.route("/ada.png", LoopbackServer::respond(200, {{"Content-Type", "image/png"}}, avatar_png()));
    server.route("/missing.png", LoopbackServer::respond(404, {{"Content-Type", "text/plain"}}, "gone"));
    AvatarOwner owner;
    owner.uri = server.url("/ada.png");
    WidgetStage stage(owner.build(), {.width = 120, .height = 80});
    ASSERT_TRUE(stage.started()) << stage.listing();
    kiv_platform_macos::image::loader::Loader::shared().wait_idle();
    ASSERT_TRUE(stage.app().settle());
    EXPECT_EQ(stage.notes(), (Names{"statusChange loading", "statusChange loaded"})) << stage.listing();
    EXPECT_FALSE(shows_text(stage, "AL")) << stage.listing();
    auto picture = stage.matches("avatar_image");
    EXPECT_TRUE(picture) << picture.message;

    // A failing source: loading, then error, and the initials come back at once.
    stage.clear_notes();
    const auto cells = *owner;
    const std::string missing = server.url("/missing.png");
    ASSERT_TRUE(stage.change([cells, missing] {
        cells.delay.set(300);
        cells.src.set(kiv_core::element::asset::ImageSrc::from_uri(SharedString(missing)));
    }));
    kiv_platform_macos::image::loader::Loader::shared().wait_idle();
    ASSERT_TRUE(stage.app().settle());
    EXPECT_EQ(stage.notes(), (Names{"statusChange loading", "statusChange error"}));
    EXPECT_TRUE(shows_text(stage, "AL")) << stage.listing();
    // Cleared: idle, no image, the initials.
    stage.clear_notes();
    ASSERT_TRUE(stage.change([cells] { cells.src.set(std::nullopt); }));
    EXPECT_EQ(stage.notes(), Names{"statusChange idle"});
    EXPECT_TRUE(shows_text(stage, "AL"));
}

TEST(AvatarStage, TheFallbackWaitsForTheDelayOnTheEnginesClock) {
    kiv_platform_macos::testing::ScopedCacheHome home("kiv-avatar");
    LoopbackServer server;
    server.route("/slow.png", [png = avatar_png()](const kiv_host::testing::LoopbackRequest&, kiv_host::testing::Reply& r) {
        if (!r.wait("slow")) return;
        r.head(200, {{"Content-Type", "image/png"}, {"Content-Length", std::to_string(png.size())}});
        r.write(png);
    });
    AvatarOwner owner;
    owner.uri = server.url("/slow.png");
    owner.delay = 300;
    WidgetStage stage(owner.build(), {.width = 120, .height = 80});
    ASSERT_TRUE(stage.started()) << stage.listing();
    EXPECT_EQ(stage.notes(), Names{"statusChange loading"});
    EXPECT_FALSE(shows_text(stage, "AL")) << stage.listing();
    ASSERT_TRUE(stage.app().advance(Duration::from_millis(200)));
    EXPECT_FALSE(shows_text(stage, "AL"));
    // A new delay starts the wait afresh: 1000 ms from now, not the 300 ms of the first.
    const auto cells = *owner;
    ASSERT_TRUE(stage.change([cells] { cells.delay.set(1000); }));
    ASSERT_TRUE(stage.app().advance(Duration::from_millis(999)));
    EXPECT_FALSE(shows_text(stage, "AL"));
    ASSERT_TRUE(stage.app().advance(Duration::from_millis(1)));
    EXPECT_TRUE(shows_text(stage, "AL")) << stage.listing();
    server.open("slow");
    kiv_platform_macos::image::loader::Loader::shared().wait_idle();
    ASSERT_TRUE(stage.app().settle());
    EXPECT_EQ(stage.notes(), (Names{"statusChange loading", "statusChange loaded"}));
    EXPECT_FALSE(shows_text(stage, "AL"));
}

TEST(AvatarStage, AHundredThousandChangesWithinTheDelayLeaveOnePendingTimer) {
    kiv_platform_macos::testing::ScopedCacheHome home("kiv-avatar");
    LoopbackServer server;
    server.route("/held.png", [](const kiv_host::testing::LoopbackRequest&, kiv_host::testing::Reply& r) { r.wait("never"); });
    AvatarOwner owner;
    owner.uri = server.url("/held.png");
    owner.delay = 500;
    WidgetStage stage(owner.build(), {.width = 120, .height = 80});
    ASSERT_TRUE(stage.started()) << stage.listing();
    size_t before = 0;
    ASSERT_TRUE(stage.app().on_engine([&](kiv_core::core::Core& core) {
        auto entered = core.comps().runtime.enter();
        before = kiv_core::element::ambient::executor()->task_count();
    }));
    const auto cells = *owner;
    const std::string uri = server.url("/held.png");
    ASSERT_TRUE(stage.change([cells, uri] {
        for (int i = 0; i < 100'000; ++i) {
            if (i % 2 == 0)
                cells.delay.set(500 + double(i % 7));
            else
                cells.src.set(kiv_core::element::asset::ImageSrc::from_uri(SharedString(fmt::format("{}?v={}", uri, i % 5))));
        }
    }));
    size_t after = 0;
    ASSERT_TRUE(stage.app().on_engine([&](kiv_core::core::Core& core) {
        auto entered = core.comps().runtime.enter();
        after = kiv_core::element::ambient::executor()->task_count();
    }));
    EXPECT_EQ(after, before);
    // The one timer left counts from the last delay change.
    EXPECT_FALSE(shows_text(stage, "AL"));
    ASSERT_TRUE(stage.app().advance(Duration::from_millis(504)));
    EXPECT_TRUE(shows_text(stage, "AL")) << stage.listing();
    server.open("never");
}

// A group of five avatars' stand-ins (texts), with a limit, a total and an overflow slot.
struct GroupOwner {
    std::shared_ptr<std::optional<Signal<uint32_t>>> limit = std::make_shared<std::optional<Signal<uint32_t>>>();
    std::shared_ptr<std::optional<Signal<OptionalCount>>> total = std::make_shared<std::optional<Signal<OptionalCount>>>();
    size_t children = 5;
    bool overflow = true;

    WidgetStage::Build build() const {
        auto limit_out = limit;
        auto total_out = total;
        const size_t n = children;
        const bool with_overflow = overflow;
        return [limit_out, total_out, n, with_overflow](const Notes&) -> builder::ElNode {
            *limit_out = Signal<uint32_t>::new_(3);
            *total_out = Signal<OptionalCount>::new_(std::nullopt);
            auto props = AvatarGroupProps::initial();
            props.limit = Prop<uint32_t>(reactive::reactive_of<uint32_t>(**limit_out));
            props.total = Prop<OptionalCount>(reactive::reactive_of<OptionalCount>(**total_out));
            props.overflow_accessibility_label = Prop<std::optional<SharedString>>(SharedString(""));
            auto element = component::ComponentElement<AvatarGroup>(std::move(props))
                               .app_class(SharedString("flex-row gap-1"))
                               .into_element();
            for (size_t i = 0; i < n; ++i) element.children.push_back(builder::Text(fmt::format("child{}", i)).into_element());
            if (with_overflow) {
                builder::ElNode slot;
                slot.kind = builder::kind::Named{"overflow"};
                slot.children.push_back(builder::Text("more").into_element());
                element.children.push_back(std::move(slot));
            }
            return builder::View().test_id("group").child(std::move(element)).into_element();
        };
    }
};

std::string group_texts(const WidgetStage& stage) {
    std::string out;
    for (const auto& v : stage.views())
        if (!v.text.empty()) out += (out.empty() ? "" : " ") + v.text;
    return out;
}

TEST(AvatarGroupStage, TheLimitTheTotalAndTheOverflowDecideWhatShows) {
    struct GroupCase {
        size_t children;
        bool overflow;
        uint32_t limit;
        OptionalCount total;
        const char* shown;
    };
    const GroupCase cases[] = {
        {5, true, 3, std::nullopt, "child0 child1 child2 more"},
        {5, false, 3, std::nullopt, "child0 child1 child2"},
        {3, true, 3, std::nullopt, "child0 child1 child2"},
        {3, true, 3, 10, "child0 child1 child2 more"},
        {3, true, 5, 2, "child0 child1 child2"},
        {3, true, 0, std::nullopt, "more"},
        {0, true, 3, 4, "more"},
        {0, true, 3, std::nullopt, ""},
    };
    for (const GroupCase& c : cases) {
        SCOPED_TRACE(fmt::format("{} children, limit {}", c.children, c.limit));
        GroupOwner owner;
        owner.children = c.children;
        owner.overflow = c.overflow;
        WidgetStage stage(owner.build(), {.width = 300, .height = 60});
        ASSERT_TRUE(stage.started()) << stage.listing();
        const auto limit = *owner.limit;
        const auto total = *owner.total;
        const uint32_t l = c.limit;
        const OptionalCount t = c.total;
        ASSERT_TRUE(stage.change([limit, total, l, t] {
            limit->set(l);
            total->set(t);
        }));
        EXPECT_EQ(group_texts(stage), c.shown) << stage.listing();
        const auto group = root_in(stage, "group");
        ASSERT_TRUE(group);
        EXPECT_EQ(kiv_base::testing::role_name(group->access.role), "group");
    }
}

}  // namespace
}  // namespace kiv_base::avatar
