// The class environment, the appearance choice and the class theme: which nodes each change
// restyles, the appearance item, and the theme's warnings.

#include "kiv-core/classes/class_list.h"
#include "kiv-core/core/core.h"
#include "kiv-core/log/log.h"
#include "kiv-core/ops/prop.h"
#include "kiv-core/platform/environment.h"
#include "kiv-core/style/patch.h"
#include "kiv-core/testing/core_harness.h"

#include <gtest/gtest.h>

#include <functional>

namespace kiv_core::core_classes_env_test {
namespace kt = kiv_core::testing;
namespace cc = kiv_core::core::classes;
using V = style::StyleValue;

namespace {

uint64_t pack(std::array<uint8_t, 5> bytes) {
    uint64_t packed = 0;
    for (size_t i = 0; i < bytes.size(); ++i) packed |= uint64_t(bytes[i]) << (8 * i);
    return packed;
}

struct ClassEnvironment : ::testing::Test {
    kt::CoreHarness h;

    void prop(uint32_t id, ops::Prop p) { h.prop(id, std::move(p)); }
    void child(uint32_t id, std::string classes) {
        h.create(id);
        h.insert(1, id);
        prop(id, ops::prop::Class{std::move(classes)});
    }
    // Swaps every node's inline style behind the core's back, so that the next batch names exactly
    // the nodes that were restyled.
    void stale_inline(std::initializer_list<uint32_t> ids) {
        auto patch = std::make_shared<style::StylePatch>();
        style::Style scratch;
        // A new opacity each time, so that the swap shows even after an earlier one.
        m_opacity = m_opacity == 0.5f ? 0.25f : 0.5f;
        EXPECT_TRUE(patch->set(scratch, "opacity", V::num(m_opacity)));
        for (uint32_t id : ids) h.node(id).patch = patch;
    }
    std::string restyled() {
        std::string listing = h.commit({"ViewStyle"});
        std::string ids;
        size_t at = 0;
        while ((at = listing.find('#', at)) != std::string::npos) {
            size_t end = listing.find_first_of(" \n", at);
            ids += listing.substr(at, end - at);
            at = end;
        }
        return ids;
    }

private:
    float m_opacity = 1.0f;
};

TEST_F(ClassEnvironment, EachByteRestylesOnlyTheNodesThatReadIt) {
    child(2, "dark:bg-[#111111]");
    child(3, "motion-reduce:bg-[#222222]");
    child(4, "pointer-fine:bg-[#333333]");
    child(5, "terminal:bg-[#444444]");
    child(6, "bg-[#555555]");
    child(7, "ios:bg-[#666666]");
    child(8, "hover:bg-[#777777]");
    h.commit();
    struct Case {
        const char* name;
        std::array<uint8_t, 5> bytes;
        const char* restyled;
    };
    // Starting each time from all zero. The platform byte restyles the node whose only conditional
    // rule reads the platform (#7) and no other.
    const Case cases[] = {
        {"dark", {1, 0, 0, 0, 0}, "#2"},
        {"reduced motion", {0, 1, 0, 0, 0}, "#3"},
        {"fine pointer", {0, 0, 1, 0, 0}, "#4#5"},
        {"terminal", {0, 0, 0, 1, 0}, "#4#5"},
        {"platform", {0, 0, 0, 0, 3}, "#7"},
        {"nothing", {0, 0, 0, 0, 0}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        h.core.apply_class_environment(pack({0, 0, 0, 0, 0}));
        h.commit();
        stale_inline({2, 3, 4, 5, 6, 7, 8});
        h.core.apply_class_environment(pack(c.bytes));
        EXPECT_EQ(restyled(), c.restyled);
        // Put the inline styles back in step.
        for (uint32_t id : {2u, 3u, 4u, 5u, 6u, 7u, 8u}) h.core.restyle(h.key(id));
        h.commit();
    }
}

TEST_F(ClassEnvironment, APlatformChangeAppliesRulesThatReadOnlyThePlatform) {
    child(2, "bg-[#111111] android:bg-[#222222]");
    EXPECT_EQ(h.commit({"ViewStyle"}), "ViewStyle #2 background 111111ff\n");
    h.core.apply_class_environment(pack({0, 0, 0, 0, 1}));
    EXPECT_EQ(h.commit({"ViewStyle"}), "ViewStyle #2 background 222222ff\n");
    h.core.apply_class_environment(pack({0, 0, 0, 0, 2}));
    EXPECT_EQ(h.commit({"ViewStyle"}), "ViewStyle #2 background 111111ff\n");
}

TEST_F(ClassEnvironment, DarkRulesFollowTheByte) {
    child(2, "bg-[#ffffff] dark:bg-[#000000]");
    EXPECT_EQ(h.commit({"ViewStyle"}), "ViewStyle #2 background ffffffff\n");
    h.core.apply_class_environment(pack({1, 0, 0, 0, 0}));
    EXPECT_EQ(h.commit({"ViewStyle"}), "ViewStyle #2 background 000000ff\n");
    // The same environment again costs a comparison and sends nothing.
    h.core.apply_class_environment(pack({1, 0, 0, 0, 0}));
    EXPECT_EQ(h.commit(), "");
}

TEST_F(ClassEnvironment, ChoosingLightOverADarkSystemRestylesDarkRules) {
    child(2, "bg-[#ffffff] dark:bg-[#000000]");
    child(3, "bg-[#123456]");
    h.core.class_core.system_dark = true;
    h.core.apply_class_environment(pack({1, 0, 0, 0, 0}));
    h.commit();
    stale_inline({3});
    prop(1, ops::prop::Appearance{ops::Appearance::Light});
    EXPECT_EQ(h.core.class_core.environment[0], 0);
    EXPECT_EQ(h.commit({"Appearance", "ViewStyle"}), "Appearance\nViewStyle #2 background ffffffff\n");
    prop(1, ops::prop::Appearance{ops::Appearance::Light});
    EXPECT_EQ(h.commit(), "");
    prop(1, ops::prop::Appearance{ops::Appearance::System});
    EXPECT_EQ(h.core.class_core.environment[0], 1);
}

TEST_F(ClassEnvironment, ComponentsReadTheDarkThatTheAppearanceDecides) {
    h.core.class_core.system_dark = true;
    struct Step {
        ops::Appearance appearance;
        bool dark;
    };
    const Step steps[] = {{ops::Appearance::Light, false}, {ops::Appearance::System, true}};
    for (const Step& s : steps) {
        prop(1, ops::prop::Appearance{s.appearance});
        ASSERT_TRUE(h.core.surroundings.environment);
        EXPECT_EQ(h.core.surroundings.environment->dark, s.dark);
        EXPECT_EQ(h.core.class_core.environment[0], s.dark ? 1 : 0);
    }
}

TEST_F(ClassEnvironment, AnEnvironmentChangeRefreshesPartsWithClassLists) {
    h.create(2, ops::Tag::Screen);
    h.insert(1, 2);
    prop(2, ops::prop::HeaderClass{"bg-[#101010]"});
    h.commit();
    EXPECT_EQ(h.node(2).dirty, 0u);
    h.core.apply_class_environment(pack({0, 1, 0, 0, 0}));
    EXPECT_TRUE(h.node(2).dirty & core::dirty::SCREEN);
}

TEST_F(ClassEnvironment, ThemeReportsSkippedEntriesAndParsesTextsAgain) {
    log::Capture capture;
    child(2, "bg-brand nonsense-class");
    prop(2, ops::prop::HeaderClass{"text-brand"});
    EXPECT_EQ(h.node(2).view_style->background_color.value, 0u);
    capture.clear();
    prop(1, ops::prop::ClassTheme{R"({"colors": {"brand": "#0a0b0c"}, "spacing": "wide"})"});
    std::vector<std::string> messages = capture.messages("kiv_core::core::classes");
    ASSERT_GE(messages.size(), 2u);
    EXPECT_NE(messages[0].find(", ignored"), std::string::npos) << messages[0];
    EXPECT_EQ(messages.back(), "unknown classes: nonsense-class");
    EXPECT_EQ(h.node(2).view_style->background_color.value, 0x0A0B0CFFu);
    ASSERT_TRUE(h.core.part_resolved(h.key(2), cc::Part::Header));
    EXPECT_EQ(h.core.part_resolved(h.key(2), cc::Part::Header)->text.color, style::Color(0x0A0B0CFFu));
    EXPECT_EQ(h.node(2).cls.parts->part_class_strings.size(), 1u);
}

TEST_F(ClassEnvironment, AThemeThatIsNoObjectChangesNothing) {
    log::Capture capture;
    child(2, "bg-[#222222]");
    auto before = h.node(2).cls.classes;
    prop(1, ops::prop::ClassTheme{"[1, 2]"});
    std::vector<std::string> messages = capture.messages("kiv_core::core::classes");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind("class theme: ", 0), 0u) << messages[0];
    EXPECT_EQ(h.node(2).cls.classes, before);
}

TEST_F(ClassEnvironment, AViewportChangeRestylesBreakpointAndOrientationRules) {
    child(2, "md:bg-[#0000aa]");
    child(3, "landscape:bg-[#00aa00]");
    child(4, "bg-[#aa0000]");
    child(5, "hover:bg-[#aaaaaa]");
    h.commit();
    stale_inline({2, 3, 4, 5});
    h.core.set_viewport(800, 1000);
    EXPECT_EQ(restyled(), "#2#3");
    EXPECT_EQ(h.node(2).view_style->background_color.value, 0x0000AAFFu);
    EXPECT_EQ(h.node(3).view_style->background_color.value, 0u);
}


// Nodes built alike share one class list; what else they differ in (a state, the colour they
// inherit, an inline style, their place under a spacing parent, the direction) still decides each
// one's style after a switch: each ends as a restyle of its own leaves it.
TEST_F(ClassEnvironment, NodesSharingAClassListKeepTheirOwnInputsThroughASwitch) {
    const std::string shared = "bg-[#ffffff] dark:bg-[#000000] hover:bg-[#ff0000] border-2 border-current "
                               "dark:opacity-50";
    auto add = [&](uint32_t id, uint32_t parent, const std::string& classes) {
        h.create(id);
        h.insert(parent, id);
        prop(id, ops::prop::Class{classes});
    };
    add(2, 1, "space-y-3 text-[#0000ff] dark:text-[#00ff00]");
    for (uint32_t id : {3u, 4u, 5u}) add(id, 2, shared);
    add(6, 1, shared);
    add(7, 1, shared);
    add(8, 1, shared);
    add(9, 1, "");
    add(10, 9, shared);
    ASSERT_TRUE(h.apply(ops::op::SetStyle{7, kt::CoreHarness::patch_of({{"opacity", V::num(0.25f)}}), nullptr}));
    ASSERT_TRUE(h.apply(ops::op::SetStyle{9, kt::CoreHarness::patch_of({{"direction", V::str("rtl")}}), nullptr}));
    h.commit();
    h.core.set_node_states(h.key(8), 0x0002);
    h.core.set_node_states(h.key(4), 0x0002);
    h.commit();

    const uint32_t ids[] = {3, 4, 5, 6, 7, 8, 10};
    for (bool dark : {true, false, true, false}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        h.core.apply_class_environment(pack({uint8_t(dark), 0, 0, 0, 0}));
        h.commit();
        std::vector<style::ViewStyle> views;
        std::vector<kiv_layout::Style> layouts;
        for (uint32_t id : ids) {
            views.push_back(*h.node(id).view_style);
            layouts.push_back(h.core.layout.style(*h.node(id).layout_node));
        }
        for (uint32_t id : ids) h.core.restyle(h.key(id));
        EXPECT_EQ(h.commit({"ViewStyle"}), "");
        for (size_t i = 0; i < std::size(ids); ++i) {
            SCOPED_TRACE(ids[i]);
            EXPECT_TRUE(*h.node(ids[i]).view_style == views[i]);
            EXPECT_TRUE(h.core.layout.style(*h.node(ids[i]).layout_node) == layouts[i]);
        }
    }
    // What tells them apart: the hovered rows, the inherited colour of the borders, the inline
    // opacity over the class one, and the spacing the last row does not get.
    EXPECT_EQ(h.node(4).view_style->background_color.value, 0xFF0000FFu);
    EXPECT_EQ(h.node(8).view_style->background_color.value, 0xFF0000FFu);
    EXPECT_EQ(h.node(3).view_style->background_color.value, 0xFFFFFFFFu);
    EXPECT_EQ(h.node(3).view_style->borders.colors[0].value, 0x0000FFFFu);
    h.core.apply_class_environment(pack({1, 0, 0, 0, 0}));
    h.commit();
    EXPECT_EQ(h.node(3).view_style->background_color.value, 0x000000FFu);
    EXPECT_EQ(h.node(3).view_style->borders.colors[0].value, 0x00FF00FFu);
    EXPECT_NE(h.node(6).view_style->borders.colors[0].value, 0x00FF00FFu);
    EXPECT_EQ(h.node(7).view_style->opacity, 0.25f);
    EXPECT_EQ(h.node(6).view_style->opacity, 0.5f);
    EXPECT_NE(h.core.layout.style(*h.node(3).layout_node).margin.bottom,
              h.core.layout.style(*h.node(5).layout_node).margin.bottom);
}

// Nodes whose classes and inline styles resolve alike hold one inline style and one record of the
// class-derived properties, though each was given a patch of its own; a node that comes to differ
// takes its own and leaves the others' alone.
TEST_F(ClassEnvironment, NodesResolvingAlikeHoldOneInlineStyleAndOnePropertyRecord) {
    auto given = [&](uint32_t id, float opacity) {
        ASSERT_TRUE(h.apply(
            ops::op::SetStyle{id, kt::CoreHarness::patch_of({{"opacity", V::num(opacity)}}), nullptr}));
    };
    for (uint32_t id : {2u, 3u, 4u}) {
        child(id, "select-none bg-[#00aa00]");
        given(id, 0.5f);
    }
    h.commit();
    for (uint32_t id : {2u, 3u, 4u}) {
        SCOPED_TRACE(id);
        ASSERT_TRUE(h.node(id).cls.class_props);
        EXPECT_EQ(h.node(id).cls.class_props->extra_bool, std::optional<bool>(false));
        EXPECT_EQ(h.node(id).view_style->opacity, 0.5f);
        EXPECT_EQ(h.node(id).view_style->background_color.value, 0x00AA00FFu);
    }
    EXPECT_EQ(h.node(3).patch, h.node(2).patch);
    EXPECT_EQ(h.node(4).patch, h.node(2).patch);
    EXPECT_EQ(h.node(3).cls.class_props.get(), h.node(2).cls.class_props.get());
    EXPECT_EQ(h.node(4).cls.class_props.get(), h.node(2).cls.class_props.get());

    given(3, 0.25f);
    prop(4, ops::prop::Class{"bg-[#00aa00]"});
    h.commit();
    EXPECT_EQ(h.node(3).view_style->opacity, 0.25f);
    EXPECT_NE(h.node(3).patch, h.node(2).patch);
    ASSERT_TRUE(h.node(3).cls.class_props);
    EXPECT_TRUE(*h.node(3).cls.class_props == *h.node(2).cls.class_props);
    EXPECT_FALSE(h.node(4).cls.class_props);
    EXPECT_EQ(h.node(4).view_style->opacity, 0.5f);
    EXPECT_EQ(h.node(2).view_style->opacity, 0.5f);
    ASSERT_TRUE(h.node(2).cls.class_props);
    EXPECT_EQ(h.node(2).cls.class_props->extra_bool, std::optional<bool>(false));
}

// A node styled with a class list no other node holds at the moment still resolves it under the
// environment and viewport in force then, not as the list resolved for the nodes that held it before.
TEST_F(ClassEnvironment, AListTakenUpAgainAfterAChangeResolvesUnderTheNewInputs) {
    struct Case {
        const char* name;
        const char* classes;
        std::function<void(kt::CoreHarness&)> change;
    };
    const Case cases[] = {
        {"dark", "bg-[#222222] dark:bg-[#111111]",
         [](kt::CoreHarness& h) { h.core.apply_class_environment(pack({1, 0, 0, 0, 0})); }},
        {"viewport", "bg-[#222222] md:bg-[#111111]",
         [](kt::CoreHarness& h) { h.core.set_viewport(800, 1000); }},
    };
    for (const Case& c : cases) {
        kt::CoreHarness fresh;
        auto add = [&](uint32_t id, const char* classes) {
            fresh.create(id);
            fresh.insert(1, id);
            fresh.prop(id, ops::prop::Class{classes});
        };
        add(2, c.classes);
        fresh.commit();
        EXPECT_EQ(fresh.node(2).view_style->background_color.value, 0x222222FFu) << c.name;
        // No node holds the list when the input changes, so none is restyled by the change.
        fresh.prop(2, ops::prop::Class{"bg-[#333333]"});
        fresh.commit();
        c.change(fresh);
        add(3, c.classes);
        fresh.commit();
        EXPECT_EQ(fresh.node(3).view_style->background_color.value, 0x111111FFu) << c.name;
        fresh.prop(2, ops::prop::Class{c.classes});
        fresh.commit();
        EXPECT_EQ(fresh.node(2).view_style->background_color.value, 0x111111FFu) << c.name;
    }
}

}  // namespace
}  // namespace kiv_core::core_classes_env_test
