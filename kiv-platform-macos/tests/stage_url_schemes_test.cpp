// On the running application: a native root's claimed URL schemes reach the core, a link opened
// with the application in one of them becomes its app URL, one in another scheme is dropped, and a
// native application runs with unrestricted rules and no node limit on its own components.

#include "kiv-core/element/component/root.h"
#include "kiv-platform-macos/app/app.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include "kiv-core/core/core.h"
#include "kiv-core/core/events/events.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/style/refinement.h"
#include "kiv-core/log/log.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace kiv_platform_macos::testing {
namespace {

namespace builder = kiv_core::element::builder;
namespace component = kiv_core::element::component;

struct SchemePage {
    using Props = component::NoProps;
    using Event = component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "test::SchemePage";
    static builder::ElNode view(Props&, uint32_t) {
        return builder::View().style_with(
            [](kiv_core::element::style::StyleRefinement& r) { r.number(kiv_core::style::StyleKey::FlexGrow, 1); });
    }
};

TEST(StageUrlSchemes, LinksOpenedWithTheAppAreCheckedAgainstTheSchemesItClaims) {
    auto root = component::Root::of<SchemePage>([] { return component::NoProps{}; });
    root.url_schemes = {"Tidings"};
    AppStage stage(std::move(root));
    ASSERT_TRUE(stage.started());

    std::vector<std::string> schemes;
    bool unrestricted = false;
    size_t limit = 0;
    ASSERT_TRUE(stage.on_engine([&](kiv_core::core::Core& core) {
        schemes = core.event_state().schemes;
        unrestricted = core.media.access->is_unrestricted();
        limit = core.node_limit;
    }));
    EXPECT_EQ(schemes, std::vector<std::string>{"tidings"});
    EXPECT_TRUE(unrestricted);
    EXPECT_EQ(limit, std::numeric_limits<size_t>::max());

    auto app_url = [&] {
        std::optional<std::string> url;
        EXPECT_TRUE(stage.on_engine([&](kiv_core::core::Core& core) { url = core.event_state().app_url->url; }));
        return url;
    };
    kiv_core::log::Capture logs;
    stage.app().open_urls({"tidings://feed/7"});
    ASSERT_TRUE(stage.settle());
    EXPECT_EQ(app_url(), "tidings://feed/7");
    stage.app().open_urls({"elsewhere://x"});
    ASSERT_TRUE(stage.settle());
    EXPECT_EQ(app_url(), "tidings://feed/7");
    EXPECT_EQ(logs.messages("kiv_core::core::components"),
              std::vector<std::string>{"link dropped: `elsewhere:` is not a scheme the app claims (kiv.json `schemes`)"});
}

}  // namespace
}  // namespace kiv_platform_macos::testing
