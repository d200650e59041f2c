// The application's capability rules, native or script, reach the core and the network when the
// driver starts: property screening, media answers and the local media roots, the window's ambient
// rules and window checks, the gates of the commands the application sends, and the claimed URL
// schemes.

#include "kiv-engine/testing/driver_fixture.h"

#include "kiv-core/access/access.h"
#include "kiv-core/core/actions/call_settle.h"
#include "kiv-core/core/components/components.h"
#include "kiv-core/core/events/events.h"
#include "kiv-core/element/window_access.h"
#include "kiv-core/log/log.h"
#include "kiv-core/testing/recording_sink.h"
#include "kiv-engine/tests/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>

namespace kiv_engine {
namespace {

namespace op = kiv_core::ops::op;
namespace cmd = kiv_core::ops::command;
using testing::DriverFixture;
using Lines = std::vector<std::string>;

kiv_core::access::Capabilities cdn_only() {
    kiv_core::access::Capabilities caps;
    caps.network.hosts.push_back(kiv_core::access::HostPattern{"cdn.example"});
    return caps;
}

TEST(DriverAccess, AnApplicationRunsUnderItsPolicy) {
    for (bool native : {true, false}) {
        SCOPED_TRACE(native ? "native" : "script");
        DriverFixture f;
        // A native application's policy comes from its kiv.json as a script application's does.
        auto config = native ? f.native_config() : f.script_config();
        config.policy = Policy{cdn_only(), std::nullopt};
        ASSERT_TRUE(f.start(std::move(config)));
        kiv_core::core::Core& core = f.driver->core();

        EXPECT_EQ(core.media.access->granted(), cdn_only());
        EXPECT_FALSE(core.prop_world.unrestricted());
        EXPECT_TRUE(core.media_source("https://elsewhere.example/a.png").refused());
        EXPECT_FALSE(core.media_source("https://cdn.example/a.png").refused());
        {
            auto entered = core.comps().runtime.enter();
            EXPECT_EQ(kiv_core::element::ambient::window_access(), core.media.access);
        }
        // No windows are granted by these rules, and no separate window checks were given.
        ASSERT_TRUE(core.windows.access);
        EXPECT_TRUE(core.windows.access->check_window(kiv_core::desktop::window::WindowKind::Normal, {}, 0));
    }
}

TEST(DriverAccess, ANativeApplicationAndAScriptWithoutPolicyRunUnrestricted) {
    for (bool native : {true, false}) {
        SCOPED_TRACE(native ? "native" : "script");
        DriverFixture f;
        auto config = native ? f.native_config() : f.script_config();
        ASSERT_TRUE(f.start(std::move(config)));
        kiv_core::core::Core& core = f.driver->core();
        EXPECT_TRUE(core.media.access->is_unrestricted());
        EXPECT_TRUE(core.prop_world.unrestricted());
        EXPECT_FALSE(core.windows.access);
    }
}

// Local media files are read only under the `fs.read` roots, anchored at the application's own
// directory, and only on a desktop.
TEST(DriverAccess, LocalMediaIsReadUnderTheGrantedRootsOnADesktop) {
    testing::TempDir dir;
    const auto app = std::filesystem::canonical(dir.path());
    std::filesystem::create_directories(app / "media");
    const std::string inside = (app / "media" / "a.png").string();
    const std::string outside = (app / "b.png").string();
    struct Case {
        const char* name;
        kiv_core::platform::Idiom idiom;
        std::string root;
        bool inside_refused;
    };
    const Case cases[] = {
        {"an absolute root", kiv_core::platform::Idiom::Desktop, (app / "media").string(), false},
        {"a root in the app's directory", kiv_core::platform::Idiom::Desktop, "${pluginDir}/media", false},
        {"no files but on a desktop", kiv_core::platform::Idiom::Phone, (app / "media").string(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DriverFixture f;
        auto config = f.native_config();
        kiv_core::access::Capabilities caps;
        caps.fs.read = {c.root};
        config.policy = Policy{caps, std::nullopt};
        config.trusted_paths.bundle_dir = app.string();
        config.environment.idiom = c.idiom;
        ASSERT_TRUE(f.start(std::move(config)));
        kiv_core::core::Core& core = f.driver->core();
        EXPECT_EQ(core.media_source(inside).refused(), c.inside_refused);
        EXPECT_TRUE(core.media_source(outside).refused());
    }
}

TEST(DriverAccess, CommandsTheApplicationIsNotGrantedNeverReachThePlatform) {
    struct Case {
        const char* name;
        bool status_bar, clipboard;
        bool status_bar_routed, clipboard_routed;
        Lines denials;
    };
    const Case cases[] = {
        {"nothing granted", false, false, false, false,
         {"the status bar is not granted: add `\"statusBar\": true` to capabilities in kiv.json",
          "the clipboard is not granted: add `\"clipboard\": true` to capabilities in kiv.json"}},
        {"status bar only", true, false, true, false,
         {"the clipboard is not granted: add `\"clipboard\": true` to capabilities in kiv.json"}},
        {"both granted", true, true, true, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DriverFixture f;
        kiv_core::log::Capture logs;
        kiv_core::access::Capabilities caps;
        caps.status_bar = c.status_bar;
        caps.clipboard = c.clipboard;
        auto config = f.script_config();
        config.policy = Policy{caps, std::nullopt};
        ASSERT_TRUE(f.start(std::move(config)));
        f.script->ops.push_back(op::Command{cmd::StatusBar{}, 1});
        f.script->ops.push_back(op::Command{cmd::SetClipboard{"secret"}, 1});
        f.script->ops.push_back(op::Command{cmd::Focus{}, 1});
        ASSERT_TRUE(f.pass());
        const std::string routed = kiv_core::testing::listing(f.sink->batches().last(), {"Command"});
        EXPECT_EQ(routed.find("StatusBar") != std::string::npos, c.status_bar_routed) << routed;
        EXPECT_EQ(routed.find("secret") != std::string::npos, c.clipboard_routed) << routed;
        // What is not gated still goes.
        EXPECT_NE(routed.find("Command #1 Focus"), std::string::npos) << routed;
        EXPECT_EQ(logs.messages("js"), c.denials);
    }
}

TEST(DriverAccess, AMeasurementTheScriptAsksForIsAnswered) {
    DriverFixture f;
    ASSERT_TRUE(f.start(f.script_config()));
    f.script->ops.push_back(op::Create{2, kiv_core::ops::Tag::View});
    f.script->ops.push_back(op::Insert{1, 2, std::nullopt});
    f.script->ops.push_back(op::Command{cmd::Measure{31}, 2});
    f.script->ops.push_back(op::Command{cmd::Measure{32}, 404});
    ASSERT_TRUE(f.pass());
    // Both calls are settled on the script side, the one for a node that does not exist with nothing.
    std::vector<std::shared_ptr<const kiv_core::core::CallSettle>> settles;
    for (const auto& event : f.script->delivered)
        if (auto* settle = std::get_if<std::shared_ptr<const kiv_core::core::CallSettle>>(&event.payload))
            settles.push_back(*settle);
    ASSERT_EQ(settles.size(), 2u);
    EXPECT_EQ(settles[0]->call, 32u);
    const auto json = [](const kiv_core::core::CallSettle& settle) -> const kiv_core::element::Json* {
        return settle.result ? std::get_if<kiv_core::element::Json>(&*settle.result) : nullptr;
    };
    ASSERT_TRUE(json(*settles[0]));
    EXPECT_TRUE(json(*settles[0])->is_null());
    EXPECT_EQ(settles[1]->call, 31u);
    ASSERT_TRUE(json(*settles[1]));
    EXPECT_TRUE(json(*settles[1])->contains("pagePosition"));
}

TEST(DriverAccess, LinksAreCheckedAgainstTheSchemesTheApplicationClaims) {
    DriverFixture f;
    auto config = f.native_config();
    auto root = std::make_shared<kiv_core::element::component::Root>(*config.root);
    root->url_schemes = {"Tidings"};
    config.root = root;
    config.url_schemes = {"file"};
    // The platform's events reach the core's dispatch, as a native application's do.
    auto install = config.install;
    config.install = [install](kiv_core::core::Core& core, driver::CoreSide& side) {
        install(core, side);
        side.native_event = [&core](uint32_t node, kiv_core::ops::EventKind kind,
                                    const kiv_core::ops::EventPayload& payload) {
            return core.component_event(node, kind, payload);
        };
    };
    ASSERT_TRUE(f.start(std::move(config)));
    kiv_core::core::Core& core = f.driver->core();
    EXPECT_EQ(core.event_state().schemes, (Lines{"file", "tidings"}));

    kiv_core::log::Capture logs;
    auto open = [&](const char* url) {
        f.control.dispatch_event(1, kiv_core::ops::EventKind::UrlScheme,
                                 kiv_core::ops::EventPayload::fields({kiv_core::ops::PayloadField{
                                     "url", kiv_core::ops::PayloadValue::text(url)}}));
        ASSERT_TRUE(f.pass());
    };
    open("tidings://feed/1");
    EXPECT_EQ(core.event_state().app_url->url, "tidings://feed/1");
    open("other://x");
    EXPECT_EQ(core.event_state().app_url->url, "tidings://feed/1");
    EXPECT_EQ(logs.messages("kiv_core::core::components"), (Lines{"link dropped: `other:` is not a scheme the app claims (kiv.json `schemes`)"}));
}

}  // namespace
}  // namespace kiv_engine
