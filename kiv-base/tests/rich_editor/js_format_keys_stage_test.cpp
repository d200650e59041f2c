// The starter kit's formatting keys in a script application, on the application stage: the bundle
// builds an editor from `StarterKit` alone and logs the document's shape on every update. Each row
// selects the last word with host keys, presses a chord, finds the shape it expects, undoes and
// finds the start again; a list typed by hand splits, sinks, lifts and leaves on Enter. The
// script's own extension binding a key the kit binds too is asked first, and so is the script's own
// key map given among its plugins beside the kit, whichever way the kit came, or added as a plugin
// by its own extension.

#include "kiv-base/tests/rich_editor/js_support.h"

#include "kiv-core/element/component/root.h"
#include "kiv-host/window/event.h"
#include "kiv-host/window/keys.h"

#include <string>
#include <vector>

namespace {

namespace services = kiv_platform_macos::testing::services;
using kiv_platform_macos::testing::AppStage;
namespace key = kiv_host::window::key;
namespace mod = kiv_host::window::modifier;

constexpr std::string_view JK_FORMAT_BUNDLE = R"js(
import { element, append, prop } from "kiv:rt";
import { mount } from "kiv";
import { RichEditor, RichEditorApi, RichExtensionApi, StarterKit } from "kiv/base";
const { createRichEditor, insertText } = RichEditorApi;

// The application's own Mod-e, which the kit binds to inline code.
const own = RichExtensionApi.defineExtension({
  name: "own",
  addKeyboardShortcuts: () => ({ "Mod-e": insertText("!") }),
});
const shape = (n) => {
  if (n.type === "text") return JSON.stringify(n.text) + (n.marks ? "[" + n.marks.map((m) => m.type).join(",") + "]" : "");
  let out = n.type + (n.attrs && n.attrs.level ? n.attrs.level : "");
  if (n.content && n.content.length) out += "(" + n.content.map(shape).join(",") + ")";
  return out;
};
const editor = createRichEditor({ extensions: [StarterKit, own], content: "one two" });
editor.on("update", () => log("doc", editor.doc.content.map(shape).join(",")));
function Page() {
  const page = element("view");
  prop(page, "style", { flexGrow: 1, padding: 8 });
  const box = element("view");
  prop(box, "style", { height: 200 });
  append(box, RichEditor({ editor, autoFocus: true }));
  append(page, box);
  return page;
}
mount(Page);
log("mounted", editor.doc.content.map(shape).join(","));
)js";

uint16_t jk_code(char c) { return kiv_host::window::key_code_for_keysym(uint32_t(c)).value_or(0xFFFF); }

struct JkPress {
    uint16_t code;
    uint32_t modifiers;
    const char* text;  // the character the key types, when any
};

// The last "doc" line the script logged.
std::string jk_last_doc(const kiv_core::log::Capture& capture) {
    std::string out;
    for (const std::string& line : services::console_lines(capture))
        if (line.starts_with("doc ")) out = line.substr(4);
    return out;
}

bool jk_press(AppStage& stage, const JkPress& press) {
    return stage.key(press.code, press.text ? press.text : "", press.modifiers) && stage.settle();
}

TEST(RichJsFormatKeysStage, StarterKitChordsFormatTheSelectionAndUndo) {
    services::AppDir dir;
    kiv_core::log::Capture capture;
    AppStage stage(kiv_core::element::component::Root{},
                   services::bundle_app(std::string(services::BUNDLE_PRELUDE) + std::string(JK_FORMAT_BUNDLE), dir, std::nullopt));
    ASSERT_TRUE(stage.started()) << services::console_text(capture);
    const std::string start = R"(paragraph("one two"))";
    ASSERT_TRUE(services::console_reaches(stage, capture, "mounted " + start)) << services::console_text(capture);
    ASSERT_TRUE(stage.settle());

    const uint32_t ctrl = mod::CONTROL, ctrl_shift = mod::CONTROL | mod::SHIFT, ctrl_alt = mod::CONTROL | mod::OPTION;
    struct Row {
        const char* name;
        bool word;  // select the last word first
        JkPress chord;
        std::string after;
    };
    const std::vector<Row> rows = {
        {"Mod-b bold", true, {key::B, ctrl, nullptr}, R"(paragraph("one ","two"[bold]))"},
        {"Mod-i italic", true, {jk_code('i'), ctrl, nullptr}, R"(paragraph("one ","two"[italic]))"},
        {"Mod-u underline", true, {jk_code('u'), ctrl, nullptr}, R"(paragraph("one ","two"[underline]))"},
        {"Mod-Shift-s strike", true, {jk_code('s'), ctrl_shift, nullptr}, R"(paragraph("one ","two"[strike]))"},
        {"the script's Mod-e, not the kit's inline code", true, {jk_code('e'), ctrl, nullptr}, R"(paragraph("one !"))"},
        {"Mod-Alt-1 heading", false, {jk_code('1'), ctrl_alt, nullptr}, R"(heading1("one two"),paragraph)"},
        {"Mod-Alt-3 heading", false, {jk_code('3'), ctrl_alt, nullptr}, R"(heading3("one two"),paragraph)"},
        {"Mod-Shift-7 ordered list", false, {jk_code('7'), ctrl_shift, nullptr}, R"(orderedList(listItem(paragraph("one two"))),paragraph)"},
        {"Mod-Shift-8 bullet list", false, {jk_code('8'), ctrl_shift, nullptr}, R"(bulletList(listItem(paragraph("one two"))),paragraph)"},
        {"Mod-Shift-9 task list", false, {jk_code('9'), ctrl_shift, nullptr}, R"(taskList(taskItem(paragraph("one two"))),paragraph)"},
        {"Mod-Shift-b blockquote", false, {key::B, ctrl_shift, nullptr}, R"(blockquote(paragraph("one two")),paragraph)"},
        {"Mod-Alt-c code block", false, {key::C, ctrl_alt, nullptr}, R"(codeBlock("one two"),paragraph)"},
    };
    for (const Row& row : rows) {
        ASSERT_TRUE(jk_press(stage, {key::END, 0, nullptr})) << row.name;
        if (row.word) {
            ASSERT_TRUE(jk_press(stage, {key::LEFT, ctrl_shift, nullptr})) << row.name;
        }
        ASSERT_TRUE(jk_press(stage, row.chord)) << row.name;
        EXPECT_EQ(jk_last_doc(capture), row.after) << row.name;
        ASSERT_TRUE(jk_press(stage, {key::Z, ctrl, nullptr})) << row.name;
        EXPECT_EQ(jk_last_doc(capture), start) << row.name << " (undone)";
    }

    // A list typed by hand: Enter splits the item, Tab sinks it, Shift+Tab lifts it back, Enter on
    // an empty item leaves the list.
    ASSERT_TRUE(jk_press(stage, {key::END, 0, nullptr}));
    ASSERT_TRUE(jk_press(stage, {key::RETURN, 0, nullptr}));
    for (const char c : std::string("- a")) ASSERT_TRUE(jk_press(stage, {jk_code(c), 0, std::string(1, c).c_str()}));
    ASSERT_TRUE(jk_press(stage, {key::RETURN, 0, nullptr}));
    ASSERT_TRUE(jk_press(stage, {jk_code('b'), 0, "b"}));
    EXPECT_EQ(jk_last_doc(capture), R"(paragraph("one two"),bulletList(listItem(paragraph("a")),listItem(paragraph("b"))),paragraph)");
    ASSERT_TRUE(jk_press(stage, {key::TAB, 0, nullptr}));
    EXPECT_EQ(jk_last_doc(capture),
              R"(paragraph("one two"),bulletList(listItem(paragraph("a"),bulletList(listItem(paragraph("b"))))),paragraph)");
    ASSERT_TRUE(jk_press(stage, {key::TAB, mod::SHIFT, nullptr}));
    EXPECT_EQ(jk_last_doc(capture), R"(paragraph("one two"),bulletList(listItem(paragraph("a")),listItem(paragraph("b"))),paragraph)");
    ASSERT_TRUE(jk_press(stage, {key::RETURN, 0, nullptr}));
    ASSERT_TRUE(jk_press(stage, {key::RETURN, 0, nullptr}));
    EXPECT_EQ(jk_last_doc(capture),
              R"(paragraph("one two"),bulletList(listItem(paragraph("a")),listItem(paragraph("b"))),paragraph,paragraph)");
}

// An editor made from the options the row gives, beside the kit: Mod-b is the application's own.
constexpr std::string_view JK_OWN_KEYMAP_BUNDLE = R"js(
import { element, append, prop } from "kiv:rt";
import { mount } from "kiv";
import { RichEditor, RichEditorApi, RichExtensionApi, StarterKit } from "kiv/base";
const { createRichEditor, insertText, keymap, starterKit } = RichEditorApi;
const own = keymap({ "Mod-b": insertText("!") });
const shape = (n) => {
  if (n.type === "text") return JSON.stringify(n.text) + (n.marks ? "[" + n.marks.map((m) => m.type).join(",") + "]" : "");
  let out = n.type;
  if (n.content && n.content.length) out += "(" + n.content.map(shape).join(",") + ")";
  return out;
};
const editor = createRichEditor(Object.assign({ content: "one two" }, OPTIONS));
editor.on("update", () => log("doc", editor.doc.content.map(shape).join(",")));
function Page() {
  const page = element("view");
  prop(page, "style", { flexGrow: 1, padding: 8 });
  const box = element("view");
  prop(box, "style", { height: 200 });
  append(box, RichEditor({ editor, autoFocus: true }));
  append(page, box);
  return page;
}
mount(Page);
log("mounted", editor.doc.content.map(shape).join(","));
)js";

TEST(RichJsFormatKeysStage, ScriptsOwnKeymapWinsOverTheKitsBinding) {
    struct Row {
        const char* name;
        const char* options;
    };
    const std::vector<Row> rows = {
        {"the kit as the StarterKit extension", "{ extensions: [StarterKit], plugins: [own] }"},
        {"the kit as a plugin entry before the key map", "{ plugins: [starterKit(), own] }"},
        {"the key map as a plugin of the script's own extension",
         "{ extensions: [StarterKit, RichExtensionApi.defineExtension({ name: \"own\", addEditorPlugins: () => [own] })] }"},
    };
    const uint32_t ctrl = mod::CONTROL;
    const std::string start = R"(paragraph("one two"))";
    for (const Row& row : rows) {
        services::AppDir dir;
        kiv_core::log::Capture capture;
        std::string source(JK_OWN_KEYMAP_BUNDLE);
        const std::string marker = "const editor = ";
        source.insert(source.find(marker), std::string("const OPTIONS = ") + row.options + ";\n");
        AppStage stage(kiv_core::element::component::Root{},
                       services::bundle_app(std::string(services::BUNDLE_PRELUDE) + source, dir, std::nullopt));
        ASSERT_TRUE(stage.started()) << row.name << services::console_text(capture);
        ASSERT_TRUE(services::console_reaches(stage, capture, "mounted " + start)) << row.name << services::console_text(capture);
        ASSERT_TRUE(stage.settle());
        // The last word selected, then Mod-b: the script's command, not bold.
        ASSERT_TRUE(jk_press(stage, {key::END, 0, nullptr})) << row.name;
        ASSERT_TRUE(jk_press(stage, {key::LEFT, ctrl | mod::SHIFT, nullptr})) << row.name;
        ASSERT_TRUE(jk_press(stage, {key::B, ctrl, nullptr})) << row.name;
        EXPECT_EQ(jk_last_doc(capture), R"(paragraph("one !"))") << row.name;
        ASSERT_TRUE(jk_press(stage, {key::Z, ctrl, nullptr})) << row.name;
        EXPECT_EQ(jk_last_doc(capture), start) << row.name << " (undone)";
        // A key the script leaves alone is still the kit's.
        ASSERT_TRUE(jk_press(stage, {key::END, 0, nullptr})) << row.name;
        ASSERT_TRUE(jk_press(stage, {key::LEFT, ctrl | mod::SHIFT, nullptr})) << row.name;
        ASSERT_TRUE(jk_press(stage, {jk_code('i'), ctrl, nullptr})) << row.name;
        EXPECT_EQ(jk_last_doc(capture), R"(paragraph("one ","two"[italic]))") << row.name;
    }
}

}  // namespace
