// The editor's events: names, specs and payloads.

#include "kiv-base/editor/events.h"

#include "kiv-base/editor/text/buffer.h"

#include "kiv-core/element/component/component.h"

namespace kiv_base::editor::events {

namespace {

constexpr std::string_view EDITOR_EVENT_NAMES[] = {
    "change",          "selectionChange",   "focus",          "blur",
    "searchChange",    "lineNumberPress",   "contextMenu",    "hover",
    "hoverEnd",        "textPress",         "findWithSelection", "foldChange",
    "completionRequest", "completionAccept", "inlineCompletionRequest", "definitionRequest",
    "codeActionRequest",
};

kiv_core::element::Json editor_event_position(const data::EditorPosition& p) {
    return kiv_core::element::Json{{"line", p.line}, {"column", p.column}};
}

kiv_core::element::Json editor_event_selections(const std::vector<data::EditorSelection>& list) {
    kiv_core::element::Json out = kiv_core::element::Json::array();
    for (const data::EditorSelection& s : list)
        out.push_back(kiv_core::element::Json{{"anchor", editor_event_position(s.anchor)},
                                              {"head", editor_event_position(s.head)}});
    return out;
}

}  // namespace

std::string EditorEvent::value() const { return text ? text->text() : std::string(); }

std::vector<kiv_core::element::component::EventSpec> EditorEvent::spec(kiv_core::element::value::TsTypes&) {
    using kiv_core::element::component::EventSpec;
    return {
        EventSpec{"{ value: string }", "change", "event", ""},
        EventSpec{"{ selections: EditorSelection[] }", "selectionChange", "event", ""},
        EventSpec{"void", "focus", "value", ""},
        EventSpec{"void", "blur", "value", ""},
        EventSpec{"{ result: EditorSearchResult }", "searchChange", "event", ""},
        EventSpec{"{ line: number }", "lineNumberPress", "event", ""},
        EventSpec{"EditorContextMenuEvent", "contextMenu", "event", ""},
        EventSpec{"EditorHoverEvent", "hover", "event", ""},
        EventSpec{"void", "hoverEnd", "value", ""},
        EventSpec{"EditorTextPressEvent", "textPress", "event", ""},
        EventSpec{"{ query: string }", "findWithSelection", "event", ""},
        EventSpec{"{ folds: EditorFoldRange[] }", "foldChange", "event", ""},
        EventSpec{"EditorCompletionRequest", "completionRequest", "event", ""},
        EventSpec{"EditorCompletionAcceptEvent", "completionAccept", "event", ""},
        EventSpec{"EditorInlineCompletionRequest", "inlineCompletionRequest", "event", ""},
        EventSpec{"EditorDefinitionRequest", "definitionRequest", "event", ""},
        EventSpec{"EditorCodeActionRequest", "codeActionRequest", "event", ""},
    };
}

std::string_view EditorEvent::name_of(Kind k) { return EDITOR_EVENT_NAMES[static_cast<uint8_t>(k)]; }

std::string_view EditorEvent::name() const { return name_of(kind); }

tl::expected<kiv_core::element::js::JsOwned, std::string> EditorEvent::data_js(
    const kiv_core::element::js::JsHost& host) const {
    using kiv_core::element::Json;
    Json json;
    switch (kind) {
        case Kind::Focus:
        case Kind::Blur:
        case Kind::HoverEnd: return AnyEvent::data_js(host);
        case Kind::Change: json = Json{{"value", value()}}; break;
        case Kind::SelectionChange: json = Json{{"selections", editor_event_selections(selections)}}; break;
        case Kind::SearchChange: {
            Json r{{"count", result.count}};
            if (result.current) r["current"] = *result.current;
            if (result.error) r["error"] = std::string(result.error->str());
            json = Json{{"result", r}};
            break;
        }
        case Kind::LineNumberPress: json = Json{{"line", line}}; break;
        case Kind::FindWithSelection: json = Json{{"query", query}}; break;
        case Kind::FoldChange: {
            Json list = Json::array();
            for (const data::EditorFoldRange& f : folds) list.push_back(Json{{"startLine", f.start_line}, {"endLine", f.end_line}});
            json = Json{{"folds", list}};
            break;
        }
        case Kind::ContextMenu: {
            json = Json{{"position", editor_event_position(menu.position)}, {"x", menu.x}, {"y", menu.y}};
            if (menu.selection)
                json["selection"] = Json{{"x", menu.selection->x},
                                         {"y", menu.selection->y},
                                         {"width", menu.selection->width},
                                         {"height", menu.selection->height}};
            break;
        }
        case Kind::TextPress:
            if (press) json = hooks::text_press_json(*press);
            break;
        case Kind::Hover: {
            if (!hover) break;
            auto made = host.json(hooks::hover_json(*hover));
            if (!made) return tl::make_unexpected(std::move(made.error()));
            kiv_core::element::js::JsOwned object = host.own(*made);
            auto list = kiv_core::element::value::to_js(hover->diagnostics, host);
            if (!list) return tl::make_unexpected(std::move(list.error()));
            auto set = host.set_field(object.raw(), "diagnostics", std::move(*list).into_raw());
            if (!set) return tl::make_unexpected(std::move(set.error()));
            return object;
        }
        default: json = payload; break;
    }
    auto made = host.json(json);
    if (!made) return tl::make_unexpected(std::move(made.error()));
    return host.own(*made);
}

}  // namespace kiv_base::editor::events
