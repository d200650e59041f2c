// Key tables bound while a condition holds: what reaches the engine's key registry, when it is
// bound again, and the mirroring of left and right for right-to-left layouts.

#include "kiv-base/kit/keys/keys.h"

#include "kiv-core/element/ambient.h"
#include "kiv-core/element/ambient_requests.h"
#include "kiv-core/element/reactive/owner.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/element/task/executor.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace kiv_base::keys {
namespace {

namespace ambient = kiv_core::element::ambient;
namespace reactive = kiv_core::element::reactive;

TEST(KeysDirected, OnlyAFinalLeftOrRightSegmentFlipsAndOnlyRightToLeft) {
    const std::tuple<const char*, bool, const char*> rows[] = {
        {"left", true, "right"},
        {"right", true, "left"},
        {"shift+left", true, "shift+right"},
        {"mod+alt+right", true, "mod+alt+left"},
        {"left+x", true, "left+x"},
        {"Left", true, "Left"},
        {"up", true, "up"},
        {"home", true, "home"},
        {"shift+leftish", true, "shift+leftish"},
        {"+left", true, "+right"},
        {"", true, ""},
        {"left", false, "left"},
        {"shift+right", false, "shift+right"},
    };
    for (const auto& [chord, rtl, expected] : rows) EXPECT_EQ(directed(chord, rtl), expected) << chord << rtl;
}

class KeyTables : public ::testing::Test {
protected:
    KeyTables() {
        ambient::state().executor = ex;
        environment.os = kiv_core::platform::OsKind::Linux;
        rt.set_environment(environment);
    }
    reactive::Runtime rt;
    reactive::Entered entered{rt.enter()};
    std::shared_ptr<kiv_core::element::task::Executor> ex = kiv_core::element::task::Executor::create();
    kiv_core::platform::Environment environment;

    // The bound keys as "text repeat editing", in registry order.
    std::vector<std::string> bound() {
        std::vector<std::string> out;
        for (const auto& key : ambient::registries().keys->borrow()->keys)
            out.push_back(*key.text + (key.binding.repeat ? " repeat" : "") +
                          (key.binding.while_editing ? " editing" : ""));
        return out;
    }
    // Calls the handler of the bound key with that text.
    void press(std::string_view text) {
        std::shared_ptr<std::function<void(std::string_view)>> handler;
        for (const auto& key : ambient::registries().keys->borrow()->keys)
            if (*key.text == text) handler = key.handler;
        ASSERT_TRUE(handler) << text;
        (*handler)(text);
    }
    void set_rtl(bool rtl) {
        environment.layout_rtl = rtl;
        rt.set_environment(environment);
    }
};

enum class Move : uint8_t { Back, On, Start };
constexpr std::array<Entry<Move>, 3> MOVES = {{
    {"left", true, Move::Back},
    {"shift+right", false, Move::On},
    {"home", false, Move::Start},
}};

TEST_F(KeyTables, ATableIsBoundInOrderWhileItsConditionHoldsAndGoesWithItsOwner) {
    std::vector<Move> moves;
    Signal<bool> on = Signal<bool>::new_(false);
    auto owner = reactive::create_root([&] {
        Memo<bool> enabled = reactive::computed([on] { return on.get(); });
        bind(enabled, When::NotEditing, true, std::span<const Entry<Move>>(MOVES),
             [&](Move m) { moves.push_back(m); });
    });
    EXPECT_TRUE(bound().empty());
    on.set(true);
    EXPECT_EQ(bound(), (std::vector<std::string>{"left repeat", "shift+right", "home"}));
    press("shift+right");
    press("left");
    EXPECT_EQ(moves, (std::vector<Move>{Move::On, Move::Back}));
    // A right-to-left layout binds the mirrored chords in the same order.
    set_rtl(true);
    EXPECT_EQ(bound(), (std::vector<std::string>{"right repeat", "shift+left", "home"}));
    press("right");
    EXPECT_EQ(moves.back(), Move::Back);
    on.set(false);
    EXPECT_TRUE(bound().empty());
    on.set(true);
    EXPECT_EQ(bound().size(), 3u);
    owner.dispose();
    EXPECT_TRUE(bound().empty());
}

TEST_F(KeyTables, TheEditingRuleFollowsTheWhenOfTheTable) {
    constexpr std::array<Entry<int>, 2> rows = {{{"f5", false, 1}, {"left", false, 2}}};
    const std::pair<When, std::vector<std::string>> cases[] = {
        {When::Auto, {"f5 editing", "left"}},
        {When::Always, {"f5 editing", "left editing"}},
        {When::NotEditing, {"f5", "left"}},
    };
    for (const auto& [when, expected] : cases) {
        auto owner = reactive::create_root([&, when = when] {
            bind(reactive::computed([] { return true; }), when, false, std::span<const Entry<int>>(rows),
                 [](int) {});
        });
        EXPECT_EQ(bound(), expected);
        owner.dispose();
    }
}

TEST_F(KeyTables, BindWhileNeverMirrors) {
    set_rtl(true);
    Signal<bool> on = Signal<bool>::new_(true);
    int calls = 0;
    constexpr std::array<std::string_view, 2> chords = {"left", "mod+k"};
    auto owner = reactive::create_root([&] {
        bind_while(reactive::computed([on] { return on.get(); }), chords, [&] { ++calls; });
    });
    EXPECT_EQ(bound(), (std::vector<std::string>{"left", "mod+k editing"}));
    press("left");
    press("mod+k");
    EXPECT_EQ(calls, 2);
    on.set(false);
    EXPECT_TRUE(bound().empty());
    owner.dispose();
}

TEST_F(KeyTables, BindWhileDirectedHoldsWhileTheCountIsAboveZero) {
    Signal<uint32_t> count = Signal<uint32_t>::new_(0);
    std::vector<Move> moves;
    auto owner = reactive::create_root([&] {
        bind_while_directed(count, std::span<const Entry<Move>>(MOVES), [&](Move m) { moves.push_back(m); });
    });
    EXPECT_TRUE(bound().empty());
    count.set(2);
    EXPECT_EQ(bound(), (std::vector<std::string>{"left repeat", "shift+right", "home"}));
    set_rtl(true);
    EXPECT_EQ(bound(), (std::vector<std::string>{"right repeat", "shift+left", "home"}));
    press("shift+left");
    EXPECT_EQ(moves, std::vector<Move>{Move::On});
    count.set(0);
    EXPECT_TRUE(bound().empty());
    owner.dispose();
}

}  // namespace
}  // namespace kiv_base::keys
