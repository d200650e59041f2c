// A script application with a rich editor, on the application stage (the real driver on its
// engine thread, the surface and its mounter, the headless host): the bundle builds an editor from
// the starter kit configured, a table kit, an extension of its own (a shortcut, a command, an
// input rule) and a plugin of its own, mounts `RichEditor` with that session and a bubble menu of
// buttons, and shows the document's Markdown and the events it hears. The test types host keys
// (text, the shortcut, the rule, a composition), clicks a bubble-menu button that runs a table
// command, pastes, vetoes a keystroke through a dispatch handler, draws a highlight with
// decorations, compares the caret's script coordinates with the mounted caret, finishes a
// suggestion that captured a key with a mention, and runs the extension's own command from a button.

#include "kiv-base/tests/rich_editor/js_support.h"

#include "kiv-core/element/component/root.h"
#include "kiv-host/headless/headless_window.h"
#include "kiv-host/testing/pixel_diff.h"
#include "kiv-host/system/clipboard.h"
#include "kiv-host/window/keys.h"
#include "kiv-platform-macos/testing/headless_services.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

namespace {

using rich_js::Lines;
using rich_js::native_input;
namespace services = kiv_platform_macos::testing::services;
using kiv_platform_macos::testing::AppStage;

constexpr std::string_view STAGE_BUNDLE = R"js(
import { element, insert, append, prop } from "kiv:rt";
import { signal, mount } from "kiv";
import { RichEditor, RichEditorApi, RichTableApi, RichExtensionApi, RichEditorPlugin, StarterKit, TableKit } from "kiv/base";
const { createRichEditor, insertText, textRule, suggestion, insertMention } = RichEditorApi;

const shortcuts = RichExtensionApi.defineExtension({
  name: "shortcuts",
  addKeyboardShortcuts: () => ({ "Mod-e": insertText("*star*") }),
  addCommands: () => ({ stamp: insertText("[stamp]") }),
  addInputRules: () => [textRule(";;$", "\u00b7")],
});
const mention = RichExtensionApi.defineExtension({
  name: "mention",
  node: {
    group: "inline", inline: true, atom: true,
    attrs: { id: { default: null }, label: { default: null }, mentionSuggestionChar: { default: "@" } },
    toDOM: ["span", { "data-type": "mention" }], leafText: "@",
  },
});
function button(label, run) {
  const view = element("view");
  prop(view, "style", { height: 22, paddingLeft: 6, paddingRight: 6, backgroundColor: "#dddddd" });
  prop(view, "onPress", run);
  const text = element("text");
  insert(text, label);
  append(view, text);
  return view;
}
function line(read) {
  const text = element("text");
  insert(text, read);
  return text;
}
function Page() {
  const marks = new RichEditorPlugin("marks");
  const editor = createRichEditor({
    extensions: [StarterKit.configure({ history: { depth: 20 } }), TableKit, shortcuts, mention],
    plugins: [marks, suggestion({ char: "@", captureKeys: ["ArrowDown"] })],
    content: "Hello",
  });
  editor.on("transaction", () => {
    const s = editor.suggestion();
    if (s && s.active && s.lastKey === "ArrowDown" && !editor.mentioned) {
      editor.mentioned = true;
      log("suggestion", JSON.stringify(s));
      log("caret at the key", editor.selection.head);
      log("mention", editor.run(insertMention(s.range, "jo", "Jo")));
      log("mentioned", editor.suggestion().active, editor.selection.head, JSON.stringify(editor.doc.content[0].content.slice(-3)));
    }
  });
  const markdown = signal(editor.getMarkdown());
  const heard = signal("");
  const counts = {};
  for (const name of ["transaction", "update", "selectionUpdate", "focus", "blur"]) {
    editor.on(name, () => {
      counts[name] = (counts[name] || 0) + 1;
      heard.set(Object.entries(counts).map(([k, v]) => `${k}:${v}`).join(" "));
    });
  }
  editor.on("update", () => {
    markdown.set(editor.getMarkdown());
    log("md", JSON.stringify(editor.getMarkdown()));
  });
  const page = element("view");
  prop(page, "style", { flexGrow: 1, backgroundColor: "#ffffff", padding: 8 });
  const menu = element("view");
  prop(menu, "style", { flexDirection: "row" });
  append(menu, button("table", () => log("table", editor.run(RichTableApi.insertTable({ rows: 2, cols: 2, withHeaderRow: false })))));
  const box = element("view");
  prop(box, "style", { height: 200 });
  append(box, RichEditor({ editor, bubbleMenu: menu, autoFocus: true }));
  append(page, box);
  append(page, line(() => `md ${markdown()}`));
  append(page, line(() => `heard ${heard()}`));
  append(page, button("veto", () => {
    editor.dispatchTransaction = (tr) => {
      const vetoed = tr.steps.some((s) => JSON.stringify(s).includes("\"x\""));
      log("handler", vetoed ? "vetoed" : "applied");
      if (!vetoed) editor.applyTransaction(tr);
    };
  }));
  append(page, button("unveto", () => { editor.dispatchTransaction = null; }));
  // The last paragraph, highlighted by the plugin's decorations (a node decoration's class on its
// block, an inline one's on its text).
  const sizeOf = (n) => n.type === "text" ? n.text.length
    : (n.content || []).reduce((sum, c) => sum + sizeOf(c), 0) + (n.type === "mention" ? 1 : 2);
  append(page, button("highlight", () => {
    const blocks = editor.doc.content;
    const end = blocks.reduce((sum, b) => sum + sizeOf(b), 0);
    const from = end - sizeOf(blocks[blocks.length - 1]) + 1;
    editor.setDecorations("marks", [
      { from: from - 1, to: end, kind: "node", attrs: { class: "bg-[#ffd400]" } },
      { from, to: from + 5, kind: "inline", attrs: { class: "font-bold" } },
    ]);
    log("highlighted", editor.textBetween(from, from + 5));
  }));
  append(page, button("caret", () => {
    log("caret", JSON.stringify(editor.coordsAtPos(editor.selection.head)));
  }));
  append(page, button("select", () => {
    editor.run({ command: "setTextSelection", pos: 1, head: 3 });
    log("selected", JSON.stringify(editor.selection));
  }));
  append(page, button("stamp", () => log("stamp", editor.run({ command: "command", name: "stamp" }))));
  append(menu, button("suggest", () => log("suggestion", JSON.stringify(editor.suggestion()))));
  return page;
}
mount(Page);
log("mounted");
)js";

std::string last_markdown(const kiv_core::log::Capture& capture) {
    std::string out;
    for (const std::string& line : services::console_lines(capture))
        if (line.starts_with("md ")) out = line.substr(3);
    return out;
}

// Types text as host keys: a character of the US layout from its own key, others from no key.
bool type_keys(AppStage& stage, std::string_view text) {
    size_t at = 0;
    while (at < text.size()) {
        const auto lead = static_cast<unsigned char>(text[at]);
        const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        const std::string character(text.substr(at, length));
        at += length;
        uint16_t code = 0xFFFF;
        uint32_t modifiers = 0;
        if (length == 1) {
            const bool capital = lead >= 'A' && lead <= 'Z';
            code = kiv_host::window::key_code_for_keysym(capital ? uint32_t(lead - 'A' + 'a') : uint32_t(lead)).value_or(0xFFFF);
            if (capital || lead == '>' || lead == '@') modifiers = kiv_host::window::modifier::SHIFT;
        }
        if (!stage.key(code, character, modifiers)) return false;
    }
    return true;
}

TEST(RichJsBundleStage, AScriptEditorTakesKeysCommandsPastesVetoesDecorationsAndMentions) {
    services::AppDir dir;
    kiv_core::log::Capture capture;
    auto options = services::bundle_app(std::string(services::BUNDLE_PRELUDE) + std::string(STAGE_BUNDLE), dir, std::nullopt);
    options.width = 420;
    options.height = 480;
    AppStage stage(kiv_core::element::component::Root{}, std::move(options));
    ASSERT_TRUE(stage.started()) << services::console_text(capture);
    ASSERT_TRUE(services::console_reaches(stage, capture, "mounted")) << services::console_text(capture);
    ASSERT_TRUE(stage.settle());

    // Text, the extension's shortcut, the starter's arrow rule and the extension's own rule.
    ASSERT_TRUE(type_keys(stage, "abc"));
    ASSERT_TRUE(services::console_reaches(stage, capture, R"(md "abcHello\n")")) << services::console_text(capture);
    ASSERT_TRUE(stage.key(kiv_host::window::key_code_for_keysym('e').value_or(0), "e", kiv_host::window::modifier::CONTROL));
    ASSERT_TRUE(services::console_reaches(stage, capture, R"(md "abc\\*star\\*Hello\n")")) << services::console_text(capture);
    ASSERT_TRUE(type_keys(stage, "->;;"));
    ASSERT_TRUE(services::console_reaches(stage, capture, R"(md "abc\\*star\\*→·Hello\n")")) << services::console_text(capture);

    // A composition shows its marked text without touching the document, then commits once.
    auto* input = native_input(stage);
    ASSERT_NE(input, nullptr);
    input->compose(u"ni");
    ASSERT_TRUE(stage.settle());
    EXPECT_EQ(last_markdown(capture), R"("abc\\*star\\*→·Hello\n")");
    input->type(u"\u4f60");
    ASSERT_TRUE(services::console_reaches(stage, capture, R"(md "abc\\*star\\*→·你Hello\n")")) << services::console_text(capture);

    // A suggestion captures ArrowDown (the caret stays), and the script ends it with a mention.
    ASSERT_TRUE(type_keys(stage, " @jo"));
    ASSERT_TRUE(stage.settle());
    ASSERT_TRUE(stage.key(kiv_host::window::key::DOWN));
    ASSERT_TRUE(services::console_reaches(stage, capture, "mention true")) << services::console_text(capture);
    ASSERT_TRUE(stage.settle());
    const std::string mentioned = last_markdown(capture);
    std::cerr << "mentioned " << mentioned << "\n";
    // The captured key left the caret at the query's end; the mention and one space replaced the
    // query, the caret after them, and the suggestion ended. The Markdown writer knows no mention
    // node: it writes the space typed before "@" and the one after the mention.
    const Lines lines = services::console_lines(capture);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "caret at the key 17"), lines.end()) << services::console_text(capture);
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        R"(mentioned false 16 [{"type":"text","text":"abc*star*→·你 "},)"
                        R"({"type":"mention","attrs":{"id":"jo","label":"Jo","mentionSuggestionChar":"@"}},{"type":"text","text":" Hello"}])"),
              lines.end())
        << services::console_text(capture);
    EXPECT_EQ(mentioned, R"("abc\\*star\\*→·你  Hello\n")");

    // The bubble menu's button runs a table command; a paste lands in the table's first cell.
    ASSERT_TRUE(stage.click_text("table"));
    ASSERT_TRUE(services::console_reaches(stage, capture, "table true")) << services::console_text(capture);
    const std::string pasted = "pasted";
    stage.services().clipboard.write({{std::string(kiv_host::system::TEXT_TYPE), std::vector<uint8_t>(pasted.begin(), pasted.end())}});
    input = native_input(stage);
    ASSERT_NE(input, nullptr);
    input->paste(u"");
    ASSERT_TRUE(stage.settle());
    EXPECT_NE(last_markdown(capture).find("<p>pasted</p>"), std::string::npos) << last_markdown(capture);

    // With the script's dispatch handler, a keystroke it vetoes never reaches the document.
    ASSERT_TRUE(stage.click_text("veto"));
    ASSERT_TRUE(type_keys(stage, "xy"));
    ASSERT_TRUE(services::console_reaches(stage, capture, "handler applied")) << services::console_text(capture);
    ASSERT_TRUE(stage.settle());
    EXPECT_NE(last_markdown(capture).find("<p>pastedy</p>"), std::string::npos) << last_markdown(capture);
    ASSERT_TRUE(stage.click_text("unveto"));

    // The caret the script measures is the caret the editor mounted (view points from the content's
    // origin, which sits at the page's padding of 8).
    ASSERT_TRUE(stage.click_text("caret"));
    ASSERT_TRUE(stage.settle());
    std::string caret;
    for (const std::string& line : services::console_lines(capture))
        if (line.starts_with("caret ")) caret = line.substr(6);
    ASSERT_FALSE(caret.empty());
    const auto rect = kiv_core::element::Json::parse(caret);
    ASSERT_TRUE(rect.is_object()) << caret;
    bool matched = false;
    for (const auto& view : stage.mounted()) {
        if (view.frame.width != 0 || view.frame.height < 10 || view.kind != kiv_platform_macos::view::ViewKind::View) continue;
        matched |= std::abs(view.frame.x - (rect["x"].get<double>() + 8)) <= 1 &&
                   std::abs(view.frame.y - (rect["y"].get<double>() + 8)) <= 1 &&
                   std::abs(view.frame.height - rect["height"].get<double>()) <= 1;
    }
    EXPECT_TRUE(matched) << caret << "\n" << stage.listing();

    // Decorations of the script's own plugin draw a highlight over the last paragraph.
    ASSERT_TRUE(stage.click_text("highlight"));
    ASSERT_TRUE(services::console_reaches(stage, capture, "highlighted Hello")) << services::console_text(capture);
    ASSERT_TRUE(stage.settle());
    const auto picture = kiv_host::testing::compare_to_reference(*stage.screenshot(), "kiv-base/tests/reference/rich_js_bundle_stage.png",
                                                                 {.channel = 2, .pixel_share = 0.002});
    EXPECT_TRUE(picture) << picture.message;

    // The events the script heard, and the document it shows.
    const std::string heard = "heard focus:1 transaction:";
    bool shown = false;
    for (const std::string& text : stage.texts()) shown |= text.starts_with(heard);
    EXPECT_TRUE(shown) << stage.listing();
    const Lines handled = {"handler vetoed", "handler applied"};
    Lines seen;
    for (const std::string& line : services::console_lines(capture))
        if (line.starts_with("handler ")) seen.push_back(line);
    EXPECT_EQ(seen, handled);
    std::cerr << "final " << last_markdown(capture) << "\n";
    const std::string table = R"(<table><tbody><tr><td colspan=\"1\" rowspan=\"1\"><p>pastedy</p></td><td colspan=\"1\" rowspan=\"1\"><p></p></td></tr>)"
                              R"(<tr><td colspan=\"1\" rowspan=\"1\"><p></p></td><td colspan=\"1\" rowspan=\"1\"><p></p></td></tr></tbody></table>)";
    // Two spaces at a paragraph's end are written as character references, lest they read as a
    // hard break.
    EXPECT_EQ(last_markdown(capture), R"("abc\\*star\\*→·你&#32;&#32;\n\n)" + table + R"(\n\nHello\n")");

    // The extension's own command, run by a page button, lands at the caret in the table's cell.
    ASSERT_TRUE(stage.click_text("stamp"));
    ASSERT_TRUE(services::console_reaches(stage, capture, "stamp true")) << services::console_text(capture);
    ASSERT_TRUE(stage.settle());
    std::string stamped = table;
    stamped.replace(stamped.find("pastedy"), 7, "pastedy[stamp]");
    EXPECT_EQ(last_markdown(capture), R"("abc\\*star\\*→·你&#32;&#32;\n\n)" + stamped + R"(\n\nHello\n")");
}

constexpr std::string_view CAPTURE_BUNDLE = R"js(
import { element, insert, append, prop } from "kiv:rt";
import { mount } from "kiv";
import { RichEditor, RichEditorApi, RichEditorPlugin } from "kiv/base";
const { createRichEditor, history, starterKeymap } = RichEditorApi;

// Ahead of the history's and the starter's key maps, the plugin sees every key first. The keys
// typed together are one step to undo, however far the stage's clock moves between them.
const keys = new RichEditorPlugin("keys");
const editor = createRichEditor({ plugins: [keys, history({ newGroupDelay: 3600000 }), starterKeymap()], content: "ab" });
keys.captureKeys(["Mod-z", "ArrowLeft"], (key) => log("captured", key, JSON.stringify(editor.selection), JSON.stringify(editor.getMarkdown())));
editor.on("update", () => log("md", JSON.stringify(editor.getMarkdown())));
editor.on("selectionUpdate", (s) => log("caret", s.head));
function button(label, run) {
  const view = element("view");
  prop(view, "style", { height: 22, backgroundColor: "#dddddd" });
  prop(view, "onPress", run);
  const text = element("text");
  insert(text, label);
  append(view, text);
  return view;
}
function Page() {
  const page = element("view");
  prop(page, "style", { flexGrow: 1, padding: 8 });
  const box = element("view");
  prop(box, "style", { height: 120 });
  append(box, RichEditor({ editor, autoFocus: true }));
  append(page, box);
  append(page, button("capture", () => { keys.capturing = true; log("capturing", keys.capturing); }));
  append(page, button("release", () => { keys.capturing = false; log("capturing", keys.capturing); }));
  return page;
}
mount(Page);
log("mounted");
)js";

// A plugin's captured keys, pressed as host keys: while it captures them the editor never sees them
// (no undo, no caret move) and the script's handler hears each one after the press; released, the
// same keys reach the editor again.
TEST(RichJsBundleStage, APluginCapturesHostKeysOnlyWhileCapturing) {
    services::AppDir dir;
    kiv_core::log::Capture capture;
    auto options = services::bundle_app(std::string(services::BUNDLE_PRELUDE) + std::string(CAPTURE_BUNDLE), dir, std::nullopt);
    options.width = 320;
    options.height = 240;
    AppStage stage(kiv_core::element::component::Root{}, std::move(options));
    ASSERT_TRUE(stage.started()) << services::console_text(capture);
    ASSERT_TRUE(services::console_reaches(stage, capture, "mounted")) << services::console_text(capture);
    ASSERT_TRUE(stage.settle());
    const auto control_z = [&] {
        return stage.key(kiv_host::window::key_code_for_keysym('z').value_or(0), "z", kiv_host::window::modifier::CONTROL);
    };
    // Presses one key and answers the console lines it brought.
    const auto lines_of = [&](const std::function<bool()>& press) {
        const size_t from = services::console_lines(capture).size();
        EXPECT_TRUE(press());
        EXPECT_TRUE(stage.settle());
        const Lines all = services::console_lines(capture);
        return Lines(all.begin() + std::ptrdiff_t(std::min(from, all.size())), all.end());
    };
    const auto left = [&] { return stage.key(kiv_host::window::key::LEFT); };

    // Not capturing: the keys are the editor's (the caret moves left, the typing is undone).
    ASSERT_TRUE(type_keys(stage, "xy"));
    ASSERT_TRUE(services::console_reaches(stage, capture, R"(md "xyab\n")")) << services::console_text(capture);
    ASSERT_TRUE(stage.settle());
    EXPECT_EQ(lines_of(left), Lines{"caret 2"});
    EXPECT_EQ(lines_of(control_z), (Lines{R"(md "ab\n")", "caret 1"}));

    // Capturing: both keys go to the handler, the document and the caret stay.
    ASSERT_TRUE(stage.click_text("capture"));
    ASSERT_TRUE(services::console_reaches(stage, capture, "capturing true")) << services::console_text(capture);
    ASSERT_TRUE(stage.settle());
    EXPECT_EQ(lines_of([&] { return type_keys(stage, "q"); }), (Lines{R"(md "qab\n")", "caret 2"}));
    EXPECT_EQ(lines_of(control_z), Lines{R"(captured Mod-z {"type":"text","anchor":2,"head":2} "qab\n")"});
    EXPECT_EQ(lines_of(left), Lines{R"(captured ArrowLeft {"type":"text","anchor":2,"head":2} "qab\n")"});
    EXPECT_EQ(lines_of([&] { return type_keys(stage, "z"); }), (Lines{R"(md "qzab\n")", "caret 3"}));

    // Released: the same keys reach the editor again.
    ASSERT_TRUE(stage.click_text("release"));
    ASSERT_TRUE(services::console_reaches(stage, capture, "capturing false")) << services::console_text(capture);
    ASSERT_TRUE(stage.settle());
    EXPECT_EQ(lines_of(left), Lines{"caret 2"});
}

}  // namespace
