#pragma once
// The editor's 17 events, one type: the controller raises them on the instance's emitter and the
// framework hands each to the listener of its name, with the payload `data_js` builds. A "change"
// keeps a snapshot of the text and makes the string only when its payload is built.

#include "kiv-base/editor/data.h"
#include "kiv-base/editor/display/hooks.h"
#include "kiv-base/lib/events_list.h"

#include "kiv-core/element/builder/any_event.h"
#include "kiv-core/element/json.h"
#include "kiv-core/element/value.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv_core::element::component {
struct EventSpec;
}  // namespace kiv_core::element::component

namespace kiv_base::editor::buffer {
class Buffer;
}

namespace kiv_base::editor::events {

// A rectangle in points.
struct EditorRect {
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;
    bool operator==(const EditorRect&) const = default;
};

// The payload of "contextMenu".
struct EditorContextMenuEvent {
    std::optional<EditorRect> selection;
    data::EditorPosition position;
    float x = 0;
    float y = 0;
    bool operator==(const EditorContextMenuEvent&) const = default;
};

// X(Kind, factory, "scriptName", "ts", "param", (parameters), fields...), as in lib/events_list.h.
// The kinds, the script rows, the names and the payloads are made from it; the editor fills an
// event by kind where it raises it, so the factories take nothing. The fields' expressions are
// the script form's JSON (helpers in events.cpp). "hover", "textPress" and the requests hand over
// a whole record rather than an object of fields.
#define KIV_EDITOR_EVENTS(X)                                                                            \
    X(Change, changed, "change", "{ value: string }", "event", (), (put, "value", value()))            \
    X(SelectionChange, selection_change, "selectionChange", "{ selections: EditorSelection[] }",       \
      "event", (), (put, "selections", selections_json(selections)))                                   \
    X(Focus, focused, "focus", "void", "value", ())                                                    \
    X(Blur, blurred, "blur", "void", "value", ())                                                      \
    X(SearchChange, search_change, "searchChange", "{ result: EditorSearchResult }", "event", (),      \
      (put, "result", search_result_json(result)))                                                     \
    X(LineNumberPress, line_number_press, "lineNumberPress", "{ line: number }", "event", (),          \
      (put, "line", Json(line)))                                                                       \
    X(ContextMenu, context_menu, "contextMenu", "EditorContextMenuEvent", "event", (),                 \
      (put, "position", position_json(menu.position)), (put, "x", Json(menu.x)),                       \
      (put, "y", Json(menu.y)), (some, "selection", rect_json(menu.selection)))                        \
    X(Hover, hovered, "hover", "EditorHoverEvent", "event", (), (whole, hover))                        \
    X(HoverEnd, hover_end, "hoverEnd", "void", "value", ())                                            \
    X(TextPress, text_press, "textPress", "EditorTextPressEvent", "event", (), (whole, press))         \
    X(FindWithSelection, find_with_selection, "findWithSelection", "{ query: string }", "event", (),   \
      (put, "query", query))                                                                           \
    X(FoldChange, fold_change, "foldChange", "{ folds: EditorFoldRange[] }", "event", (),              \
      (put, "folds", folds_json(folds)))                                                               \
    X(CompletionRequest, completion_request, "completionRequest", "EditorCompletionRequest", "event", \
      (), (whole, payload))                                                                            \
    X(CompletionAccept, completion_accept, "completionAccept", "EditorCompletionAcceptEvent", "event", \
      (), (whole, payload))                                                                            \
    X(InlineCompletionRequest, inline_completion_request, "inlineCompletionRequest",                   \
      "EditorInlineCompletionRequest", "event", (), (whole, payload))                                  \
    X(DefinitionRequest, definition_request, "definitionRequest", "EditorDefinitionRequest", "event",  \
      (), (whole, payload))                                                                            \
    X(CodeActionRequest, code_action_request, "codeActionRequest", "EditorCodeActionRequest", "event", \
      (), (whole, payload))

struct EditorEvent : kiv_core::element::builder::AnyEvent {
    KIV_EVENTS_RECORD(EditorEvent, KIV_EDITOR_EVENTS)
    Kind kind = Kind::Change;
    // "change": the text at the report.
    std::shared_ptr<const buffer::Buffer> text;
    std::vector<data::EditorSelection> selections;
    data::EditorSearchResult result;
    uint32_t line = 0;
    // "findWithSelection": the query.
    std::string query;
    std::vector<data::EditorFoldRange> folds;
    EditorContextMenuEvent menu;
    std::optional<hooks::EditorHoverEvent> hover;
    std::optional<hooks::EditorTextPressEvent> press;
    // The payload of the events whose record is built where they are raised (hover, text press,
    // the requests and the accepted completion).
    kiv_core::element::Json payload;

    EditorEvent() = default;
    explicit EditorEvent(Kind k) : kind(k) {}

    // The whole text of a "change" (made on each call).
    std::string value() const;
};

}  // namespace kiv_base::editor::events

namespace kiv_core::element::value {

// A hover's script form with the diagnostics under it.
template <>
struct JsValue<kiv_base::editor::hooks::EditorHoverEvent> {
    static Result<JsOwned> to_js(const kiv_base::editor::hooks::EditorHoverEvent& hover, const JsHost& host);
};
template <>
struct JsValue<kiv_base::editor::hooks::EditorTextPressEvent> {
    static Result<JsOwned> to_js(const kiv_base::editor::hooks::EditorTextPressEvent& press, const JsHost& host);
};

}  // namespace kiv_core::element::value

namespace kiv_base::editor {
using events::EditorContextMenuEvent;
using events::EditorEvent;
using events::EditorRect;
}  // namespace kiv_base::editor
