// The dirty flush in the round: one item per changed aspect in the fixed order, nothing for nodes
// without views, a bound on the passes a text with an inline view can ask for, the animated
// bindings a view gets (its drawing's slots; never a `top` or `left`), and a native component's
// changed props.

#include "kiv-core/animation/ops.h"
#include "kiv-core/canvas/drawing.h"
#include "kiv-core/core/core.h"
#include "kiv-core/log/log.h"
#include "kiv-core/ops/prop.h"
#include "kiv-core/testing/core_harness.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kiv_core {
namespace kt = kiv_core::testing;
namespace dirty = core::dirty;

namespace {

struct RoundFlush : ::testing::Test {
    kt::CoreHarness h;
    RoundFlush() {
        h.view(2, 1, 50, 50, ops::Tag::Scroll);
        h.commit();
    }
};

struct AspectCase {
    const char* name;
    uint32_t bits;
    const char* items;
};

TEST_F(RoundFlush, EachMarkedAspectGivesOneItemInTheFixedOrder) {
    const AspectCase cases[] = {
        {"style before scroll configuration", dirty::SCROLL | dirty::VIEW_STYLE, "ViewStyle #2\nScrollConfig #2\n"},
        {"scroll configuration, behaviour, refreshing",
         dirty::REFRESHING | dirty::SCROLL_SETTINGS | dirty::SCROLL, "ScrollConfig #2\nScrollBehavior #2\nRefreshing #2 false\n"},
        {"props make the label redundant", dirty::ACCESSIBILITY_LABEL | dirty::VIEW_PROPS, "ViewProps #2\n"},
        {"the label alone", dirty::ACCESSIBILITY_LABEL, "AccessibilityLabel #2\n"},
        {"gestures after the scroll aspects, before props",
         dirty::VIEW_PROPS | dirty::GESTURES | dirty::SCROLL, "ScrollConfig #2\nGestures #2\nViewProps #2\n"},
    };
    for (const AspectCase& c : cases) {
        SCOPED_TRACE(c.name);
        h.core.mark(h.key(2), c.bits);
        // Marked twice before the flush: queued once, one item per aspect.
        h.core.mark(h.key(2), c.bits);
        EXPECT_EQ(h.core.marked.size(), 1u);
        std::string listing = h.commit();
        // Only the node's aspect items; layout is untouched by these marks.
        std::string kept;
        for (size_t at = 0; at < listing.size();) {
            size_t end = listing.find('\n', at) + 1;
            std::string line = listing.substr(at, end - at);
            if (line.find("#2") != std::string::npos && line.rfind("Frame", 0) != 0) kept += line;
            at = end;
        }
        EXPECT_EQ(kept, c.items);
    }
}

TEST_F(RoundFlush, ANodeWithoutAViewGetsNoItems) {
    h.create(3);
    h.core.mark(h.key(3), dirty::VIEW_STYLE | dirty::VIEW_PROPS);
    EXPECT_EQ(h.commit(), "");
    EXPECT_TRUE(h.core.marked.empty());
    EXPECT_EQ(h.node(3).dirty, 0u);
}

TEST_F(RoundFlush, AnInlineViewWhoseLayoutNeverFillsStopsTheFlushAfterSixteenPasses) {
    log::Capture logs;
    h.create(10, ops::Tag::Text);
    h.insert(1, 10);
    h.create(11, ops::Tag::Image);
    h.style(11, kt::CoreHarness::sized(8, 8));
    h.insert(10, 11);
    h.commit();
    // The text was laid out with its inline view; the view's layout empties on its own while the
    // text keeps its layout, so flushing the text never fills it.
    ASSERT_EQ(h.core.cycle.inline_view_texts.texts(), std::vector<core::Key>{h.key(10)});
    const uint32_t view_layout = *h.node(11).layout_node;
    h.core.layout.clear_cache(view_layout);
    // A text refresh lays its views out; one that cannot refresh (no text context) never does.
    *h.core.layout.context(*h.node(10).layout_node) = core::ImageContext{};
    h.core.mark(h.key(2), dirty::VIEW_STYLE);
    h.commit();
    EXPECT_EQ(h.core.cycle.last_flush_passes, core::MAX_FLUSH_PASSES);
    EXPECT_EQ(logs.messages("kiv_core::core::commit"),
              std::vector<std::string>{"the dirty flush stopped after 16 passes with 1 nodes left for the next round"});
}

TEST_F(RoundFlush, ATextWithoutLostViewsFlushesOnce) {
    log::Capture logs;
    h.core.mark(h.key(2), dirty::VIEW_STYLE);
    h.commit();
    EXPECT_EQ(h.core.cycle.last_flush_passes, 1u);
    EXPECT_TRUE(logs.messages("kiv_core::core::commit").empty());
}


// --- animated bindings ---

const mount::item::AnimatedBindings* bindings_of(const kt::CoreHarness& h, uint32_t id) {
    for (const auto& item : h.sink.last().items)
        if (auto* b = std::get_if<mount::item::AnimatedBindings>(&item); b && b->id == id) return b;
    return nullptr;
}

TEST_F(RoundFlush, ADrawingsAnimatedArgumentsAreBoundByTheirSlots) {
    h.view(3, 1, 40, 40, ops::Tag::Canvas);
    h.commit();
    auto drawing = std::make_shared<canvas::Drawing>();
    drawing->ops.push_back(canvas::op::BeginPath{});
    drawing->slot(71);
    drawing->slot(72);
    h.must(ops::op::Draw{3, drawing});
    h.commit();
    const auto* bound = bindings_of(h, 3);
    ASSERT_TRUE(bound) << "new animated arguments rebind the view";
    const uint32_t uniform = animation::ops::prop_kind::UNIFORM;
    EXPECT_EQ(bound->bindings, (std::vector<style::LiveBinding>{{uniform, 71}, {uniform | 1u << 16, 72}}))
        << "one binding per slot, the slot's index as its key";
}

TEST_F(RoundFlush, AnAnimatedTopOrLeftNeverReachesThePlatformAndIsWarnedAboutOnceOffASticky) {
    const uint32_t opacity = animation::ops::prop_kind::OPACITY;
    auto bound_style = [](style::StyleKey key, bool sticky) {
        style::Style s = kt::CoreHarness::sized(20, 20);
        s.sticky = sticky;
        s.live = {{animation::ops::prop_kind::OTHER | uint32_t(key) << 8, 90}, {animation::ops::prop_kind::OPACITY, 91}};
        return s;
    };
    struct Case {
        const char* name;
        style::StyleKey key;
        bool sticky;
        std::vector<std::string> warnings;
    };
    const Case cases[] = {
        {"top on a sticky view", style::StyleKey::Top, true, {}},
        {"top on a plain view", style::StyleKey::Top, false,
         {"an animated `top` / `left` only moves a `position: sticky` view's sticking point; it is ignored on view 11"}},
        {"left on another plain view: warned already", style::StyleKey::Left, false, {}},
    };
    uint32_t id = 10;
    log::Capture logs;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        logs.clear();
        h.view(id, 1, 20, 20);
        h.commit();
        h.style(id, bound_style(c.key, c.sticky));
        h.commit();
        const auto* bound = bindings_of(h, id);
        ASSERT_TRUE(bound);
        EXPECT_EQ(bound->bindings, (std::vector<style::LiveBinding>{{opacity, 91}}));
        EXPECT_EQ(logs.messages("js"), c.warnings);
        ++id;
    }
}


TEST_F(RoundFlush, ANativeComponentGetsItsChangedPropsExceptThoseAnAnimationDrives) {
    h.view(3, 1, 40, 40, ops::Tag::Native);
    h.commit();
    auto prop = [](const char* name, std::optional<int> value) {
        std::optional<ops::JsonValue> json;
        if (value) json = ops::JsonValue{element::Json(*value)};
        return ops::Prop(ops::prop::ComponentProp{ops::NamedValue{element::SharedString(name), json}});
    };
    log::Capture logs;
    h.prop(3, prop("zoom", 2));
    h.commit();
    EXPECT_EQ(logs.messages("js"), std::vector<std::string>{"a <native> element without `component`"});

    h.prop(3, ops::prop::Component{element::SharedString("Map")});
    // An animated number drives `tilt`.
    h.prop(3, ops::Prop(ops::prop::ComponentNumber{
                  ops::NamedAnimated{element::SharedString("tilt"), ops::AnimatedRef{41, 0}}}));
    h.prop(3, prop("tilt", 5));
    h.commit();
    std::vector<std::string> sent;
    for (const auto& item : h.sink.last().items)
        if (auto* p = std::get_if<mount::item::NativeComponentProps>(&item))
            for (const auto& [name, value] : p->props) sent.push_back(name.str());
    EXPECT_EQ(sent, std::vector<std::string>{"zoom"}) << "the driven prop is left to the animator";

    h.prop(3, prop("tilt", std::nullopt));
    EXPECT_EQ(h.commit({"NativeComponentProps"}), "") << "nothing changed that is not driven: no item";
}

TEST_F(RoundFlush, APropLeftByItsAnimatedNumberIsSentAsAPlainValueAgain) {
    h.view(3, 1, 40, 40, ops::Tag::Native);
    h.prop(3, ops::prop::Component{element::SharedString("Map")});
    h.commit();
    auto number = [](std::optional<uint32_t> value) {
        std::optional<ops::AnimatedRef> ref;
        if (value) ref = ops::AnimatedRef{*value, 0};
        return ops::Prop(ops::prop::ComponentNumber{ops::NamedAnimated{element::SharedString("tilt"), ref}});
    };
    auto sent = [&] {
        std::vector<std::string> names;
        for (const auto& item : h.sink.last().items)
            if (auto* p = std::get_if<mount::item::NativeComponentProps>(&item))
                for (const auto& [name, value] : p->props) names.push_back(name.str() + (value ? "=" : " removed"));
        return names;
    };
    h.prop(3, number(41));
    h.prop(3, ops::Prop(ops::prop::ComponentProp{
                  ops::NamedValue{element::SharedString("tilt"), ops::JsonValue{element::Json(5)}}}));
    h.commit();
    EXPECT_EQ(sent(), std::vector<std::string>{});
    EXPECT_TRUE(h.node(3).component()->is_bound("tilt"));

    h.prop(3, number(42));
    h.commit();
    EXPECT_TRUE(h.node(3).component()->is_bound("tilt")) << "another animated value still drives it";

    h.prop(3, number(std::nullopt));
    h.commit();
    EXPECT_FALSE(h.node(3).component()->is_bound("tilt"));
    EXPECT_EQ(sent(), std::vector<std::string>{"tilt="}) << "the plain value takes over again";
    EXPECT_EQ(h.node(3).component()->bound.size(), 0u);
}

}  // namespace
}  // namespace kiv_core
