// The passes over the settled tree: scroll requests into commands and scroll-by items, the tree
// order of native views, the native view that precedes each overlay, and the shaders told to
// picture their inputs again.

#include "kiv-core/core/core.h"
#include "kiv-core/core/round/round_phases.h"
#include "kiv-core/ops/command.h"
#include "kiv-core/ops/prop.h"
#include "kiv-core/shader/compile.h"
#include "kiv-core/testing/core_harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include <string>
#include <vector>

namespace kiv_core::core {
namespace {

using ops::Tag;

std::vector<std::string> item_names(const std::vector<mount::MountItem>& items) {
    std::vector<std::string> out;
    for (const auto& item : items) out.emplace_back(mount::item_name(item));
    return out;
}

class SettledPasses : public ::testing::Test {
protected:
    testing::CoreHarness h;
};

TEST_F(SettledPasses, AScrollRequestBecomesACommandThenAScrollByThatGoesBeforeTheContentSizeWhenScrollingBack) {
    h.view(10, 1, 100, 100, Tag::Scroll);
    h.commit();
    Node& n = h.node(10);
    struct Case {
        const char* name;
        uint8_t mode;
        float delta;
        bool content_in_batch;
        std::vector<std::string> items;
    };
    const Case cases[] = {
        {"absolute and back", 0, -10, true, {"Frame", "ScrollBy", "ScrollContent", "Frame", "Command"}},
        {"forward is appended", 2, 10, true, {"Frame", "ScrollContent", "Frame", "ScrollBy"}},
        {"back without the content item in this batch", 2, -10, false, {"Frame", "ScrollContent", "Frame", "ScrollBy"}},
        {"no request", 255, -10, true, {"Frame", "ScrollContent", "Frame"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        h.core.mount.clear();
        h.core.mount.push_back(mount::item::Frame{0, 0, 1, 1, 10});
        h.core.mount.push_back(mount::item::ScrollContent{100, 500, 10});
        h.core.mount.push_back(mount::item::Frame{0, 0, 1, 1, 12});
        n.scroll()->content_item =
            std::pair(c.content_in_batch ? h.core.batches : h.core.batches + 7, size_t{1});
        n.scroll()->request_mode = c.mode;
        n.scroll()->request_offset = 40;
        n.scroll()->request_delta = c.delta;
        h.core.settling.settled.pending_scrolls = {h.key(10), h.key(10)};
        // The second entry finds the request taken.
        round::list_scrolls(h.core);
        EXPECT_EQ(item_names(h.core.mount), c.items);
        EXPECT_EQ(n.scroll()->request_mode, 255);
        EXPECT_TRUE(h.core.settling.settled.pending_scrolls.empty());
    }
    // A vertical view scrolls along y.
    h.core.mount.clear();
    n.scroll()->request_mode = 1;
    n.scroll()->request_delta = 0;
    h.core.settling.settled.pending_scrolls = {h.key(10)};
    round::list_scrolls(h.core);
    ASSERT_EQ(h.core.mount.size(), 1u);
    const auto& command = std::get<mount::item::Command>(h.core.mount[0]);
    const auto& to = std::get<ops::command::ScrollTo>(*command.command);
    EXPECT_EQ(to.x, 0);
    EXPECT_EQ(to.y, 40);
    EXPECT_TRUE(to.animated);
}

TEST_F(SettledPasses, TheTreeOrderListsNativeViewsWithListChildrenByPosition) {
    h.view(10, 1, 100, 100);
    h.create(12);  // never inserted: no native view
    h.create(20, Tag::List);
    h.insert(1, 20);
    h.create(22, Tag::Cell);
    h.create(24, Tag::Cell);
    h.insert(20, 22);
    h.insert(20, 24);
    h.commit();
    // The second cell lies above the first.
    h.node(22).last_frame = {0, 50, 100, 50};
    h.node(24).last_frame = {0, 0, 100, 50};
    h.core.settling.settled.tree_order_wanted = true;
    h.core.settling.settled.tree_order_dirty = true;
    h.core.mount.clear();
    round::tree_order(h.core);
    ASSERT_EQ(h.core.mount.size(), 1u);
    std::vector<uint32_t> expected;
    for (uint32_t id : {1u, 10u, 20u, 24u, 22u})
        if (h.node(id).created) expected.push_back(id);
    EXPECT_EQ(std::get<mount::item::Order>(h.core.mount[0]).ids, expected);
    EXPECT_FALSE(h.core.settling.settled.tree_order_dirty);
    // The same order is not sent twice.
    h.core.mount.clear();
    h.core.settling.settled.tree_order_dirty = true;
    round::tree_order(h.core);
    EXPECT_TRUE(h.core.mount.empty());
}

TEST_F(SettledPasses, AnOverlaysPrecedingViewIsSentOnlyWhenItChanges) {
    // The overlay's props, as the settled pass sends them, among the items of one batch.
    auto overlay_props = [](const std::vector<mount::MountItem>& items) {
        int sent = 0;
        for (const auto& item : items)
            if (auto* props = std::get_if<mount::item::ViewProps>(&item); props && props->id == 40) ++sent;
        return sent;
    };
    h.view(10, 1, 100, 100);
    h.view(12, 10, 10, 10);
    h.create(40, Tag::Overlay);
    h.insert(10, 40);
    // The commit that places the overlay sends the view that precedes it once.
    std::optional<mount::MountBatch> batch = h.core.commit();
    ASSERT_TRUE(batch);
    EXPECT_EQ(overlay_props(batch->items), 1);
    EXPECT_EQ(h.node(40).root_state()->overlay->preceding, std::optional<uint32_t>(12));
    // Unchanged, it is not sent again, even by a commit that changes the tree elsewhere.
    EXPECT_EQ(h.core.commit(), std::nullopt);
    h.view(14, 1, 10, 10);
    batch = h.core.commit();
    ASSERT_TRUE(batch);
    EXPECT_EQ(overlay_props(batch->items), 0);
    // The earlier sibling goes: the parent precedes the overlay now.
    ASSERT_TRUE(h.core.release(12));
    batch = h.core.commit();
    ASSERT_TRUE(batch);
    EXPECT_EQ(overlay_props(batch->items), 1);
    EXPECT_EQ(h.node(40).root_state()->overlay->preceding, std::optional<uint32_t>(10));
}

TEST_F(SettledPasses, AnOverlayHoldingAListHasNoPrecedingViewAsTheTreeAndItsRolesChange) {
    namespace a = ops::accessibility_prop;
    auto role = [&](uint32_t id, ops::AccessibilityRole r) { h.prop(id, ops::prop::Accessibility{a::Role{r}}); };
    // 10 holds 12, then the overlay 40, which holds 42 and, below it, 44.
    h.view(10, 1, 100, 100);
    h.view(12, 10, 10, 10);
    h.create(40, Tag::Overlay);
    h.insert(10, 40);
    h.view(42, 40, 50, 50);
    h.view(44, 42, 20, 20);
    h.commit();
    ASSERT_EQ(h.node(40).root_state()->overlay->preceding, std::optional<uint32_t>(12));

    // Each step changes what the overlay holds; the commit after it works the preceding view out.
    auto preceding_after = [&](const std::function<void()>& change) {
        change();
        h.commit();
        return h.node(40).root_state()->overlay->preceding;
    };
    struct Step {
        const char* name;
        std::function<void()> change;
        std::optional<uint32_t> preceding;
    };
    const Step steps[] = {
        {"a view inside the overlay becomes a list", [&] { role(44, ops::AccessibilityRole::Listbox); }, std::nullopt},
        {"nothing changes", [] {}, std::nullopt},
        {"it stops being a list", [&] { role(44, ops::AccessibilityRole::None); }, 12},
        {"a menu made apart, not inserted",
         [&] {
             h.create(46);
             h.style(46, testing::CoreHarness::sized(10, 10));
             role(46, ops::AccessibilityRole::Menu);
         },
         12},
        {"the menu inserted on the third level", [&] { h.insert(44, 46); }, std::nullopt},
        {"the menu removed", [&] { ASSERT_TRUE(h.core.release(46)); }, 12},
        {"the overlay itself a menu", [&] { role(40, ops::AccessibilityRole::Menu); }, std::nullopt},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        EXPECT_EQ(preceding_after(step.change), step.preceding);
    }
}


// Shaders that picture the views around them are told to take their pictures again only when
// something they picture changed: what lies beneath a backdrop shader, or what lies inside a
// content shader.
class ShaderInputs : public ::testing::Test {
protected:
    testing::CoreHarness h;
    ShaderInputs() {
        h.core.shader_compiler = std::make_shared<shader::SourceCompiler>();
        // 2 holds, in paint order: 3, the backdrop shader 4 (holding 5), 6, the content shader 7
        // (holding 8), and 9, a shader that pictures nothing.
        h.view(2, 1, 300, 300);
        placed(3, 2, Tag::View);
        placed(4, 2, Tag::Shader);
        h.prop(4, ops::Prop(ops::prop::Source{element::SharedString(
                      "fn shade(uv: vec2f) -> vec4f { return sample_backdrop(uv); }")}));
        h.view(5, 4, 10, 10);
        placed(6, 2, Tag::View);
        placed(7, 2, Tag::ShaderEffect);
        h.prop(7, ops::Prop(ops::prop::Source{element::SharedString(
                      "fn shade(uv: vec2f) -> vec4f { return sample_content(uv); }")}));
        h.view(8, 7, 10, 10);
        placed(9, 2, Tag::Shader);
        h.prop(9, ops::Prop(ops::prop::Source{element::SharedString(
                      "fn shade(uv: vec2f) -> vec4f { return vec4f(1.0); }")}));
        h.commit();
    }
    // Placed on their own, so that a sibling going away moves nobody.
    void placed(uint32_t id, uint32_t parent, Tag tag) {
        h.create(id, tag);
        style::Style style = testing::CoreHarness::sized(50, 50);
        style.layout.position = kiv_layout::Position::Absolute;
        h.style(id, style);
        h.insert(parent, id);
    }
    // The shader-input lines of the next commit.
    std::string inputs() { return h.commit({"ShaderInput"}); }
};

TEST_F(ShaderInputs, OnlyShadersThatPictureAChangeTakeTheirInputsAgain) {
    struct Case {
        const char* name;
        std::function<void()> change;
        const char* inputs;
    };
    auto restyle = [&](uint32_t id) { return [this, id] { h.core.mark(h.key(id), dirty::VIEW_STYLE); }; };
    const Case cases[] = {
        {"an earlier sibling lies beneath the backdrop shader", restyle(3), "ShaderInput #4\n"},
        {"a later sibling lies above it", restyle(6), ""},
        {"a change inside a backdrop shader is not beneath it", restyle(5), ""},
        {"a change inside the content shader", restyle(8), "ShaderInput #7\n"},
        {"the view holding the backdrop shader", restyle(2), "ShaderInput #4\n"},
        {"events change nothing shown above the backdrop or inside the content",
         [this] { h.core.mark(h.key(8), dirty::LISTENERS); }, ""},
        {"a later sibling painted beneath by its z-index",
         [this] {
             h.node(6).z_index = -1;
             h.core.mark(h.key(6), dirty::VIEW_STYLE);
         },
         "ShaderInput #4\n"},
        {"a child removed from beneath", [this] { h.must(ops::op::Remove{2, 3}); }, "ShaderInput #4\n"},
        {"a child removed from inside the content shader", [this] { h.must(ops::op::Remove{7, 8}); },
         "ShaderInput #7\n"},
        {"both at once, each once", [this] {
             h.core.mark(h.key(2), dirty::VIEW_STYLE);
             h.core.mark(h.key(7), dirty::VIEW_STYLE);
         },
         "ShaderInput #4\nShaderInput #7\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        h.node(6).z_index = 0;
        c.change();
        EXPECT_EQ(inputs(), c.inputs);
    }
    EXPECT_TRUE(h.core.settling.settled.removals.empty());
}

TEST_F(ShaderInputs, AReleasedShaderLeavesTheSetAndNothingIsSentForIt) {
    ASSERT_TRUE(h.core.release(4));
    h.core.mark(h.key(3), dirty::VIEW_STYLE);
    EXPECT_EQ(inputs(), "");
    const auto& set = h.core.settling.settled.shader_nodes;
    EXPECT_EQ(std::count(set.begin(), set.end(), 4u), 0);
    EXPECT_EQ(std::count(set.begin(), set.end(), 7u), 1);
}

TEST_F(ShaderInputs, AScreenEffectThatPicturesTheWindowTakesItsInputsWithAnyVisibleChange) {
    h.view(20, 1, 10, 10, Tag::ScreenEffect);
    h.prop(20, ops::Prop(ops::prop::Source{element::SharedString(
                   "fn shade(uv: vec2f) -> vec4f { return sample_content(uv); }")}));
    h.commit();
    h.core.mark(h.key(6), dirty::VIEW_STYLE);
    EXPECT_EQ(inputs(), "ShaderInput #20\n");
    EXPECT_EQ(inputs(), "") << "no batch, nothing to picture";
}

}  // namespace
}  // namespace kiv_core::core
