// What the driver gives the core for windows: the application's storage (shared with its scripts'
// and components' storage), the window capabilities and the main window's options, and where the
// main window opens.

#include "kiv-engine/testing/driver_fixture.h"

#include "kiv-core/access/windows.h"
#include "kiv-core/core/components/components.h"
#include "kiv-core/desktop/command.h"
#include "kiv-core/element/ambient.h"
#include "kiv-core/storage/backend.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace kiv_engine {
namespace {

using testing::DriverFixture;
using kiv_core::desktop::window::MainWindowOptions;
using kiv_core::desktop::window_state::Display;
using kiv_core::desktop::window_state::WindowPlacement;
using kiv_core::geometry::Points;

// Entries in memory; loading can be made to fail, and loads and writes are counted.
class MemoryBackend : public kiv_core::storage::StorageBackend {
public:
    kiv_core::storage::Entries entries;
    std::optional<std::string> broken;
    int loads = 0;
    std::vector<kiv_core::storage::StorageChange> changes;
    tl::expected<kiv_core::storage::Entries, std::string> load() override {
        ++loads;
        if (broken) return tl::unexpected(*broken);
        return entries;
    }
    void write(const kiv_core::storage::StorageChange& change) override {
        changes.push_back(change);
        change.apply_to(entries);
    }
};

WindowPlacement placed(float x, float y, float w, float h) {
    WindowPlacement p;
    p.bounds.origin = {Points(x), Points(y)};
    p.bounds.size = {Points(w), Points(h)};
    return p;
}

Display display(float x, float w, float h, bool primary) {
    Display d;
    d.id = primary ? 1 : 2;
    d.primary = primary;
    d.bounds.origin = {Points(x), Points(0)};
    d.bounds.size = {Points(w), Points(h)};
    d.visible_bounds = d.bounds;
    return d;
}

TEST(MainWindowPlacement, TheKeptPlacementIsReadOnlyWhenAskedForAndFittedToTheDisplays) {
    const std::vector<Display> displays{display(0, 1000, 800, true)};
    const std::string kept = kiv_core::desktop::window_state::stored_placement(placed(100, 50, 600, 400));
    const std::string gone = kiv_core::desktop::window_state::stored_placement(placed(3000, 50, 600, 400));
    struct Case {
        const char* name;
        bool restore;
        std::optional<std::string> stored;
        std::optional<std::string> broken;
        std::optional<WindowPlacement> expected;
        int loads;
    };
    const Case cases[] = {
        {"not asked for: the storage is not read", false, kept, std::nullopt, std::nullopt, 0},
        {"kept on a connected display", true, kept, std::nullopt, placed(100, 50, 600, 400), 1},
        {"kept on a display no longer there: centred on the primary", true, gone, std::nullopt,
         placed(200, 200, 600, 400), 1},
        {"nothing kept", true, std::nullopt, std::nullopt, std::nullopt, 1},
        {"unreadable text", true, std::string("{\"mode\":"), std::nullopt, std::nullopt, 1},
        {"a storage that cannot be loaded", true, kept, std::string("disk gone"), std::nullopt, 1},
    };
    for (const Case& c : cases) {
        auto backend = std::make_shared<MemoryBackend>();
        if (c.stored) backend->entries["kiv.window:main"] = *c.stored;
        backend->broken = c.broken;
        driver::EngineConfig config;
        config.storage.backend = backend;
        config.main_window = MainWindowOptions{};
        config.main_window->restore_bounds = c.restore;
        EXPECT_EQ(config.main_window_placement(displays), c.expected) << c.name;
        EXPECT_EQ(backend->loads, c.loads) << c.name;
    }

    // Without options, or without any storage, there is nothing to restore.
    driver::EngineConfig bare;
    EXPECT_EQ(bare.main_window_placement(displays), std::nullopt);
    bare.main_window = MainWindowOptions{};
    bare.main_window->restore_bounds = true;
    EXPECT_EQ(bare.main_window_placement(displays), std::nullopt);
    // A native root's own options count when the configuration states none.
    auto backend = std::make_shared<MemoryBackend>();
    backend->entries["kiv.window:main"] = kept;
    driver::EngineConfig native;
    native.storage.backend = backend;
    auto root = std::make_shared<kiv_core::element::component::Root>();
    root->main_window = MainWindowOptions{};
    root->main_window->restore_bounds = true;
    native.root = root;
    EXPECT_EQ(native.main_window_placement(displays), placed(100, 50, 600, 400));
}

TEST(DriverWindows, TheCoreKeepsPlacementsInTheApplicationsStorageAndChecksItsWindowCapabilities) {
    DriverFixture f;
    auto backend = std::make_shared<MemoryBackend>();
    backend->entries["kiv.window:prefs"] = kiv_core::desktop::window_state::stored_placement(placed(10, 20, 300, 200));
    auto config = f.native_config();
    config.storage.backend = backend;
    config.main_window = MainWindowOptions{};
    config.main_window->restore_bounds = true;
    // Only panels may open.
    kiv_core::access::WindowsGrant grant;
    grant.kinds = {kiv_core::desktop::window::WindowKind::Panel};
    config.windows = std::make_shared<const kiv_core::access::WindowAccess>(kiv_core::access::WindowsLayer{grant},
                                                                             std::nullopt);
    ASSERT_TRUE(f.start(std::move(config)));
    kiv_core::core::Core& core = f.driver->core();

    // Components read and write the same entries.
    {
        auto entered = core.comps().runtime.enter();
        EXPECT_EQ(kiv_core::element::ambient::storage_handle().get(), core.windows.storage.get());
    }
    ASSERT_TRUE(core.windows.storage);
    EXPECT_TRUE(core.windows.storage->get("kiv.window:prefs"));

    // The main window, once shown, keeps where it is.
    kiv_core::platform::Environment environment;
    kiv_core::desktop::window_state::WindowState state;
    state.placement = placed(40, 30, 700, 500);
    state.visible = true;
    environment.window_state = state;
    ASSERT_TRUE(f.driver->handle(
        driver::message::SetEnvironment{std::make_unique<kiv_core::platform::Environment>(environment)},
        f.inbox.receiver));
    ASSERT_TRUE(f.pass());
    ASSERT_TRUE(backend->entries.count("kiv.window:main"));
    EXPECT_EQ(kiv_core::desktop::window_state::read_stored_placement(backend->entries.at("kiv.window:main")),
              placed(40, 30, 700, 500));

    // A window of a kind not granted does not open; a granted one opens at its kept placement.
    auto open = [&](uint32_t node, kiv_core::desktop::window::WindowKind kind) {
        kiv_core::desktop::window::OpenWindow window;
        window.options.id = "prefs";
        window.options.kind = kind;
        window.options.restore_bounds = true;
        auto command = std::make_shared<kiv_core::desktop::DesktopCommand>();
        command->value = kiv_core::desktop::command::OpenWindow{std::move(window)};
        return core.apply(kiv_core::ops::op::Command{kiv_core::ops::command::Desktop{std::move(command)}, node});
    };
    testing::add_view(core, 4);
    testing::add_view(core, 6);
    ASSERT_TRUE(open(4, kiv_core::desktop::window::WindowKind::Normal));
    EXPECT_FALSE(core.windows.records.count(4));
    EXPECT_TRUE(core.denials.count("kiv/desktop: a window of kind `normal` is not granted by capabilities.windows: "
                                   "the window does not open"));
    ASSERT_TRUE(open(6, kiv_core::desktop::window::WindowKind::Panel));
    ASSERT_TRUE(core.windows.records.count(6));
    EXPECT_EQ(core.windows.records.at(6).placement, placed(10, 20, 300, 200));
}

}  // namespace
}  // namespace kiv_engine
