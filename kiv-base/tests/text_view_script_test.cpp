// The text view as a script meets it: a bundle on the application stage imports `TextView`, reads
// Markdown and HTML with the module's functions (and meets their argument errors), shows a
// Markdown prop with a script code-block renderer, hears link presses, asks the method
// "selectedText", and sees that giving a prop its same value again runs no render callback again.

#include "kiv-core/element/component/root.h"
#include "kiv-platform-macos/tests/script_services_support.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

namespace kiv_base {
namespace {

namespace services = kiv_platform_macos::testing::services;
using kiv_platform_macos::testing::AppStage;

constexpr std::string_view TEXT_VIEW_BUNDLE = R"js(
import { element, insert, append, prop } from "kiv:rt";
import { signal, mount } from "kiv";
import { TextView } from "kiv/base";
const trying = (label, f) => {
  try {
    log(label, "->", JSON.stringify(f()));
  } catch (e) {
    log(label, "!!", failure(e));
  }
};

const source = "# Notes\n\nSee `code`.\n\n[the site](https://example.com/)\n\n```js\nlet a = 1;\n```\n";
trying("parse", () => TextView.parse(source).blocks.map((b) => b.type));
trying("parse null options", () => JSON.stringify(TextView.parse(source, null, null)) === JSON.stringify(TextView.parse(source)));
trying("parse footnotes", () => TextView.parse("a[^n]\n\n[^n]: note\n").footnotes.length);
trying("parseHtml", () => TextView.parseHtml("<p>a <b>b</b></p>"));
trying("plainText", () => TextView.plainText(TextView.parse(source)));
trying("parse number", () => TextView.parse(3));
trying("parse options", () => TextView.parse("a", 5));
trying("plainText undefined", () => TextView.plainText(undefined));

const md = signal(source);
let api;
let rendered = 0;
function button(label, run) {
  const view = element("view");
  prop(view, "style", { height: 20, width: 120, backgroundColor: "#e0e0e0" });
  prop(view, "onPress", run);
  const text = element("text");
  insert(text, label);
  append(view, text);
  return view;
}
function Page() {
  const page = element("view");
  prop(page, "style", { flexGrow: 1, backgroundColor: "#ffffff" });
  append(page, TextView({
    ref: (a) => { api = a; },
    get markdown() { return md(); },
    selectable: true,
    streamingCaret: (() => { const t = element("text"); insert(t, "▍"); return t; })(),
    codeBlockActions: [{ id: "copy" }, { id: "run", label: "Run" }],
    renderCodeBlock: (code) => {
      rendered += 1;
      log("render code", code.language, JSON.stringify(code.code), rendered);
      const text = element("text");
      insert(text, "code in " + code.language);
      return text;
    },
    onLinkPress: (e) => log("linkPress", e.url, JSON.stringify(e.modifiers)),
  }));
  append(page, button("same text", () => md.set(source)));
  append(page, button("ask", () => {
    api.selectedText().then((t) => log("selected plain", JSON.stringify(t)));
    api.selectedText({ format: "markdown" }).then((t) => log("selected markdown", JSON.stringify(t)));
    api.selectedText({ format: "rtf" }).catch((e) => log("selected rtf !!", failure(e)));
  }));
  append(page, button("grow", () => md.set(source + "\nMore text.\n")));
  return page;
}
mount(Page);
log("mounted");
)js";

TEST(TextViewScript, ABundleReadsShowsAndAsksTheTextView) {
    services::AppDir dir;
    kiv_core::log::Capture capture;
    auto options =
        services::bundle_app(std::string(services::BUNDLE_PRELUDE) + std::string(TEXT_VIEW_BUNDLE), dir, std::nullopt);
    options.height = 480;
    AppStage stage(kiv_core::element::component::Root{}, std::move(options));
    ASSERT_TRUE(stage.started()) << services::console_text(capture);
    ASSERT_TRUE(services::console_reaches(stage, capture, "render code js \"let a = 1;\" 1"))
        << services::console_text(capture);
    const std::vector<std::string> first = {
        R"(parse -> ["heading","paragraph","paragraph","codeBlock"])",
        R"(parse null options -> true)",
        R"(parse footnotes -> 1)",
        R"(parseHtml -> {"blocks":[{"type":"paragraph","content":[{"type":"text","text":"a "},{"type":"strong","content":[{"type":"text","text":"b"}]}]}]})",
        R"(plainText -> "Notes\n\nSee code.\n\nthe site\n\nlet a = 1;")",
        R"(parse number !! TypeError: TextView.parse: `markdown`: expected a string, got 3)",
        R"(parse options !! TypeError: TextView.parse: `options`: expected an object, got 5)",
        R"(plainText undefined !! TypeError: TextView.plainText: `document`: TextViewDocument: invalid type: null, expected struct Document)",
        R"(mounted)",
        R"(render code js "let a = 1;" 1)",
    };
    EXPECT_EQ(services::console_lines(capture), first);
    EXPECT_TRUE(stage.find_text("code in js")) << stage.listing();
    EXPECT_TRUE(stage.find_text("Notes")) << stage.listing();

    // The link's text, pressed near its start.
    const auto link = stage.find_text("the site");
    ASSERT_TRUE(link) << stage.listing();
    ASSERT_TRUE(stage.click(float(link->frame.x + 4), float(link->frame.y + link->frame.height / 2)));
    ASSERT_TRUE(services::console_reaches(stage, capture, "linkPress https://example.com/ "
                                                          R"({"control":false,"alt":false,"shift":false,"platform":false})"))
        << services::console_text(capture);
    // The same text again, then a paragraph more: the code block's row stays, its callback is not run.
    ASSERT_TRUE(stage.click_text("same text"));
    ASSERT_TRUE(stage.click_text("grow"));
    // One caret, placed at the end of the last text (the text holds it as an attachment).
    const auto mounted = stage.mounted();
    EXPECT_EQ(std::count_if(mounted.begin(), mounted.end(), [](const auto& v) { return v.text == "▍"; }), 1)
        << stage.listing();
    EXPECT_TRUE(stage.find_text("More text.\uFFFC")) << stage.listing();
    ASSERT_TRUE(stage.click_text("ask"));
    ASSERT_TRUE(services::console_reaches(stage, capture, R"(selected markdown "")")) << services::console_text(capture);
    const auto lines = services::console_lines(capture);
    EXPECT_NE(std::find(lines.begin(), lines.end(), R"(selected plain "")"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        R"(selected rtf !! TypeError: TextView.selectedText: `options`: `format`: expected one of "plain" | "markdown" | "html", got "rtf")"),
              lines.end())
        << services::console_text(capture);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("render code"); }), 1)
        << services::console_text(capture);
}


constexpr std::string_view TEXT_VIEW_TABLE_BUNDLE = R"js(
import { element, insert, append, prop } from "kiv:rt";
import { mount } from "kiv";
import { TextView } from "kiv/base";
function Page() {
  const page = element("view");
  prop(page, "style", { flexGrow: 1, backgroundColor: "#ffffff" });
  append(page, TextView({
    markdown: "| Name | Size |\n| :-- | --: |\n| alpha | 12 |\n",
    renderTableActions: (table) => {
      log("render table", table.rows.length, "rows");
      const view = element("view");
      prop(view, "onPress", () => log("copy table", table.head.map((c) => c.content.map((i) => i.text).join("")).join("|")));
      const text = element("text");
      insert(text, "Copy table");
      append(view, text);
      return view;
    },
  }));
  return page;
}
mount(Page);
)js";

TEST(TextViewScript, TableActionsAScriptRendersShowAboveTheTableAndActOnIt) {
    services::AppDir dir;
    kiv_core::log::Capture capture;
    auto options =
        services::bundle_app(std::string(services::BUNDLE_PRELUDE) + std::string(TEXT_VIEW_TABLE_BUNDLE), dir, std::nullopt);
    AppStage stage(kiv_core::element::component::Root{}, std::move(options));
    ASSERT_TRUE(stage.started()) << services::console_text(capture);
    ASSERT_TRUE(services::console_reaches(stage, capture, "render table 1 rows")) << services::console_text(capture);
    const auto action = stage.find_text("Copy table"), head = stage.find_text("Name");
    ASSERT_TRUE(action && head) << stage.listing();
    EXPECT_LE(action->frame.y + action->frame.height, head->frame.y + 0.01) << stage.listing();
    ASSERT_TRUE(stage.click_text("Copy table"));
    ASSERT_TRUE(services::console_reaches(stage, capture, "copy table Name|Size")) << services::console_text(capture);
}

// A document the script builds 100,000 levels deep: setting it is refused, the view keeps showing
// the document it had, and a shallow one after it shows as usual.
constexpr std::string_view TEXT_VIEW_DEEP_BUNDLE = R"js(
import { element, insert, append, prop } from "kiv:rt";
import { signal, mount } from "kiv";
import { TextView } from "kiv/base";
const said = (text) => ({ blocks: [{ type: "paragraph", content: [{ type: "text", text }] }] });
const doc = signal(said("Shown first"));
function button(label, run) {
  const view = element("view");
  prop(view, "style", { height: 20, width: 120, backgroundColor: "#e0e0e0" });
  prop(view, "onPress", run);
  const text = element("text");
  insert(text, label);
  append(view, text);
  return view;
}
function Page() {
  const page = element("view");
  prop(page, "style", { flexGrow: 1, backgroundColor: "#ffffff" });
  append(page, TextView({ get document() { return doc(); } }));
  append(page, button("deep", () => {
    let deep = { type: "rule" };
    for (let i = 0; i < 100000; ++i) deep = { type: "blockquote", children: [deep] };
    try {
      doc.set({ blocks: [deep] });
      log("deep set");
    } catch (e) {
      log("deep !!", failure(e));
    }
  }));
  append(page, button("shallow", () => { doc.set(said("Shown after")); log("shallow set"); }));
  return page;
}
mount(Page);
log("mounted");
)js";

TEST(TextViewScript, ADocumentNestedTooDeepIsRefusedAndTheShownOneKept) {
    services::AppDir dir;
    kiv_core::log::Capture capture;
    auto options = services::bundle_app(std::string(services::BUNDLE_PRELUDE) + std::string(TEXT_VIEW_DEEP_BUNDLE),
                                        dir, std::nullopt);
    options.height = 240;
    AppStage stage(kiv_core::element::component::Root{}, std::move(options));
    ASSERT_TRUE(stage.started()) << services::console_text(capture);
    ASSERT_TRUE(services::console_reaches(stage, capture, "mounted")) << services::console_text(capture);
    ASSERT_TRUE(stage.settle());
    ASSERT_TRUE(stage.find_text("Shown first")) << stage.listing();

    // The component value bridge refuses it before the view's own reader (which allows 256 levels)
    // would: the script hears why at once and nothing reaches the engine's walks.
    ASSERT_TRUE(stage.click_text("deep"));
    ASSERT_TRUE(services::console_reaches(stage, capture,
                                          "deep !! RangeError: a native component value is nested deeper than 4096 "
                                          "or has more than 1048576 entries"))
        << services::console_text(capture);
    ASSERT_TRUE(stage.settle());
    EXPECT_TRUE(stage.find_text("Shown first")) << stage.listing();

    ASSERT_TRUE(stage.click_text("shallow"));
    ASSERT_TRUE(services::console_reaches(stage, capture, "shallow set")) << services::console_text(capture);
    ASSERT_TRUE(stage.settle());
    EXPECT_TRUE(stage.find_text("Shown after")) << stage.listing();
    EXPECT_FALSE(stage.find_text("Shown first")) << stage.listing();
}

}  // namespace
}  // namespace kiv_base
