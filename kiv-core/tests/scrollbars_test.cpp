// Built-in scroll bars: which hosts get one and from which maker, keeping, replacing and removing
// bars, a maker that fails, and bars sized to their hosts.

#include "kiv-core/core/components/components.h"
#include "kiv-core/core/core.h"
#include "kiv-core/core/round/round_phases.h"
#include "kiv-core/core/scroll/scrollbars.h"
#include "kiv-core/element/component/built_in_scrollbar.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/component/registry.h"
#include "kiv-core/log/log.h"
#include "kiv-core/ops/prop.h"
#include "kiv-core/testing/core_harness.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace kiv_core::core {
namespace {

using element::builder::ElNode;
using ops::Tag;

struct BarView {
    using Props = element::component::NoProps;
    using Event = element::component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "t::BarView";
    static ElNode view(Props&, uint32_t) {
        ElNode n;
        n.tag = Tag::View;
        return n;
    }
};

struct MakerCall {
    std::optional<element::Json> setting;
    uint32_t host = 0;
    bool horizontal = false;
    std::string maker;
};

class BuiltInBars : public ::testing::Test {
protected:
    testing::CoreHarness h;
    std::vector<MakerCall> calls;

    BarMaker recording(std::string name) {
        return [this, name](const std::optional<element::Json>& setting, const std::shared_ptr<const void>&,
                            uint32_t host, bool horizontal) -> std::optional<ElNode> {
            calls.push_back({setting, host, horizontal, name});
            return element::component::component_element<BarView>({});
        };
    }
    void use_makers(bool built_in, bool registered) {
        BarMakers makers;
        if (built_in) makers.built_in = recording("built-in");
        if (registered) makers.registered = recording("registered");
        scrollbars::set_makers(h.core, std::move(makers));
    }
    void set_bar(uint32_t id, ops::ScrollbarSetting setting) { h.prop(id, ops::prop::Scrollbar{std::move(setting)}); }
    static ops::ScrollbarSetting custom(element::Json json) {
        return {ops::ScrollbarSetting::Kind::Custom, ops::JsonValue{std::move(json)}};
    }
    static ops::ScrollbarSetting hidden() { return {ops::ScrollbarSetting::Kind::Hidden, {}}; }
    std::optional<uint32_t> bar_of(uint32_t id) {
        Node& n = h.node(id);
        const auto& record = n.scroll() ? n.scroll()->bar : n.input()->bar;
        if (!record) return std::nullopt;
        return record->second;
    }
    std::vector<uint32_t> children(uint32_t id) {
        std::vector<uint32_t> out;
        for (Key k : h.node(id).children) out.push_back(h.core.node(k).id);
        return out;
    }
    void check() { round::check_bars(h.core); }
};

TEST_F(BuiltInBars, EachHostKindAndSettingDecidesWhetherABarIsMadeAndByWhichMaker) {
    struct Case {
        const char* name;
        Tag tag;
        std::optional<ops::ScrollbarSetting> setting;
        bool built_in;
        bool registered;
        const char* maker;  // none: no bar
    };
    const Case cases[] = {
        {"scroll, default, built-in maker", Tag::Scroll, std::nullopt, true, false, "built-in"},
        {"scroll, default, no maker", Tag::Scroll, std::nullopt, false, true, nullptr},
        {"scroll, off", Tag::Scroll, hidden(), true, true, nullptr},
        {"scroll, custom, registered maker", Tag::Scroll, custom({{"w", 4}}), true, true, "registered"},
        {"scroll, custom, only the built-in maker", Tag::Scroll, custom({{"w", 4}}), true, false, "built-in"},
        {"list, default", Tag::List, std::nullopt, true, false, "built-in"},
        {"plain view", Tag::View, std::nullopt, true, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::CoreHarness fresh;
        calls.clear();
        BarMakers makers;
        if (c.built_in) makers.built_in = recording("built-in");
        if (c.registered) makers.registered = recording("registered");
        scrollbars::set_makers(fresh.core, std::move(makers));
        fresh.create(10, c.tag);
        fresh.insert(1, 10);
        if (c.setting) fresh.prop(10, ops::prop::Scrollbar{*c.setting});
        fresh.core.pending_scrollbars.push_back(fresh.key(10));
        round::check_bars(fresh.core);
        Node& n = fresh.node(10);
        bool has_bar = n.scroll() && n.scroll()->bar;
        EXPECT_EQ(has_bar, c.maker != nullptr);
        if (c.maker) {
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_EQ(calls[0].maker, c.maker);
            EXPECT_EQ(calls[0].host, 10u);
            // The bar is the host's last child and its node hosts the bar component.
            uint32_t bar = n.scroll()->bar->second;
            EXPECT_EQ(fresh.core.node(n.children.back()).id, bar);
            EXPECT_TRUE(fresh.core.comps().instance(bar));
            EXPECT_EQ(fresh.core.settling.bars.hosts, std::vector<Key>{fresh.key(10)});
        } else {
            EXPECT_TRUE(calls.empty());
        }
    }
}

TEST_F(BuiltInBars, AMadeBarAsksForLayoutAndTwoBarsTakeIdsTwoApart) {
    use_makers(true, false);
    h.create(10, Tag::Scroll);
    h.create(12, Tag::Scroll);
    h.insert(1, 10);
    h.insert(1, 12);
    h.prop(12, ops::prop::Horizontal{true});
    h.core.pending_scrollbars = {h.key(12), h.key(10), h.key(10)};
    h.core.layout_dirty = false;
    check();
    EXPECT_TRUE(h.core.layout_dirty);
    ASSERT_TRUE(bar_of(10) && bar_of(12));
    EXPECT_EQ(*bar_of(12), *bar_of(10) + 2);
    // Checked once each, in slot order, with the host's axis.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].host, 10u);
    EXPECT_FALSE(calls[0].horizontal);
    EXPECT_TRUE(calls[1].horizontal);
    EXPECT_TRUE(h.core.pending_scrollbars.empty());
}

TEST_F(BuiltInBars, AnEqualCustomSettingKeepsTheBarAndOffRemovesIt) {
    use_makers(true, true);
    h.create(10, Tag::Scroll);
    h.insert(1, 10);
    set_bar(10, custom({{"thumb", "round"}, {"w", 6}}));
    check();
    auto first = bar_of(10);
    ASSERT_TRUE(first);
    // The same JSON with its keys in another order is an equal setting.
    set_bar(10, custom({{"w", 6}, {"thumb", "round"}}));
    check();
    EXPECT_EQ(bar_of(10), first);
    EXPECT_EQ(calls.size(), 1u);
    // A changed setting makes a new bar in the old one's place.
    set_bar(10, custom({{"w", 8}}));
    check();
    ASSERT_TRUE(bar_of(10));
    EXPECT_NE(*bar_of(10), *first);
    EXPECT_FALSE(h.core.ids.contains(*first));
    EXPECT_EQ(children(10), std::vector<uint32_t>{*bar_of(10)});
    uint32_t second = *bar_of(10);
    set_bar(10, hidden());
    check();
    EXPECT_FALSE(bar_of(10));
    EXPECT_FALSE(h.core.ids.contains(second));
    EXPECT_FALSE(h.core.comps().instance(second));
    EXPECT_TRUE(children(10).empty());
    EXPECT_TRUE(h.core.settling.bars.hosts.empty());
    // Releasing again does nothing.
    scrollbars::release(h.core, h.key(10));
}

// What the hooks below were handed, one line per call: the hook, the node, the axis, the view's own
// object and the installed theme.
std::vector<std::string>& hook_calls() {
    static std::vector<std::string> calls;
    return calls;
}
std::string described(const char* hook, const element::component::BuiltInScrollbar& bar) {
    std::string theme = "none";
    if (bar.theme) theme = bar.theme->peek<std::string>() ? *bar.theme->peek<std::string>() : "other";
    return std::string(hook) + " " + std::to_string(bar.node) + (bar.horizontal ? " horizontal" : " vertical") +
           " own=" + (bar.json ? bar.json->dump() : "none") + " theme=" + theme;
}
std::optional<ElNode> library_hook(const element::component::BuiltInScrollbar& bar) {
    hook_calls().push_back(described("library", bar));
    return element::component::component_element<BarView>({});
}
std::optional<ElNode> script_hook(const element::component::BuiltInScrollbar& bar) {
    hook_calls().push_back(described("script", bar));
    return element::component::component_element<BarView>({});
}

TEST_F(BuiltInBars, TheLibrarysHookServesOwnObjectsAndTheInstalledPairTheRestWithItsTheme) {
    hook_calls().clear();
    h.core.set_components(element::component::Registry::ui_set("lib").with_scrollbars(&library_hook));
    h.create(10, Tag::Scroll);
    h.create(12, Tag::Scroll);
    h.insert(1, 10);
    h.insert(1, 12);
    h.prop(12, ops::prop::Horizontal{true});
    set_bar(12, custom({{"mode", "always"}}));
    h.core.pending_scrollbars = {h.key(10), h.key(12)};
    check();
    // Without an installed pair only the view with its own object gets a bar.
    EXPECT_FALSE(bar_of(10));
    ASSERT_TRUE(bar_of(12));
    EXPECT_EQ(hook_calls(), (std::vector<std::string>{R"(library 12 horizontal own={"mode":"always"} theme=none)"}));
    const uint32_t own = *bar_of(12);

    // Installing a pair makes the default views' bars; the theme goes to every hook from now on.
    hook_calls().clear();
    scrollbars::install(h.core, &script_hook, element::call::AnyValue::of(std::string("thin")));
    check();
    ASSERT_TRUE(bar_of(10));
    EXPECT_EQ(bar_of(12), own);  // a view with its own object keeps its bar
    EXPECT_EQ(hook_calls(), (std::vector<std::string>{"script 10 vertical own=none theme=thin"}));
    const uint32_t themed = *bar_of(10);

    // Installing again, even the same theme, makes the dependent bars again.
    hook_calls().clear();
    scrollbars::install(h.core, &script_hook, element::call::AnyValue::of(std::string("thin")));
    check();
    ASSERT_TRUE(bar_of(10));
    EXPECT_NE(*bar_of(10), themed);
    EXPECT_FALSE(h.core.ids.contains(themed));
    EXPECT_EQ(hook_calls().size(), 1u);

    // A hook without a theme installs nothing: the default views lose their bars.
    hook_calls().clear();
    scrollbars::install(h.core, &script_hook, std::nullopt);
    check();
    EXPECT_FALSE(bar_of(10));
    EXPECT_EQ(bar_of(12), own);
    EXPECT_TRUE(hook_calls().empty());
}

TEST_F(BuiltInBars, AMultiLineInputGetsItsBarRightAfterItExceptInsideText) {
    use_makers(true, false);
    h.create(20);
    h.insert(1, 20);
    h.create(22, Tag::Input);
    h.create(24);
    h.insert(20, 22);
    h.insert(20, 24);
    h.prop(22, ops::prop::Multiline{true});
    check();
    ASSERT_TRUE(bar_of(22));
    EXPECT_EQ(children(20), (std::vector<uint32_t>{22, *bar_of(22), 24}));
    EXPECT_EQ(h.core.settling.bars.inputs.at(*bar_of(22)), 22u);

    // Single-line inputs and inputs inside a text's run get none.
    h.prop(22, ops::prop::Multiline{false});
    check();
    EXPECT_FALSE(bar_of(22));
    EXPECT_EQ(children(20), (std::vector<uint32_t>{22, 24}));

    h.create(30, Tag::Text);
    h.insert(1, 30);
    h.create(32, Tag::Input);
    h.insert(30, 32);
    h.prop(32, ops::prop::Multiline{true});
    check();
    EXPECT_FALSE(bar_of(32));
}

TEST_F(BuiltInBars, AMakerThatFailsOrGivesNoComponentLeavesTheHostWithoutABarAndLogs) {
    int attempts = 0;
    BarMakers makers;
    makers.built_in = [&](const std::optional<element::Json>&, const std::shared_ptr<const void>&, uint32_t,
                          bool) -> std::optional<ElNode> {
        ++attempts;
        if (attempts == 1) throw std::runtime_error("no theme");
        if (attempts == 2) {
            ElNode plain;
            plain.tag = Tag::View;
            return plain;
        }
        if (attempts == 3) return std::nullopt;
        return element::component::component_element<BarView>({});
    };
    scrollbars::set_makers(h.core, std::move(makers));
    log::Capture capture;
    h.create(10, Tag::Scroll);
    h.insert(1, 10);
    size_t nodes = h.core.node_count();
    for (int i = 0; i < 3; ++i) {
        h.core.pending_scrollbars.push_back(h.key(10));
        check();
        EXPECT_FALSE(bar_of(10));
        EXPECT_EQ(h.core.node_count(), nodes);
    }
    EXPECT_EQ(capture.messages(scrollbars::TARGET),
              (std::vector<std::string>{"the built-in scroll bar maker failed: no theme",
                                        "the built-in scroll bar is not a component"}));
    // The next check tries again.
    h.core.pending_scrollbars.push_back(h.key(10));
    check();
    EXPECT_TRUE(bar_of(10));
}

TEST_F(BuiltInBars, ABarMadeInTheFirstPhaseIsLaidOutAndPlacedInTheSameRound) {
    use_makers(true, false);
    h.view(10, 1, 200, 150, Tag::Scroll);
    // One commit makes the bar, lays it out and places it over its host.
    std::string sent = h.commit({"Create"});
    auto bar = h.core.ids.get(*bar_of(10));
    ASSERT_TRUE(bar);
    const auto& frame = h.core.node(*bar).last_frame;
    EXPECT_EQ(frame, (std::array<float, 4>{0, 0, 200, 150}));
    EXPECT_NE(sent.find("Create #" + std::to_string(*bar_of(10)) + " "), std::string::npos) << sent;
}

TEST_F(BuiltInBars, BarsAreLaidOutOverTheirHostOnceTheHostHasAFrame) {
    use_makers(true, false);
    h.view(10, 1, 120, 80, Tag::Scroll);
    check();
    ASSERT_TRUE(bar_of(10));
    auto bar = h.core.ids.get(*bar_of(10));
    ASSERT_TRUE(bar);
    // Before the host is laid out there is nothing to cover.
    round::lay_out_bars(h.core);
    EXPECT_FALSE(h.core.node(*bar).has_last_frame());
    h.commit();
    round::lay_out_bars(h.core);
    const auto& frame = h.core.node(*bar).last_frame;
    EXPECT_EQ(frame[2], 120.0f);
    EXPECT_EQ(frame[3], 80.0f);
    const auto& style = h.core.layout.style(*h.core.node(*bar).layout_node);
    EXPECT_EQ(style.position, kiv_layout::Position::Absolute);
    // Nothing changed: laid out again without a new frame.
    h.core.mount.clear();
    round::lay_out_bars(h.core);
    EXPECT_TRUE(h.core.mount.empty());
}

}  // namespace
}  // namespace kiv_core::core
