// More of the rich editor's script bridge as bundles meet it on the application stage (the real
// driver on its engine thread, the surface and its mounter, the headless host).

#include "kiv-base/tests/rich_editor/js_support.h"

#include <algorithm>
#include <string>

namespace {

using rich_js::Lines;
namespace services = kiv_platform_macos::testing::services;
using kiv_platform_macos::testing::AppStage;

bool logged_warning(const kiv_core::log::Capture& capture, std::string_view text) {
    const auto lines = capture.lines();
    return std::any_of(lines.begin(), lines.end(), [&](const auto& line) {
        return line.level == kiv_core::log::Level::Warn && line.message.find(text) != std::string::npos;
    });
}

// A document of sixteen lists, each inside the last one's item, as `getJSON` hands it out, comes
// back whole through the `content` prop of a mounted editor, and so does one of three hundred
// thousand paragraphs; one nested past what the model holds (five thousand quotes, ten thousand JSON
// levels) is refused with the content's own limit, and its editor starts empty.
constexpr std::string_view CONTENT_PROP_BUNDLE = R"js(
import { element, append, prop } from "kiv:rt";
import { mount } from "kiv";
import { RichEditor, RichEditorApi } from "kiv/base";
const { createRichEditor } = RichEditorApi;

const list = (level) => ({
  type: "bulletList",
  content: [{
    type: "listItem",
    content: [{ type: "paragraph", content: [{ type: "text", text: `level ${level}` }] }, ...(level < 16 ? [list(level + 1)] : [])],
  }],
});
const handedOut = createRichEditor({ content: { type: "doc", content: [list(1)] } }).getJSON();
let depth = 0;
for (let at = handedOut; at && typeof at === "object"; at = Array.isArray(at) ? at[at.length - 1] : at.content) ++depth;
log("handed out", depth, createRichEditor({ content: handedOut }).getText().split("\n").length);
let deep = { type: "paragraph", content: [{ type: "text", text: "deepest" }] };
for (let i = 0; i < 5000; ++i) deep = { type: "blockquote", content: [deep] };
// One paragraph of 180,000 letters, bold and plain in turn: over a million entries, past the generic
// 1,048,576.
const letters = [];
for (let i = 0; i < 180000; ++i) letters.push(i % 2 ? { type: "text", text: "b", marks: [{ type: "bold" }] } : { type: "text", text: "p" });
letters.push({ type: "text", text: " many" });
const many = { type: "doc", content: [{ type: "paragraph", content: letters }] };
function Page() {
  const page = element("view");
  prop(page, "style", { flexGrow: 1, backgroundColor: "#ffffff" });
  for (const [content, height] of [[handedOut, 420], [{ type: "doc", content: [deep] }, 60], [many, 60]]) {
    const box = element("view");
    prop(box, "style", { height, overflow: "hidden" });
    append(box, RichEditor({ content }));
    append(page, box);
  }
  return page;
}
mount(Page);
log("mounted");
)js";

TEST(RichJsBridgeStage, TheContentPropTakesADocumentAsDeepAsTheModelHoldsAndRefusesADeeperOne) {
    services::AppDir dir;
    kiv_core::log::Capture capture;
    auto options = services::bundle_app(std::string(services::BUNDLE_PRELUDE) + std::string(CONTENT_PROP_BUNDLE), dir, std::nullopt);
    options.width = 480;
    options.height = 900;
    AppStage stage(kiv_core::element::component::Root{}, std::move(options));
    ASSERT_TRUE(stage.started()) << services::console_text(capture);
    ASSERT_TRUE(services::console_reaches(stage, capture, "mounted")) << services::console_text(capture);
    ASSERT_TRUE(stage.settle());
    // Sixty-nine JSON levels down to the innermost text, past the value bridge's generic 64.
    EXPECT_EQ(services::console_lines(capture), (Lines{"handed out 69 16", "mounted"}));
    for (const char* text : {"level 1", "level 8", "level 16"}) EXPECT_TRUE(stage.find_text(text)) << text << "\n" << stage.listing();
    const auto texts = stage.texts();
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const std::string& text) { return text.ends_with("pb many"); }))
        << stage.listing();
    EXPECT_FALSE(stage.find_text("deepest")) << stage.listing();
    EXPECT_TRUE(logged_warning(capture, "RichEditor.content: the content nests deeper than 1026 levels"))
        << services::console_text(capture);
}

}  // namespace
