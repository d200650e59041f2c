#pragma once
// The editor's 17 events, one type: the controller raises them on the instance's emitter and the
// framework hands each to the listener of its name, with the payload `data_js` builds. A "change"
// keeps a snapshot of the text and makes the string only when its payload is built.

#include "kiv-base/editor/data.h"
#include "kiv-base/editor/display/hooks.h"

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

struct EditorEvent : kiv_core::element::builder::AnyEvent {
    enum class Kind : uint8_t {
        Change = 0,
        SelectionChange = 1,
        Focus = 2,
        Blur = 3,
        SearchChange = 4,
        LineNumberPress = 5,
        ContextMenu = 6,
        Hover = 7,
        HoverEnd = 8,
        TextPress = 9,
        FindWithSelection = 10,
        FoldChange = 11,
        CompletionRequest = 12,
        CompletionAccept = 13,
        InlineCompletionRequest = 14,
        DefinitionRequest = 15,
        CodeActionRequest = 16,
    };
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

    static std::vector<kiv_core::element::component::EventSpec> spec(kiv_core::element::value::TsTypes&);
    static std::string_view name_of(Kind kind);
    std::string_view name() const override;
    tl::expected<kiv_core::element::js::JsOwned, std::string> data_js(
        const kiv_core::element::js::JsHost& host) const override;
};

}  // namespace kiv_base::editor::events

namespace kiv_base::editor {
using events::EditorContextMenuEvent;
using events::EditorEvent;
using events::EditorRect;
}  // namespace kiv_base::editor
