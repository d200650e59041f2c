// The process entry's facts: the UI sets it hands the platform, the application's own set and the
// root with its identifier and main-window options.

#include "tidings/entry.h"

#include "kiv-core/element/component/component.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv_macos_app/root/native_root.h"

#include <gtest/gtest.h>

namespace tidings {
namespace {

TEST(TidingsEntry, HandsThePlatformTheLibrarySetThenItsOwn) {
    kiv_platform_macos::app::set_ui_sets({});
    kiv_platform_macos::app::set_components(nullptr);
    kiv_platform_macos::app::set_lazy_rows(false);
    const kiv_core::element::component::Root made = prepare_platform();
    const auto sets = kiv_platform_macos::app::ui_sets();
    ASSERT_EQ(sets->size(), 2u);
    EXPECT_EQ((*sets)[0].ui_specifier(), "kiv/base");
    EXPECT_EQ((*sets)[1].ui_specifier(), "tidings/native");
    EXPECT_EQ(kiv_platform_macos::app::components_hook(), &app_components);
    // A long feed's rows far from view get their views when scrolled to.
    EXPECT_TRUE(kiv_platform_macos::app::lazy_rows());
    EXPECT_EQ(made.id, std::string(APP_ID));
}

TEST(TidingsEntry, ItsSetExportsOnlyTheApp) {
    const auto set = registry();
    EXPECT_EQ(set.ui_specifier(), "tidings/native");
    const auto specs = set.specs();
    ASSERT_EQ(specs.size(), 1u);
    EXPECT_EQ(specs[0]->type_name, "tidings::App");
    EXPECT_EQ(specs[0]->name, "App");
    EXPECT_TRUE(specs[0]->props.empty());
    EXPECT_TRUE(specs[0]->events.empty());
    EXPECT_TRUE(specs[0]->methods.empty());
    EXPECT_EQ(set.module_count(), 0u);
    EXPECT_EQ(set.class_count(), 0u);
    EXPECT_TRUE(set.native_value_names().empty());

    kiv_core::element::reactive::Runtime runtime;
    auto entered = runtime.enter();
    EXPECT_TRUE(set.make("tidings::App").has_value());
    for (const char* other : {"tidings::Other", "Button", "App::App", ""}) {
        EXPECT_FALSE(set.make(other).has_value()) << other;
    }
}

TEST(TidingsEntry, TheRootOpensTheMainWindowAsDescribed) {
    const auto made = root();
    EXPECT_EQ(made.id, std::string(APP_ID));
    ASSERT_TRUE(made.main_window.has_value());
    const auto& window = *made.main_window;
    EXPECT_EQ(window.title, "Tidings");
    ASSERT_TRUE(window.default_size.has_value());
    EXPECT_EQ(window.default_size->width.value, 1180);
    EXPECT_EQ(window.default_size->height.value, 760);
    ASSERT_TRUE(window.min_size.has_value() && window.min_size->has_value());
    EXPECT_EQ((*window.min_size)->width.value, 720);
    EXPECT_EQ((*window.min_size)->height.value, 480);
    EXPECT_FALSE(window.max_size.has_value());
}

}  // namespace
}  // namespace tidings
