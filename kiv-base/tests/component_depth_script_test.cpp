// Values nested as deep as a component takes them, handed over by a script on the application
// stage: the bridge carries a tree's 1,024 levels of items and a document's 256 levels of nodes,
// and one level past either the script is told the component's own refusal (the prop is refused
// and the view keeps what it showed), not the bridge's.

#include "kiv-core/element/component/root.h"
#include "kiv-platform-macos/tests/script_services_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kiv_base {
namespace {

namespace services = kiv_platform_macos::testing::services;
using kiv_platform_macos::testing::AppStage;

constexpr std::string_view DEPTH_BUNDLE = R"js(
import { element, insert, append, prop } from "kiv:rt";
import { signal, mount } from "kiv";
import { Tree, TextView } from "kiv/base";

// A chain of tree items `levels` deep: item 0 holds item 1, which holds item 2...
function chain(levels) {
  let item = { id: "i" + (levels - 1), label: "item " + (levels - 1) };
  for (let i = levels - 2; i >= 0; --i) item = { id: "i" + i, label: "item " + i, children: [item] };
  return [item];
}
// A document `levels` nodes deep: a paragraph's text in `levels - 2` block quotes.
function quoted(levels, text) {
  let block = { type: "paragraph", content: [{ type: "text", text }] };
  for (let i = 2; i < levels; ++i) block = { type: "blockquote", children: [block] };
  return { blocks: [block] };
}

const items = signal(chain(1));
const doc = signal(quoted(1, "one level"));
function button(label, run) {
  const view = element("view");
  prop(view, "style", { height: 20, width: 100, backgroundColor: "#e0e0e0" });
  prop(view, "onPress", () => {
    try {
      run();
      log(label, "set");
    } catch (e) {
      log(label, "!!", failure(e));
    }
  });
  const text = element("text");
  insert(text, label);
  append(view, text);
  return view;
}
function Page() {
  const page = element("view");
  prop(page, "style", { flexGrow: 1, backgroundColor: "#ffffff" });
  const bar = element("view");
  prop(bar, "style", { flexDirection: "row", height: 20 });
  append(bar, button("tree 1024", () => items.set(chain(1024))));
  append(bar, button("tree 1025", () => items.set(chain(1025))));
  append(bar, button("doc 256", () => doc.set(quoted(256, "deep text"))));
  append(bar, button("doc 257", () => doc.set(quoted(257, "too deep"))));
  append(page, bar);
  append(page, Tree({ get items() { return items(); }, expanded: ["i0", "i1"], style: { height: 100 } }));
  append(page, TextView({ get document() { return doc(); }, style: { height: 200 } }));
  return page;
}
mount(Page);
log("mounted");
)js";

TEST(ComponentDepthScript, EachComponentsOwnNestingLimitIsWhatAScriptMeets) {
    services::AppDir dir;
    kiv_core::log::Capture capture;
    auto options = services::bundle_app(std::string(services::BUNDLE_PRELUDE) + std::string(DEPTH_BUNDLE),
                                        dir, std::nullopt);
    options.width = 420;
    options.height = 340;
    AppStage stage(kiv_core::element::component::Root{}, std::move(options));
    ASSERT_TRUE(stage.started()) << services::console_text(capture);
    ASSERT_TRUE(services::console_reaches(stage, capture, "mounted")) << services::console_text(capture);
    ASSERT_TRUE(stage.settle());

    ASSERT_TRUE(stage.click_text("tree 1024"));
    ASSERT_TRUE(services::console_reaches(stage, capture, "tree 1024 set"))
        << services::console_text(capture);
    ASSERT_TRUE(stage.settle());
    EXPECT_TRUE(stage.find_text("item 0")) << stage.listing();
    EXPECT_TRUE(stage.find_text("item 2")) << stage.listing();

    ASSERT_TRUE(stage.click_text("doc 256"));
    ASSERT_TRUE(services::console_reaches(stage, capture, "doc 256 set")) << services::console_text(capture);
    ASSERT_TRUE(stage.settle());
    EXPECT_TRUE(stage.find_text("deep text")) << stage.listing();

    // One level more: each component's own refusal, and what it showed stays.
    ASSERT_TRUE(stage.click_text("tree 1025"));
    ASSERT_TRUE(services::console_reaches(stage, capture, "tree 1025 set"))
        << services::console_text(capture);
    ASSERT_TRUE(stage.click_text("doc 257"));
    ASSERT_TRUE(services::console_reaches(stage, capture, "doc 257 set")) << services::console_text(capture);
    ASSERT_TRUE(stage.settle());
    EXPECT_EQ(capture.messages("kiv_js::protocol"),
              (std::vector<std::string>{
                  "Tree.items: items nested deeper than 1024 levels: a tree holds at most 1024",
                  "TextView.document: TextViewDocument: nested deeper than 256 levels"}));
    EXPECT_TRUE(stage.find_text("item 2")) << stage.listing();
    EXPECT_TRUE(stage.find_text("deep text")) << stage.listing();
    EXPECT_FALSE(stage.find_text("too deep")) << stage.listing();
}

}  // namespace
}  // namespace kiv_base
