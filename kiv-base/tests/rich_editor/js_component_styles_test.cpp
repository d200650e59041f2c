// A script application's `RichEditor` styled from its `styles` and `classes` props: a node table's
// entry for an attribute part name overrides the plain type name's (a first-level heading drawn at
// 28 points where headings are at 20), a mark's style reaches its span, and a class record the
// script changes through a signal restyles the mounted text in place, not made anew.

#include "kiv-base/tests/rich_editor/js_support.h"
#include "kiv-core/element/component/root.h"

#include <string>
#include <vector>

namespace {

using rich_js::Lines;
namespace services = kiv_platform_macos::testing::services;
using kiv_platform_macos::testing::AppStage;

constexpr std::string_view STYLES_BUNDLE = R"js(
import { element, append, prop } from "kiv:rt";
import { mount, signal } from "kiv";
import { RichEditor } from "kiv/base";
const padded = signal({ content: "p-[0px]" });
const text = (t, marks) => (marks ? { type: "text", text: t, marks } : { type: "text", text: t });
function Page() {
  const page = element("view");
  prop(page, "style", { flexGrow: 1, flexDirection: "column", backgroundColor: "#ffffff" });
  const box = element("view");
  prop(box, "style", { width: 400, height: 300 });
  append(box, RichEditor({
    content: { type: "doc", content: [
      { type: "heading", attrs: { level: 1 }, content: [text("One")] },
      { type: "heading", attrs: { level: 2 }, content: [text("Two")] },
      { type: "paragraph", content: [text("plain "), text("big", [{ type: "bold" }])] },
      { type: "paragraph", content: [text("small")] },
    ] },
    styles: {
      nodes: { heading: { fontSize: 20 }, "heading[level=1]": { fontSize: 28 }, paragraph: { fontSize: 10 } },
      marks: { bold: { fontSize: 30 } },
    },
    get classes() { return padded(); },
  }));
  append(page, box);
  return page;
}
mount(Page);
globalThis.pad = () => { padded.set({ content: "p-[20px]" }); log("padded"); };
setTimeout(() => pad(), 20000);
log("mounted");
)js";

TEST(RichJsComponent, StylesOverrideByAttributeAndClassesRestyleInPlace) {
    services::AppDir dir;
    kiv_core::log::Capture capture;
    auto options = services::bundle_app(std::string(services::BUNDLE_PRELUDE) + std::string(STYLES_BUNDLE), dir, std::nullopt);
    options.width = 420;
    options.height = 320;
    AppStage stage(kiv_core::element::component::Root{}, std::move(options));
    ASSERT_TRUE(stage.started()) << services::console_text(capture);
    ASSERT_TRUE(services::console_reaches(stage, capture, "mounted")) << services::console_text(capture);
    ASSERT_TRUE(stage.settle());
    const auto text_view = [&](std::string_view shown) -> std::optional<kiv_platform_macos::testing::MountedView> {
        for (const auto& v : stage.mounted())
            if (v.text == shown) return v;
        return std::nullopt;
    };
    const auto one = text_view("One"), two = text_view("Two"), big = text_view("plain big"), small = text_view("small");
    ASSERT_TRUE(one && two && big && small);
    // One line each, as tall as their font size takes: 28 against 20, and a line holding the bold
    // mark's 30 points against one of the paragraph's 10.
    EXPECT_NEAR(one->frame.height / two->frame.height, 28.0 / 20.0, 0.08) << "heading[level=1] over heading";
    EXPECT_NEAR(big->frame.height / small->frame.height, 3.0, 0.3) << "the bold mark's size";
    // The class record changes: the same mounted texts, moved by the new padding.
    ASSERT_TRUE(stage.advance(kiv_core::time::Duration::from_millis(20000)));
    ASSERT_TRUE(services::console_reaches(stage, capture, "padded")) << services::console_text(capture);
    ASSERT_TRUE(stage.settle());
    const auto moved = text_view("One");
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->id, one->id) << "restyled, not made anew";
    EXPECT_NEAR(moved->frame.x, one->frame.x + 20, 0.01);
    EXPECT_NEAR(moved->frame.y, one->frame.y + 20, 0.01);
}

}  // namespace
