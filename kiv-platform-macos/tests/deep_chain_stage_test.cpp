// A script application whose page holds a chain of views a hundred thousand levels deep, built top
// down (each view appended to a parent already in place) and bottom up (each parent made around the
// chain below it): it mounts, lays out and composites through the real driver and surface, and goes
// again when the page drops it, on the threads' own stacks.

#include "kiv-core/element/component/root.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include "kiv-engine/script/script.h"
#include "kiv-platform-macos/view/kiv_view.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace kiv_platform_macos::testing {
namespace {

namespace component = kiv_core::element::component;

// `{order}` is "down" or "up"; the deepest view is a text, so its place shows whether layout reached it.
constexpr std::string_view CHAIN_BUNDLE = R"(
import { element, insert, append, prop } from "kiv:rt";
import { signal, mount } from "kiv";

const LEVELS = 100000;
const shown = signal(true);

function chain(order) {
  const leaf = element("text");
  prop(leaf, "style", { fontSize: 14, color: "#202020" });
  insert(leaf, "deepest");
  if (order === "down") {
    const top = element("view");
    let at = top;
    for (let i = 1; i < LEVELS - 1; i++) {
      const next = element("view");
      append(at, next);
      at = next;
    }
    append(at, leaf);
    return top;
  }
  let at = leaf;
  for (let i = 1; i < LEVELS; i++) {
    const up = element("view");
    append(up, at);
    at = up;
  }
  return at;
}

function Page() {
  const page = element("view");
  prop(page, "style", { flexGrow: 1, backgroundColor: "#f0f0f4" });
  const drop = element("view");
  prop(drop, "style", { width: 120, height: 40, backgroundColor: "#285ac8" });
  prop(drop, "onPress", () => shown.set(false));
  const label = element("text");
  insert(label, "Drop");
  append(drop, label);
  append(page, drop);
  const made = chain("{order}");
  insert(page, () => (shown() ? made : null));
  return page;
}

mount(Page);
)";

StageOptions chain_window(std::string_view order) {
    StageOptions options;
    options.width = 300;
    options.height = 200;
    auto script = std::make_shared<kiv_engine::script::ScriptSource>();
    std::string bundle(CHAIN_BUNDLE);
    bundle.replace(bundle.find("{order}"), 7, order);
    script->bundle = std::move(bundle);
    options.script = std::move(script);
    options.wait = std::chrono::minutes(3);
    return options;
}

// The stage's own listing walks the tree by recursion and each view's ancestors for its frame:
// this walk goes down the first subviews in a loop, adding up the frames on the way.
struct Descent {
    int node_views = 0;
    std::optional<kiv_host::geometry::Rect> deepest;  // the text's frame in the window
};

Descent descend(AppStage& stage) {
    Descent out;
    const view::NativeView* at = stage.root_view().get();
    float x = 0, y = 0;
    while (at) {
        const auto frame = at->frame();
        x += frame.x;
        y += frame.y;
        if (const auto* kiv = view::KivView::from(const_cast<view::NativeView*>(at))) {
            ++out.node_views;
            if (kiv->state().text && kiv->state().text->text && kiv->state().text->text->text == "deepest")
                out.deepest = kiv_host::geometry::Rect{x, y, frame.width, frame.height};
        }
        const auto origin = at->bounds_origin();
        x -= origin.x;
        y -= origin.y;
        // The chain is the page's last subview; elsewhere the first is the way down.
        const auto& subs = at->subviews();
        at = subs.empty() ? nullptr : subs.back().get();
    }
    return out;
}

TEST(DeepChainStage, AHundredThousandLevelsMountShowAndGoBuiltEitherWay) {
    for (const char* order : {"down", "up"}) {
        SCOPED_TRACE(order);
        AppStage stage(component::Root{}, chain_window(order));
        ASSERT_TRUE(stage.started());
        const auto shown = descend(stage);
        EXPECT_GE(shown.node_views, 100'000);
        ASSERT_TRUE(shown.deepest);
        EXPECT_GT(shown.deepest->width, 0);
        EXPECT_EQ(shown.deepest->y, 40);
        // Composited: the text's ink shows under the button.
        auto shot = stage.screenshot();
        ASSERT_TRUE(shot);
        bool ink = false;
        for (int x = 0; x < 80 && !ink; ++x)
            for (int y = 42; y < 58 && !ink; ++y) ink = (shot->pixel(x, y) & 0xff) < 0x80;
        EXPECT_TRUE(ink);

        ASSERT_TRUE(stage.click(60, 20));
        const auto left = descend(stage);
        EXPECT_FALSE(left.deepest);
        EXPECT_LT(left.node_views, 10);
    }
}

}  // namespace
}  // namespace kiv_platform_macos::testing
