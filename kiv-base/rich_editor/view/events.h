#pragma once
// The rich editor's five events: "change" (the state's revision), "selectionChange" (the
// selection's description), "pasteFiles" (pasted files and URIs, which are not inserted), "focus"
// and "blur". The controller raises them on the instance's emitter.

#include "kiv-base/lib/events_list.h"
#include "kiv-base/rich_editor/state/editor_state.h"

#include "kiv-core/element/builder/any_event.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/value.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kiv_base::rich_editor::view {

// A selection as scripts see it: its kind ("text", "node", "all" or a custom kind's JSON name),
// anchor and head, its first range and whether every range is empty.
struct RichEditorSelection {
    std::string kind;
    uint32_t anchor = 0;
    uint32_t head = 0;
    uint32_t from = 0;
    uint32_t to = 0;
    bool empty = true;
    bool operator==(const RichEditorSelection&) const = default;
    static RichEditorSelection of(const state::EditorState& state);
    static RichEditorSelection of(const state::Selection& selection);
};

struct RichEditorFile {
    std::string name;
    std::string mime;
    std::vector<uint8_t> data;
    bool operator==(const RichEditorFile&) const = default;
};

struct RichEditorPastedFiles {
    std::vector<RichEditorFile> files;
    std::vector<std::string> uris;
    bool operator==(const RichEditorPastedFiles&) const = default;
};

// X(Kind, factory, "scriptName", "ts", "param", (parameters), fields...), as in lib/events_list.h.
#define KIV_RICH_EDITOR_EVENTS(X)                                                                            \
    X(Change, change, "change", "", "event", ((uint64_t, revision)), (put, "change", change_json(revision))) \
    X(SelectionChange, selection_change, "selectionChange", "", "event", ((RichEditorSelection, selection)), \
      (put, "selection", selection_json(selection)))                                                         \
    X(PasteFiles, paste_files, "pasteFiles", "", "event", ((RichEditorPastedFiles, paste)),                  \
      (put, "paste", paste))                                                                                 \
    X(Focus, focus, "focus", "void", "value", ())                                                            \
    X(Blur, blur, "blur", "void", "value", ())

struct RichEditorEvent final : kiv_core::element::builder::AnyEvent {
    KIV_EVENTS_RECORD(RichEditorEvent, KIV_RICH_EDITOR_EVENTS)
    Kind kind = Kind::Change;
    // The revision of a change (0 for the other kinds).
    uint64_t revision = 0;
    RichEditorSelection selection;
    RichEditorPastedFiles paste;
};

// The selection's description as a script object (the fields in order).
kiv_core::element::Json selection_json(const RichEditorSelection& selection);

}  // namespace kiv_base::rich_editor::view

namespace kiv_core::element::value {

// A pasted file: {name, mime, data}, the data as the host's byte array.
template <>
struct JsValue<kiv_base::rich_editor::view::RichEditorFile> {
    static Result<JsOwned> to_js(const kiv_base::rich_editor::view::RichEditorFile& file, const JsHost& host);
};
// A paste: {files, uris}.
template <>
struct JsValue<kiv_base::rich_editor::view::RichEditorPastedFiles> {
    static Result<JsOwned> to_js(const kiv_base::rich_editor::view::RichEditorPastedFiles& paste,
                                 const JsHost& host);
};

}  // namespace kiv_core::element::value
