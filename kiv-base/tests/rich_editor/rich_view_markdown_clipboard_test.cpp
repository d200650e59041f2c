// Markdown on the clipboard through the rich-text view on the widget stage: with the Markdown
// plugin the copy chord puts the Markdown its writer makes on the host clipboard as plain text
// (without it, the selection's plain text), and a paste of that text through the headless editor
// reads it back into the same blocks and marks.

#include "kiv-base/rich_editor/view/controller.h"
#include "kiv-base/tests/rich_editor/rich_editor_stage_support.h"
#include "kiv-core/core/components/components.h"
#include "kiv-core/core/core.h"
#include "kiv-core/element/ambient.h"
#include "kiv-core/platform/environment.h"
#include "kiv-host/headless/headless_window.h"
#include "kiv-host/system/clipboard.h"
#include "kiv-host/window/keys.h"
#include "kiv-platform-macos/testing/app_stage.h"
#include "kiv-platform-macos/testing/headless_services.h"

#include <gtest/gtest.h>

namespace rich_view_markdown_clipboard_test {

namespace {

namespace rve = kiv_base::rich_editor::view;
namespace rvc = kiv_base::rich_editor::view::controller;
namespace key = kiv_host::window::key;
namespace mod = kiv_host::window::modifier;
using kiv_base::testing::WidgetStage;
using kiv_core::element::Json;
using kiv_core::element::SharedString;
using kiv_core::element::prop::Prop;
using rich_editor_stage::RichEditorStagePage;

Json md_text(std::string text, std::vector<std::string> marks = {}) {
    Json out{{"type", "text"}, {"text", std::move(text)}};
    for (auto& m : marks) out["marks"].push_back(Json{{"type", std::move(m)}});
    return out;
}
Json md_block(const char* type, Json content, Json attrs = nullptr) {
    Json out{{"type", type}, {"content", std::move(content)}};
    if (!attrs.is_null()) out["attrs"] = std::move(attrs);
    return out;
}

// A heading, a paragraph with bold and italic text and a two-item list, then an empty paragraph.
Json md_document() {
    const auto item = [](const char* text) {
        return md_block("listItem", Json::array({md_block("paragraph", Json::array({md_text(text)}))}));
    };
    return Json{
        {"type", "doc"},
        {"content",
         Json::array({md_block("heading", Json::array({md_text("Title")}), Json{{"level", 2}}),
                      md_block("paragraph", Json::array({md_text("Some "), md_text("bold", {"bold"}),
                                                         md_text(" and "), md_text("it", {"italic"})})),
                      md_block("bulletList", Json::array({item("one"), item("two")})),
                      Json{{"type", "paragraph"}}})}};
}

struct MdStage {
    RichEditorStagePage page;
    std::unique_ptr<WidgetStage> stage;
    MdStage(Json content, std::vector<const char*> plugins) {
        page.width = 300;
        page.height = 260;
        stage =
            std::make_unique<WidgetStage>(page.build([content, plugins] {
                rve::RichEditorProps props = rve::RichEditorProps::initial();
                props.content = Prop<rve::RichEditorJson>(rve::RichEditorJson(content));
                std::vector<SharedString> names;
                for (const char* name : plugins) names.emplace_back(name);
                props.plugins = Prop<rve::RichEditorNames>(rve::RichEditorNames(std::move(names)));
                props.auto_focus = Prop<bool>(true);
                return props;
            }),
                                          kiv_base::testing::WidgetStageOptions{.width = 320, .height = 280});
    }
    bool with(const std::function<void(const rvc::Rv&)>& body) {
        return rich_editor_stage::with_rv(*stage, body);
    }
    std::string text() const { return rich_editor_stage::doc_text(*stage); }
    // The document's blocks as JSON.
    Json blocks() {
        Json out;
        with([&](const rvc::Rv& rv) { out = rv.state().doc().to_json()["content"]; });
        return out;
    }
    std::string clipboard() {
        auto copied = stage->app().services().clipboard.read(kiv_host::system::TEXT_TYPE);
        return copied ? std::string(copied->begin(), copied->end()) : "(none)";
    }
    void put_on_clipboard(const std::string& text) {
        stage->app().services().clipboard.write(
            {{std::string(kiv_host::system::TEXT_TYPE), std::vector<uint8_t>(text.begin(), text.end())}});
    }
    kiv_host::headless::HeadlessEditor* editor() {
        auto& window = static_cast<kiv_host::headless::HeadlessWindow&>(stage->app().window());
        for (auto it = window.editors().rbegin(); it != window.editors().rend(); ++it) {
            auto* e = static_cast<kiv_host::headless::HeadlessEditor*>(it->get());
            if (!e->removed()) return e;
        }
        return nullptr;
    }
};

constexpr const char* kCopied = "## Title\n\nSome **bold** and *it*\n\n- one\n- two";

// The stage's system changed on the engine, then the editor made again under it (from its
// content: the document as it started) and focused.
void md_on_system(MdStage& s, kiv_core::platform::OsKind os) {
    ASSERT_TRUE(s.stage->app().on_engine([&](kiv_core::core::Core& core) {
        auto entered = core.comps().runtime.enter();
        auto environment = kiv_core::element::ambient::state().env->environment.get_untracked();
        environment.os = os;
        core.comps().runtime.set_environment(environment);
    }));
    ASSERT_TRUE(s.stage->change([&] { (*s.page.shown)->set(false); }));
    ASSERT_TRUE(s.stage->change([&] { (*s.page.shown)->set(true); }));
    ASSERT_TRUE(s.with([](const rvc::Rv& rv) { (void)rv.sink_ref().focus(); }));
}

// Copied with the chord of a PC layout (ctrl+c) and of an Apple one (cmd+c).
TEST(RichViewMarkdownClipboard, CopyWritesMarkdownAndAPasteReadsItBack) {
    for (const bool apple : {false, true}) {
        SCOPED_TRACE(apple ? "Apple" : "PC");
        MdStage s(md_document(), {"starter", "markdown"});
        ASSERT_TRUE(s.stage->started());
        if (apple) md_on_system(s, kiv_core::platform::OsKind::Macos);
        ASSERT_EQ(s.text(), "Title|Some bold and it|one|two|");
        const Json original = s.blocks();
        // Everything but the last, empty paragraph: from the heading's start to the second item's end.
        ASSERT_TRUE(
            s.with([](const rvc::Rv& rv) { rv.select_range(1, rv.state().doc().content_size() - 5); }));
        ASSERT_TRUE(s.stage->key(key::C, apple ? mod::COMMAND : mod::CONTROL));
        EXPECT_EQ(s.clipboard(), kCopied);
        // Pasted into the empty paragraph at the end: the same blocks and marks once more.
        ASSERT_TRUE(s.with([](const rvc::Rv& rv) {
            const size_t end = rv.state().doc().content_size() - 1;
            rv.select_range(end, end);
        }));
        auto* editor = s.editor();
        ASSERT_NE(editor, nullptr);
        editor->paste(u"");
        ASSERT_TRUE(s.stage->app().settle());
        // The document keeps an empty paragraph after the pasted list at its end.
        EXPECT_EQ(s.text(), "Title|Some bold and it|one|two|Title|Some bold and it|one|two|");
        const Json pasted = s.blocks();
        ASSERT_EQ(pasted.size(), 7u) << pasted.dump();
        for (size_t i = 0; i < 4; ++i)
            EXPECT_EQ(pasted[3 + i], original[i]) << i << ": " << pasted[3 + i].dump();
    }
}

TEST(RichViewMarkdownClipboard, WithoutThePluginTheCopyIsPlainTextAndMarkdownPastesAsText) {
    MdStage s(md_document(), {"starter"});
    ASSERT_TRUE(s.stage->started());
    ASSERT_TRUE(s.with([](const rvc::Rv& rv) { rv.select_range(1, rv.state().doc().content_size() - 5); }));
    ASSERT_TRUE(s.stage->key(key::C, mod::CONTROL));
    EXPECT_EQ(s.clipboard(), "Title\nSome bold and it\none\ntwo");
    ASSERT_TRUE(s.with([](const rvc::Rv& rv) {
        const size_t end = rv.state().doc().content_size() - 1;
        rv.select_range(end, end);
    }));
    s.put_on_clipboard("## x\n\n- y");
    auto* editor = s.editor();
    ASSERT_NE(editor, nullptr);
    editor->paste(u"");
    ASSERT_TRUE(s.stage->app().settle());
    EXPECT_EQ(s.text(), "Title|Some bold and it|one|two|## x||- y");
    const Json pasted = s.blocks();
    ASSERT_EQ(pasted.size(), 6u) << pasted.dump();
    for (size_t i = 3; i < 6; ++i) EXPECT_EQ(pasted[i]["type"], "paragraph") << i;
}

}  // namespace

}  // namespace rich_view_markdown_clipboard_test
