// The text view on the widget stage, copying and selecting: the code block's actions, a drag
// selecting across blocks and copying the plain text, and select-all and drags exporting every kind.

#include "kiv-base/tests/text_view_stage_support.h"

#include "kiv-base/text_view/view.h"
#include "kiv-base/text_view/view_render.h"

#include "kiv-base/testing/widget_stage.h"
#include "kiv-base/theme/theme.h"

#include "kiv-core/core/components/components.h"
#include "kiv-core/core/core.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/builder/listener.h"
#include "kiv-core/element/json.h"
#include "kiv-core/element/json_host.h"
#include "kiv-core/element/once/instance.h"
#include "kiv-core/element/reactive/owner.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/element/reactive/signal.h"
#include "kiv-core/time/time.h"
#include "kiv-host/headless/system.h"
#include "kiv-host/system/clipboard.h"
#include "kiv-host/window/event.h"
#include "kiv-host/window/keys.h"
#include "kiv-platform-macos/testing/app_stage.h"
#include "kiv-platform-macos/testing/headless_services.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace kiv_base::text_view::view {
namespace {

// The view's "selectedText" on the engine thread, as a script call reaches it.
std::string selected_text(WidgetStage& stage, selection::TextSelectionFormat format) {
    std::string out = "(no view)";
    stage.app().on_engine([&](kiv_core::core::Core& core) {
        auto entered = core.comps().runtime.enter();
        for (const auto& [id, instance] : core.comps().instances) {
            if (!instance->spec || instance->spec->type_name != TextView::TYPE_NAME) continue;
            reactive::call_api(id, [&](const reactive::Value& api) {
                if (!api || !api.holds<TextViewApi>()) return false;
                out = api.shared<TextViewApi>().selected_text(format);
                return true;
            });
        }
    });
    return out;
}

std::string clipboard_text(WidgetStage& stage) {
    auto bytes = stage.app().services().clipboard.read(kiv_host::system::TEXT_TYPE);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

TEST(TextViewStage, TheCopyActionCopiesAndEveryActionIsReported) {
    TextViewOwner owner;
    owner.first = stage_doc(R"({"blocks":[{"type":"codeBlock","code":"let a = 1;"}]})");
    owner.actions = {TextViewCodeAction{SharedString("copy"), std::nullopt},
                     TextViewCodeAction{SharedString("run"), SharedString("Run")}};
    WidgetStage stage(owner.build(), {.width = 480, .height = 160});
    ASSERT_TRUE(stage.started());
    std::optional<kiv_base::testing::WidgetView> copy;
    for (const auto& v : stage.views())
        if (v.access.label && v.access.label->view() == "copy") copy = v;
    ASSERT_TRUE(copy) << stage.listing();
    const float cx = float(copy->frame.x + copy->frame.width / 2),
                cy = float(copy->frame.y + copy->frame.height / 2);
    ASSERT_TRUE(stage.hover(cx, cy));
    EXPECT_TRUE(stage.matches("text_view_code_actions_hovered"));
    ASSERT_TRUE(stage.press(cx, cy) && stage.release(cx, cy));
    EXPECT_EQ(clipboard_text(stage), "let a = 1;");
    ASSERT_TRUE(click_text(stage, "Run"));
    EXPECT_EQ(stage.notes(), (std::vector<std::string>{"codeBlockAction copy let a = 1;",
                                                       "codeBlockAction run let a = 1;"}));
}

TEST(TextViewStage, ADragSelectsAcrossBlocksAndCopiesThePlainText) {
    TextViewOwner owner;
    owner.first = stage_doc(R"({"blocks":[{"type":"paragraph","content":[{"type":"text","text":"Some "},
        {"type":"strong","content":[{"type":"text","text":"bold"}]},{"type":"text","text":" words"}]},)" +
                            para("Middle line") + "]}");
    WidgetStage stage(owner.build(), {.width = 480, .height = 160});
    ASSERT_TRUE(stage.started());
    const auto first = stage_text(stage, "Some bold words");
    const auto second = stage_text(stage, "Middle line");
    ASSERT_TRUE(first && second) << stage.listing();
    using kiv_host::window::EventType;
    auto at = [&](EventType type, double x, double y) {
        auto e = kiv_host::window::Event{};
        e.type = type;
        e.location = {x, y};
        e.pressed_buttons = type == EventType::LeftMouseUp ? 0 : 1;
        e.click_count = 1;
        return stage.app().send(e);
    };
    const double y1 = first->frame.y + first->frame.height / 2,
                 y2 = second->frame.y + second->frame.height / 2;
    ASSERT_TRUE(at(EventType::LeftMouseDown, first->frame.x + 50, y1));
    ASSERT_TRUE(at(EventType::LeftMouseDragged, first->frame.x + 60, y1));
    ASSERT_TRUE(at(EventType::LeftMouseDragged, second->frame.x + 30, y2));
    ASSERT_TRUE(at(EventType::LeftMouseUp, second->frame.x + 30, y2));
    const auto notes = stage.notes();
    ASSERT_FALSE(notes.empty()) << "a selection is reported";
    EXPECT_TRUE(notes.back().starts_with("selectionChange ")) << notes.back();
    ASSERT_TRUE(stage.app().key(kiv_host::window::key::C, "c", kiv_host::window::modifier::PRIMARY));
    EXPECT_EQ("selectionChange " + clipboard_text(stage), notes.back());
    // The method answers from the selection the event carried, cut from the document.
    EXPECT_EQ(selected_text(stage, selection::TextSelectionFormat::Markdown), "**bold** words\n\nMid");
    EXPECT_EQ(selected_text(stage, selection::TextSelectionFormat::Html),
              "<p><strong>bold</strong> words</p>\n<p>Mid</p>");
    ASSERT_TRUE(stage.app().key(kiv_host::window::key::A, "a", kiv_host::window::modifier::PRIMARY));
    EXPECT_EQ(stage.notes().back(), "selectionChange Some bold words\nMiddle line");
    EXPECT_EQ(selected_text(stage, selection::TextSelectionFormat::Markdown),
              "Some **bold** words\n\nMiddle line");
}

// Every block and inline kind selected whole (Select All) and in part (a drag), as the host reports
// the selection: the export keeps their records, and Copy puts the host's text on the clipboard.
const std::string EVERY_KIND = R"JSON({"blocks":[
  {"type":"paragraph","content":[{"type":"text","text":"Intro line"}]},
  {"type":"list","ordered":false,"start":1,"loose":false,"items":[{"children":[)JSON" +
                               para("one") + R"JSON(]},
    {"children":[)JSON" + para("two") +
                               R"JSON(]}]},
  {"type":"list","ordered":true,"start":9,"loose":false,"items":[{"children":[)JSON" +
                               para("ninth") + R"JSON(]},
    {"children":[)JSON" + para("tenth") +
                               R"JSON(]}]},
  {"type":"list","ordered":false,"start":1,"loose":false,"items":[{"checked":true,"children":[)JSON" +
                               para("collect") + R"JSON(]},{"checked":false,"children":[)JSON" +
                               para("sort") + R"JSON(]}]},
  {"type":"paragraph","content":[{"type":"text","text":"Where "},{"type":"math","tex":"x^2"},{"type":"text","text":" and "},
    {"type":"image","src":"none.png","alt":"pic","width":20,"height":20},{"type":"text","text":" meet"},
    {"type":"footnoteReference","label":"n","index":1}]},
  {"type":"math","tex":"\\alpha^2"},
  {"type":"paragraph","content":[{"type":"text","text":"Last line"}]}],
  "footnotes":[{"label":"n","index":1,"children":[)JSON" +
                               para("The note.") + "]}]}";

TEST(TextViewStage, SelectAllAndDragsExportEveryKind) {
    TextViewOwner owner;
    owner.first = stage_doc(EVERY_KIND);
    WidgetStage stage(owner.build(), {.width = 480, .height = 600});
    ASSERT_TRUE(stage.started());
    using selection::TextSelectionFormat;
    const auto command = kiv_host::window::modifier::PRIMARY;
    ASSERT_TRUE(click_text(stage, "Intro line"));
    ASSERT_TRUE(stage.app().key(kiv_host::window::key::A, "a", command));
    // The host's text holds no marker: bullets, numbers, ticks and the footnote's number are drawn.
    const std::string shown =
        "Intro line\none\ntwo\nninth\ntenth\ncollect\nsort\nWhere  and  meet1\nLast line\nThe note.";
    ASSERT_FALSE(stage.notes().empty());
    EXPECT_EQ(stage.notes().back(), "selectionChange " + shown);
    EXPECT_EQ(
        selected_text(stage, TextSelectionFormat::Markdown),
        "Intro line\n\n- one\n- two\n\n9. ninth\n10. tenth\n\n- [x] collect\n- [ ] sort\n\n"
        "Where $x^2$ and ![pic](none.png) meet[^n]\n\n$$\n\\alpha^2\n$$\n\nLast line\n\n[^n]: The note.");
    EXPECT_EQ(selected_text(stage, TextSelectionFormat::Html),
              "<p>Intro line</p>\n<ul><li>one</li><li>two</li></ul>\n<ol "
              "start=\"9\"><li>ninth</li><li>tenth</li></ol>\n"
              "<ul><li><input type=\"checkbox\" checked disabled> collect</li><li><input type=\"checkbox\" "
              "disabled> sort</li></ul>\n"
              "<p>Where <span class=\"math\">$x^2$</span> and <img src=\"none.png\" alt=\"pic\"> meet<sup><a "
              "href=\"#fn-n\">1</a></sup></p>\n"
              "<div class=\"math\">$$\\alpha^2$$</div>\n<p>Last line</p><section class=\"footnotes\"><ol><li "
              "id=\"fn-n\"><p>The note.</p></li></ol></section>");
    ASSERT_TRUE(stage.app().key(kiv_host::window::key::C, "c", command));
    EXPECT_EQ(clipboard_text(stage), shown);

    using kiv_host::window::EventType;
    auto at = [&](EventType type, double x, double y) {
        auto e = kiv_host::window::Event{};
        e.type = type;
        e.location = {x, y};
        e.pressed_buttons = type == EventType::LeftMouseUp ? 0 : 1;
        e.click_count = 1;
        return stage.app().send(e);
    };
    // A drag from the start of a text to the end of another, through the views' own frames.
    auto drag = [&](std::string_view from, std::string_view to) {
        const auto a = stage_text(stage, from), b = stage_text(stage, to);
        if (!a || !b) return false;
        const double y1 = a->frame.y + a->frame.height / 2, y2 = b->frame.y + b->frame.height / 2;
        return at(EventType::LeftMouseDown, a->frame.x + 0.5, y1) &&
               at(EventType::LeftMouseDragged, a->frame.x + 4, y1) &&
               at(EventType::LeftMouseDragged, b->frame.x + b->frame.width - 0.5, y2) &&
               at(EventType::LeftMouseUp, b->frame.x + b->frame.width - 0.5, y2);
    };
    struct DragCase {
        std::string_view from, to;
        std::string markdown, html;
    };
    const DragCase drags[] = {
        {"two", "sort", "- two\n\n9. ninth\n10. tenth\n\n- [x] collect\n- [ ] sort",
         "<ul><li>two</li></ul>\n<ol start=\"9\"><li>ninth</li><li>tenth</li></ol>\n"
         "<ul><li><input type=\"checkbox\" checked disabled> collect</li><li><input type=\"checkbox\" "
         "disabled> sort</li></ul>"},
        {"tenth", "Last line",
         "10. tenth\n\n- [x] collect\n- [ ] sort\n\nWhere $x^2$ and ![pic](none.png) "
         "meet[^n]\n\n$$\n\\alpha^2\n$$\n\nLast line",
         "<ol start=\"10\"><li>tenth</li></ol>\n"
         "<ul><li><input type=\"checkbox\" checked disabled> collect</li><li><input type=\"checkbox\" "
         "disabled> sort</li></ul>\n"
         "<p>Where <span class=\"math\">$x^2$</span> and <img src=\"none.png\" alt=\"pic\"> meet<sup><a "
         "href=\"#fn-n\">1</a></sup></p>\n"
         "<div class=\"math\">$$\\alpha^2$$</div>\n<p>Last line</p>"},
    };
    for (const DragCase& d : drags) {
        ASSERT_TRUE(drag(d.from, d.to)) << d.from << "\n" << stage.listing();
        EXPECT_EQ(selected_text(stage, TextSelectionFormat::Markdown), d.markdown) << d.from;
        EXPECT_EQ(selected_text(stage, TextSelectionFormat::Html), d.html) << d.from;
        ASSERT_TRUE(stage.app().key(kiv_host::window::key::C, "c", command));
        ASSERT_FALSE(stage.notes().empty());
        EXPECT_EQ("selectionChange " + clipboard_text(stage), stage.notes().back()) << d.from;
    }
}

}  // namespace
}  // namespace kiv_base::text_view::view
