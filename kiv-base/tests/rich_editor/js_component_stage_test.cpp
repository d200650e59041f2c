// `RichEditor` placed by a script application on the application stage: its five events reach the
// script's handlers with their script data as host events drive the editor (a typed character,
// an arrow, a picture pasted from the system, a click away and back), and its eight methods answer
// through the element's ref, with their argument errors.

#include "kiv-base/tests/rich_editor/js_support.h"

#include "kiv-core/element/component/root.h"
#include "kiv-host/system/clipboard.h"
#include "kiv-host/window/keys.h"
#include "kiv-platform-macos/testing/headless_services.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

using rich_js::Lines;
namespace services = kiv_platform_macos::testing::services;
using kiv_platform_macos::testing::AppStage;

constexpr std::string_view COMPONENT_BUNDLE = R"js(
import { element, insert, append, prop } from "kiv:rt";
import { mount } from "kiv";
import { RichEditor } from "kiv/base";
let api = null;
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
  prop(page, "style", { flexGrow: 1, flexDirection: "column", backgroundColor: "#ffffff" });
  const box = element("view");
  prop(box, "style", { width: 400, height: 160 });
  append(box, RichEditor({
    ref: (a) => { api = a; },
    content: { type: "doc", content: [{ type: "paragraph", content: [{ type: "text", text: "Hello world" }] }] },
    onChange: (e) => log("change", show(e)),
    onSelectionChange: (e) => log("selectionChange", show(e)),
    onFocus: () => log("focus"),
    onBlur: () => log("blur"),
    onPasteFiles: (e) => log("pasteFiles", show({ uris: e.paste.uris, files: e.paste.files.map((f) => [f.name, f.mime, Object.prototype.toString.call(f.data), f.data.length ?? f.data.byteLength]) })),
  }));
  append(page, box);
  append(page, button("methods", async () => {
    log("selection", show(await api.selection()));
    await api.setSelection(9, 3);
    log("backward", show(await api.selection()));
    trying("insertText 5", () => api.insertText(5));
    trying("setSelection 1", () => api.setSelection(1));
    try {
      await api.setDocJson({ type: "doc", content: [{ type: "nope" }] });
      log("setDocJson unfit took");
    } catch (e) {
      log("setDocJson unfit !!", failure(e));
    }
    await api.setSelection(1, 1);
    await api.insertText("Z");
    log("docJson", show(await api.docJson()));
    log("stateJson", show(Object.keys(await api.stateJson())));
    await api.setDocJson({ type: "doc", content: [{ type: "paragraph", content: [{ type: "text", text: "new" }] }] });
    log("replaced", show((await api.docJson()).content[0].content[0].text));
    log("done methods");
  }));
  append(page, button("focus", () => api.focus()));
  append(page, button("blur", () => api.blur()));
  return page;
}
mount(Page);
log("mounted");
)js";

// The console lines logged since `from`.
Lines component_since(const kiv_core::log::Capture& capture, size_t& from) {
    const Lines all = services::console_lines(capture);
    Lines out(all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end());
    from = all.size();
    return out;
}

TEST(RichJsComponent, EventsReachTheScriptAndMethodsAnswerThroughTheRef) {
    services::AppDir dir;
    kiv_core::log::Capture capture;
    auto options = services::bundle_app(std::string(services::BUNDLE_PRELUDE) + std::string(rich_js::TRYING) + std::string(COMPONENT_BUNDLE), dir, std::nullopt);
    options.width = 420;
    options.height = 260;
    AppStage stage(kiv_core::element::component::Root{}, std::move(options));
    ASSERT_TRUE(stage.started()) << services::console_text(capture);
    ASSERT_TRUE(services::console_reaches(stage, capture, "mounted")) << services::console_text(capture);
    ASSERT_TRUE(stage.settle());
    size_t seen = 0;
    (void)component_since(capture, seen);

    ASSERT_TRUE(stage.click_text("focus"));
    ASSERT_TRUE(stage.settle());
    const Lines focused = component_since(capture, seen);
    // A typed character: the change, then the selection; an arrow: the selection alone.
    ASSERT_TRUE(stage.key(kiv_host::window::key_code_for_keysym('x').value_or(0), "x"));
    ASSERT_TRUE(stage.settle());
    const Lines typed = component_since(capture, seen);
    ASSERT_TRUE(stage.key(kiv_host::window::key::RIGHT));
    ASSERT_TRUE(stage.settle());
    const Lines moved = component_since(capture, seen);
    // A picture pasted from the system: reported, nothing inserted.
    auto* input = rich_js::native_input(stage);
    ASSERT_NE(input, nullptr);
    const std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 0};
    stage.services().clipboard.write({{"image/png", png}});
    input->paste(u"");
    ASSERT_TRUE(stage.settle());
    const Lines pasted = component_since(capture, seen);
    ASSERT_TRUE(stage.click_text("blur"));
    ASSERT_TRUE(stage.settle());
    const Lines blurred = component_since(capture, seen);
    ASSERT_TRUE(stage.click_text("methods"));
    ASSERT_TRUE(services::console_reaches(stage, capture, "done methods")) << services::console_text(capture);
    const Lines methods = component_since(capture, seen);
    EXPECT_EQ(focused, (Lines{"focus"}));
    EXPECT_EQ(typed, (Lines{R"(change {"change":{"revision":1}})",
                            R"(selectionChange {"selection":{"kind":"text","anchor":2,"head":2,"from":2,"to":2,"empty":true}})"}));
    EXPECT_EQ(moved, (Lines{R"(selectionChange {"selection":{"kind":"text","anchor":3,"head":3,"from":3,"to":3,"empty":true}})"}));
    // The file's bytes reach the script as an array of its 12 numbers.
    EXPECT_EQ(pasted, (Lines{R"(pasteFiles {"uris":[],"files":[["image.png","image/png","[object Array]",12]]})"}));
    EXPECT_EQ(blurred, (Lines{"blur"}));
    // The methods answer in order; a method without a result (`setDocJson`) answers nothing, its
    // failure is the log's. The events of the methods' changes come after them, the last state's.
    Lines answers, events, failures;
    for (const std::string& line : methods) {
        if (line.find(" failed: ") != std::string::npos) failures.push_back(line);
        else if (line.starts_with("change ") || line.starts_with("selectionChange ")) events.push_back(line);
        else answers.push_back(line);
    }
    EXPECT_EQ(answers, (Lines{
                           R"(selection {"kind":"text","anchor":3,"head":3,"from":3,"to":3,"empty":true})",
                           R"(backward {"kind":"text","anchor":9,"head":3,"from":3,"to":9,"empty":false})",
                           "insertText 5 !! TypeError: RichEditor.insertText: `text`: expected a string, got 5",
                           "setSelection 1 !! TypeError: RichEditor.setSelection: `head`: expected a number, got undefined",
                           "setDocJson unfit took",
                           R"(docJson {"type":"doc","content":[{"type":"paragraph","attrs":{"textAlign":null},"content":[{"type":"text","text":"ZxHello world"}]}]})",
                           R"(stateJson ["doc","selection"])",
                           R"(replaced "new")",
                           "done methods",
                       }));
    EXPECT_EQ(failures, (Lines{"kiv_base::rich_editor::view::RichEditor failed: setDocJson: not a document of the "
                               "editor's schema: There is no node type nope in this schema",
                               "a call into native code failed: setDocJson: not a document of the editor's schema: "
                               "There is no node type nope in this schema"}));
    EXPECT_EQ(events,
              (Lines{R"(change {"change":{"revision":6}})",
                     R"(selectionChange {"selection":{"kind":"text","anchor":4,"head":4,"from":4,"to":4,"empty":true}})"}));
}

}  // namespace
