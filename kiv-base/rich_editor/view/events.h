#pragma once
// The rich editor's five events: "change" (the state's revision), "selectionChange" (the
// selection's description), "pasteFiles" (pasted files and URIs, which are not inserted), "focus"
// and "blur". The controller raises them on the instance's emitter; `data_js` makes the handler's
// script value.

#include "kiv-base/rich_editor/state/editor_state.h"

#include "kiv-core/element/builder/any_event.h"
#include "kiv-core/element/value.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kiv_core::element::component {
struct EventSpec;
}  // namespace kiv_core::element::component

namespace kiv_base::rich_editor::view {

struct RichEditorChange {
    uint64_t revision = 0;
    bool operator==(const RichEditorChange&) const = default;
};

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

class RichEditorEvent final : public kiv_core::element::builder::AnyEvent {
public:
    enum class Kind : uint8_t { Change, SelectionChange, PasteFiles, Focus, Blur };

    explicit RichEditorEvent(Kind kind) : m_kind(kind) {}
    static RichEditorEvent change(uint64_t revision);
    static RichEditorEvent selection_change(RichEditorSelection selection);
    static RichEditorEvent paste_files(RichEditorPastedFiles paste);

    Kind kind() const { return m_kind; }
    const RichEditorChange& change_data() const { return m_change; }
    const RichEditorSelection& selection() const { return m_selection; }
    const RichEditorPastedFiles& paste() const { return m_paste; }
    // The revision of a change (0 for the other kinds).
    uint64_t revision() const { return m_change.revision; }

    static std::vector<kiv_core::element::component::EventSpec> spec(kiv_core::element::value::TsTypes&);
    std::string_view name() const override;
    tl::expected<kiv_core::element::js::JsOwned, std::string> data_js(
        const kiv_core::element::js::JsHost& host) const override;

private:
    Kind m_kind;
    RichEditorChange m_change;
    RichEditorSelection m_selection;
    RichEditorPastedFiles m_paste;
};

// The selection's description as a script object (the fields in order).
kiv_core::element::Json selection_json(const RichEditorSelection& selection);

}  // namespace kiv_base::rich_editor::view
