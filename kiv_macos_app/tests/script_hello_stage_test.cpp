// The README's script example as its user meets it once it shows: loaded by the runner's own loader
// from examples/script-hello and played on the application stage, its button counts the presses.

#include "kiv_macos_app/script_app.h"

#include "kiv-core/element/component/root.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <variant>

namespace {

using kiv_platform_macos::testing::AppStage;
using kiv_platform_macos::testing::StageOptions;

TEST(ScriptHelloExample, ItsButtonCountsThePresses) {
    const char* source = std::getenv("KIV_SOURCE_DIR");
    const std::filesystem::path dir =
        std::filesystem::path(source ? source : ".") / "examples" / "script-hello";
    auto loaded = kiv_macos_app::load_app(dir, {"kiv-run"}, std::nullopt);
    ASSERT_TRUE(loaded) << loaded.error();
    StageOptions options;
    options.name = "Script hello";
    options.app_dir = dir;
    options.script = std::get<std::shared_ptr<const kiv_engine::Bundle>>(loaded->source.held);
    AppStage stage(kiv_core::element::component::Root{}, options);
    ASSERT_TRUE(stage.started()) << stage.listing();
    ASSERT_TRUE(stage.find_text("Hello from a script: 0 presses")) << stage.listing();
    ASSERT_TRUE(stage.click_text("Press me")) << stage.listing();
    ASSERT_TRUE(stage.click_text("Press me")) << stage.listing();
    EXPECT_TRUE(stage.find_text("Hello from a script: 2 presses")) << stage.listing();
}

}  // namespace
