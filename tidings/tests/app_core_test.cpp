// The App mounted as the root of an engine core, the way the platform's engine mounts it.

#include "tidings/entry.h"
#include "tidings/feed.h"

#include "kiv-core/core/components/components.h"
#include "kiv-core/element/ambient.h"
#include "kiv-core/element/services.h"
#include "kiv-core/element/task/executor.h"
#include "kiv-core/platform/http.h"
#include "kiv-core/testing/core_harness.h"

#include <gtest/gtest.h>

namespace tidings {
namespace {

TEST(TidingsInCore, TheRootMountsAndStartsTheFirstRefresh) {
    auto h = std::make_unique<kiv_core::testing::CoreHarness>(1180.0f, 760.0f);
    auto& comps = h->core.comps();
    {
        auto entered = comps.runtime.enter();
        kiv_core::element::ambient::state().executor = comps.executor;
        kiv_core::platform::Environment environment;
        environment.os = kiv_core::platform::OsKind::Linux;
        environment.idiom = kiv_core::platform::Idiom::Desktop;
        environment.window_size = {kiv_core::geometry::Points(1180), kiv_core::geometry::Points(760)};
        comps.runtime.set_environment(environment);
    }
    h->core.mount_root(root());
    h->core.render_components();
    // The whole desktop layout mounts: the App's root under the window's, the rail's texts, and the
    // list pane's scroll view.
    const std::string mounted = h->commit({"Create", "Insert"});
    EXPECT_EQ(mounted.rfind("Create #3 View (class 0)\nInsert #3 into #1\n", 0), 0u) << mounted;
    EXPECT_NE(mounted.find("Text (class 1)"), std::string::npos) << mounted;
    EXPECT_NE(mounted.find("Scroll (class 3)"), std::string::npos) << mounted;
    h->core.run_component_tasks();
    // The task pump hands the refresh's fetch to the core; the network takes it from there.
    std::vector<std::pair<uint32_t, kiv_core::platform::HttpRequest>> requests;
    std::vector<uint32_t> abandoned;
    h->core.take_fetches(requests, abandoned);
    ASSERT_EQ(requests.size(), 1u) << "the feeds are read one after the other";
    EXPECT_EQ(requests[0].second.url, FeedSettings::from_environment().first_url);
    EXPECT_TRUE(abandoned.empty());
    // Dropping the core with the refresh still waiting ends it quietly.
    h.reset();
}

}  // namespace
}  // namespace tidings
