// The editor's events: the 17 names in order with the three that carry nothing, every payload's
// script form with its keys in their order (the one-field objects, the context menu with and
// without the touch rectangle, the records handed over whole) and the replace-all result.

#include "kiv-base/editor/editor.h"
#include "kiv-base/editor/text/buffer.h"
#include "kiv-base/tests/controls_support.h"

#include "kiv-core/element/call.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace kiv_base::editor {
namespace {

using kiv_core::element::SharedString;
using kiv_core::geometry::Points;

using kiv_base::testing::ScriptValues;
using Kind = EditorEvent::Kind;

TEST(EditorEvents, ListsTheSeventeenEventsInOrder) {
    kiv_core::element::component::TsTypes types;
    const auto rows = EditorEvent::spec(types);
    EXPECT_EQ(kiv_base::testing::event_names(rows),
              (std::vector<std::string>{"change", "selectionChange", "focus", "blur", "searchChange",
                                        "lineNumberPress", "contextMenu", "hover", "hoverEnd", "textPress",
                                        "findWithSelection", "foldChange", "completionRequest", "completionAccept",
                                        "inlineCompletionRequest", "definitionRequest", "codeActionRequest"}));
    for (const auto& r : rows) {
        const bool none = r.name == "focus" || r.name == "blur" || r.name == "hoverEnd";
        EXPECT_EQ(r.ts == "void", none) << r.name;
    }
    for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(EditorEvent(static_cast<Kind>(i)).name(), rows[i].name);
}

TEST(EditorEvents, PayloadsInTheirScriptForm) {
    ScriptValues js;
    std::vector<std::pair<EditorEvent, const char*>> cases;
    {
        EditorEvent e(Kind::Change);
        e.text = std::make_shared<const Buffer>(*Buffer::make("a\nb"));
        cases.emplace_back(e, R"({"value":"a\nb"})");
    }
    {
        EditorEvent e(Kind::SelectionChange);
        e.selections = {{{0, 1}, {2, 3}}};
        cases.emplace_back(e, R"({"selections":[{"anchor":{"line":0,"column":1},"head":{"line":2,"column":3}}]})");
    }
    for (const Kind k : {Kind::Focus, Kind::Blur, Kind::HoverEnd}) cases.emplace_back(EditorEvent(k), "undefined");
    {
        EditorEvent e(Kind::SearchChange);
        e.result = {3, std::nullopt, std::nullopt};
        cases.emplace_back(e, R"({"result":{"count":3}})");
        e.result = {3, 1, std::nullopt};
        cases.emplace_back(e, R"({"result":{"count":3,"current":1}})");
    }
    {
        EditorEvent e(Kind::LineNumberPress);
        e.line = 0;
        cases.emplace_back(e, R"({"line":0})");
    }
    {
        EditorEvent e(Kind::FindWithSelection);
        e.query = "needle";
        cases.emplace_back(e, R"({"query":"needle"})");
    }
    {
        EditorEvent e(Kind::FoldChange);
        e.folds = {{1, 4}, {6, 9}};
        cases.emplace_back(e, R"({"folds":[{"startLine":1,"endLine":4},{"startLine":6,"endLine":9}]})");
        e.folds = {};
        cases.emplace_back(e, R"({"folds":[]})");
    }
    {
        EditorEvent e(Kind::ContextMenu);
        e.menu.position = {4, 2};
        e.menu.x = 120;
        e.menu.y = 48.5f;
        cases.emplace_back(e, R"({"position":{"line":4,"column":2},"x":120.0,"y":48.5})");
        e.menu.selection = EditorRect{10, 20, 30, 40};
        cases.emplace_back(
            e, R"({"position":{"line":4,"column":2},"x":120.0,"y":48.5,"selection":{"x":10.0,"y":20.0,"width":30.0,"height":40.0}})");
    }
    {
        // The records handed over whole: none is null, a hover carries its diagnostics last.
        EditorEvent e(Kind::Hover);
        cases.emplace_back(e, "null");
        hooks::EditorHoverEvent hover;
        hover.position = {1, 2};
        hover.offset = 7;
        hover.range = {{1, 0}, {1, 4}};
        hover.page_x = 30;
        hover.page_y = 40.5f;
        hover.page_bounds = {10, 20, 50, 16};
        hover.modifiers.shift = true;
        data::EditorDiagnostic diagnostic;
        diagnostic.range = {{1, 0}, {1, 4}};
        diagnostic.message = SharedString("unused");
        hover.diagnostics = {diagnostic};
        e.hover = hover;
        cases.emplace_back(
            e, R"({"position":{"line":1,"column":2},"offset":7,"range":{"start":{"line":1,"column":0},"end":{"line":1,"column":4}},)"
               R"("pagePosition":{"x":30.0,"y":40.5},"pageBounds":{"origin":{"x":10.0,"y":20.0},"size":{"width":50.0,"height":16.0}},)"
               R"("modifiers":{"control":false,"alt":false,"shift":true,"platform":false},)"
               R"("diagnostics":[{"range":{"start":{"line":1,"column":0},"end":{"line":1,"column":4}},"severity":"error",)"
               R"("message":"unused","tags":[],"relatedInformation":[]}]})");
        EditorEvent press(Kind::TextPress);
        cases.emplace_back(press, "null");
        hooks::EditorTextPressEvent pressed;
        pressed.position = {0, 3};
        pressed.offset = 3;
        pressed.range = {{0, 0}, {0, 5}};
        pressed.page_x = 12;
        pressed.page_y = 8;
        pressed.modifiers.platform = true;
        pressed.clicks = 2;
        press.press = pressed;
        cases.emplace_back(
            press, R"({"position":{"line":0,"column":3},"offset":3,"range":{"start":{"line":0,"column":0},"end":{"line":0,"column":5}},)"
                   R"("pagePosition":{"x":12.0,"y":8.0},"modifiers":{"control":false,"alt":false,"shift":false,"platform":true},)"
                   R"("clicks":2})");
        for (const Kind k : {Kind::CompletionRequest, Kind::CompletionAccept, Kind::InlineCompletionRequest,
                             Kind::DefinitionRequest, Kind::CodeActionRequest}) {
            EditorEvent request(k);
            request.payload = kiv_core::element::Json{{"id", 4}, {"trigger", "key"}};
            cases.emplace_back(request, R"({"id":4,"trigger":"key"})");
        }
    }
    for (const auto& [event, json] : cases) EXPECT_EQ(js.data(event), json) << event.name();
}

TEST(EditorEvents, ReplaceAllIsACount) {
    ScriptValues js;
    auto boxed = kiv_core::element::call::to_js_box(EditorReplaceAll{12});
    auto made = std::move(*boxed).to_js_value(js.host);
    ASSERT_TRUE(made);
    auto json = js.host.to_json(made->raw());
    ASSERT_TRUE(json);
    EXPECT_EQ(json->dump(), R"({"count":12})");
}

}  // namespace
}  // namespace kiv_base::editor
