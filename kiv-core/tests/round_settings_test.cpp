// The root's key settings and the environment edges of styles, as whole commits see them: what the
// root listens to and which key map it carries after the key registries or the overlays' Escape
// interest changed, and padding and margin that follow the safe area and the keyboard.

#include "kiv-core/core/components/components.h"
#include "kiv-core/core/core.h"
#include "kiv-core/ops/prop.h"
#include "kiv-core/core/events/events.h"
#include "kiv-core/element/listeners.h"
#include "kiv-core/element/task/executor.h"
#include "kiv-core/keymap/keymap.h"
#include "kiv-core/platform/environment.h"
#include "kiv-core/testing/core_harness.h"

#include <gtest/gtest.h>

namespace kiv_core {
namespace kt = kiv_core::testing;

namespace {

struct RootKeys : ::testing::Test {
    kt::CoreHarness h;
    core::components::Components& c = h.core.comps();

    element::Registries& registries() { return *c.executor->registry<element::Registries>(); }
    bool root_hears(ops::EventKind kind) { return h.node(ops::ROOT_NODE).listeners.has(kind); }
    size_t bindings_sent(const mount::MountBatch& batch) {
        for (const auto& item : batch.items)
            if (auto* k = std::get_if<mount::item::Keymap>(&item))
                return k->keymap && k->keymap->bindings ? k->keymap->bindings->size() : 0;
        return SIZE_MAX;
    }
};

TEST_F(RootKeys, TheRootListensWhileKeysBackListenersOrAnEscapeOverlayNeedIt) {
    struct Case {
        const char* name;
        bool key, back, escape, hint;
        bool key_command, back_press;
    };
    const Case cases[] = {
        {"nothing", false, false, false, false, false, false},
        {"a view key", true, false, false, false, true, false},
        {"a back listener", false, true, false, false, false, true},
        {"an overlay that closes on Escape", false, false, true, false, true, true},
        {"a hint that Escape dismisses", false, false, false, true, true, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        kt::CoreHarness fresh;
        core::Core& core = fresh.core;
        auto& regs = *core.comps().executor->registry<element::Registries>();
        fresh.commit();
        uint32_t key_id = 0;
        uint64_t back_id = 0;
        if (k.key)
            key_id = regs.keys->borrow()->add(*keymap::Keystroke::parse_with("mod+k", false), keymap::When::Auto,
                                              false, false, "mod+k", [](std::string_view) {}, std::nullopt);
        if (k.back) back_id = regs.back->borrow()->add([] { return true; });
        auto& world = core.settling.overlays;
        if (k.escape || k.hint) {
            world.escape_interest = k.escape;
            world.hint_interest = k.hint;
            world.interest_changed = true;
        }
        fresh.commit();
        const auto& root = fresh.node(ops::ROOT_NODE);
        EXPECT_EQ(root.listeners.has(ops::EventKind::KeyCommand), k.key_command);
        EXPECT_EQ(root.listeners.has(ops::EventKind::BackPress), k.back_press);
        EXPECT_FALSE(regs.keys->borrow()->changed) << "the round took the change";
        EXPECT_FALSE(regs.back->borrow()->changed);
        EXPECT_FALSE(world.interest_changed);

        // Taking everything away again stops the listening.
        if (k.key) regs.keys->borrow()->remove(key_id);
        if (k.back) (void)regs.back->borrow()->remove(back_id);
        if (k.escape || k.hint) {
            world.escape_interest = world.hint_interest = false;
            world.interest_changed = true;
        }
        fresh.commit();
        EXPECT_FALSE(root.listeners.has(ops::EventKind::KeyCommand));
        EXPECT_FALSE(root.listeners.has(ops::EventKind::BackPress));
    }
}

TEST_F(RootKeys, TheMergedKeyMapReachesThePlatformWhenTheViewKeysChange) {
    h.commit();
    auto keys = registries().keys;
    keys->borrow()->add(*keymap::Keystroke::parse_with("mod+k", false), keymap::When::Auto, false, false, "mod+k",
                        [](std::string_view) {}, std::nullopt);
    keys->borrow()->add(*keymap::Keystroke::parse_with("mod+j", false), keymap::When::Auto, false, false, "mod+j",
                        [](std::string_view) {}, std::nullopt);
    ASSERT_NE(h.commit(), "");
    EXPECT_EQ(bindings_sent(h.sink.last()), 2u);
    EXPECT_EQ(h.commit({"Keymap"}), "") << "an unchanged registry sends nothing again";

    // An overlay that closes on Escape adds the engine's own Escape binding.
    h.core.settling.overlays.escape_interest = true;
    h.core.settling.overlays.interest_changed = true;
    h.commit();
    EXPECT_EQ(bindings_sent(h.sink.last()), 3u);

    // So does a shown hint, which Escape dismisses; without either it goes again.
    h.core.settling.overlays.escape_interest = false;
    h.core.settling.overlays.interest_changed = true;
    h.commit();
    EXPECT_EQ(bindings_sent(h.sink.last()), 2u);
    h.core.settling.overlays.hint_interest = true;
    h.core.settling.overlays.interest_changed = true;
    h.commit();
    EXPECT_EQ(bindings_sent(h.sink.last()), 3u);
}

TEST_F(RootKeys, TheApplicationsOwnListeningIsKeptWhenTheRegistriesEmpty) {
    h.commit();
    // The application asks for back presses on the root itself.
    h.must(ops::op::Listen{ops::ROOT_NODE, ops::EventKind::BackPress, true});
    h.commit();
    auto back = registries().back;
    const uint64_t id = back->borrow()->add([] { return true; });
    h.commit();
    (void)back->borrow()->remove(id);
    h.commit();
    EXPECT_TRUE(root_hears(ops::EventKind::BackPress));
}

// Padding and margin that read the environment follow it when it changes.
struct EnvEdgesRound : ::testing::Test {
    kt::CoreHarness h;

    void environment(float top, float bottom, float keyboard) {
        platform::Environment e;
        e.safe_area = {geometry::Points(top), geometry::Points(0), geometry::Points(bottom), geometry::Points(0)};
        e.keyboard_height = geometry::Points(keyboard);
        h.core.set_environment(e);
    }
    const kiv_layout::Style& layout_style(uint32_t id) { return h.core.layout.style(*h.node(id).layout_node); }
};

TEST_F(EnvEdgesRound, AnEdgeThatReadsTheSafeAreaFollowsItAndMovesTheContent) {
    environment(20, 0, 0);
    h.view(2, 1, 100, 100);
    h.prop(2, ops::prop::Class{"w-[100px] h-[100px] pt-[calc(env(safe-area-inset-top)+8px)]"});
    h.view(3, 2, 10, 10);
    h.commit();
    EXPECT_FLOAT_EQ(layout_style(2).padding.top.value, 28.0f);
    ASSERT_EQ(h.core.inset_users, std::vector<uint32_t>{2});
    EXPECT_EQ(h.node(3).last_frame[1], 28.0f);

    environment(44, 0, 0);
    EXPECT_EQ(h.commit({"Frame"}), "Frame #3 0,52 10x10\n");
    EXPECT_FLOAT_EQ(layout_style(2).padding.top.value, 52.0f);

    // An environment change the style does not read restyles nothing.
    environment(44, 30, 0);
    EXPECT_EQ(h.commit({"Frame"}), "");
}

TEST_F(EnvEdgesRound, TheKeyboardEdgeReadsNegativeHeightsAsNone) {
    environment(0, 0, 120);
    h.view(2, 1, 100, 100);
    h.prop(2, ops::prop::Class{"mb-[calc(env(keyboard-inset-height)+8px)]"});
    h.commit();
    EXPECT_FLOAT_EQ(layout_style(2).margin.bottom.value, 128.0f);
    environment(0, 0, -5);
    h.commit();
    EXPECT_FLOAT_EQ(layout_style(2).margin.bottom.value, 8.0f);
}

TEST_F(EnvEdgesRound, ANodeThatStopsReadingTheEnvironmentOrGoesAwayLeavesTheList) {
    environment(20, 0, 0);
    h.view(2, 1, 100, 100);
    h.view(3, 1, 100, 100);
    h.prop(2, ops::prop::Class{"pt-[calc(env(safe-area-inset-top)+8px)]"});
    h.prop(3, ops::prop::Class{"pt-[calc(env(safe-area-inset-top)+8px)]"});
    h.commit();
    EXPECT_EQ(h.core.inset_users, (std::vector<uint32_t>{2, 3}));
    h.prop(2, ops::prop::Class{"pt-2"});
    h.must(ops::op::Remove{1, 3});
    h.must(ops::op::Release{3});
    environment(30, 0, 0);
    h.commit();
    EXPECT_TRUE(h.core.inset_users.empty());
    EXPECT_FALSE(h.node(2).extras().env_edges);
}

TEST_F(EnvEdgesRound, ExtraPaddingAddsToPlainLengthsOnly) {
    h.view(2, 1, 100, 100);
    h.prop(2, ops::prop::Class{"pt-[10%] pb-2"});
    h.prop(2, ops::prop::ExtraPadding{ops::EdgeValues{5, 0, 6, 0}});
    h.commit();
    EXPECT_EQ(layout_style(2).padding.top.kind, kiv_layout::LengthKind::Percent);
    EXPECT_FLOAT_EQ(layout_style(2).padding.top.value, 0.1f) << "a percentage is left alone";
    EXPECT_FLOAT_EQ(layout_style(2).padding.bottom.value, 14.0f);
}

TEST_F(EnvEdgesRound, AKeyboardChangeAnimatesTheLayoutItCauses) {
    h.commit();
    platform::Environment e;
    e.keyboard_height = geometry::Points(200);
    e.keyboard_duration = 250;
    h.core.set_environment(e);
    h.view(2, 1, 10, 10);
    auto batch = h.core.commit();
    ASSERT_TRUE(batch);
    auto* animation = std::get_if<mount::item::LayoutAnimation>(&batch->items.front());
    ASSERT_TRUE(animation && animation->animation && animation->animation->update);
    EXPECT_FLOAT_EQ(animation->animation->update->duration_ms, 250.0f);
}

}  // namespace
}  // namespace kiv_core
