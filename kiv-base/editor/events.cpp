// The editor's events: the list's operations and the helpers its fields read.

#include "kiv-base/editor/events.h"

#include "kiv-base/editor/text/buffer.h"
#include "kiv-base/lib/event_payload.h"

#include "kiv-core/element/component/component.h"

namespace kiv_base::editor::events {

namespace {

using kiv_core::element::Json;

Json position_json(const data::EditorPosition& p) { return Json{{"line", p.line}, {"column", p.column}}; }

Json selections_json(const std::vector<data::EditorSelection>& list) {
    Json out = Json::array();
    for (const data::EditorSelection& s : list)
        out.push_back(Json{{"anchor", position_json(s.anchor)}, {"head", position_json(s.head)}});
    return out;
}

Json search_result_json(const data::EditorSearchResult& result) {
    Json r{{"count", result.count}};
    if (result.current) r["current"] = *result.current;
    if (result.error) r["error"] = std::string(result.error->str());
    return r;
}

Json folds_json(const std::vector<data::EditorFoldRange>& folds) {
    Json list = Json::array();
    for (const data::EditorFoldRange& f : folds) list.push_back(Json{{"startLine", f.start_line}, {"endLine", f.end_line}});
    return list;
}

std::optional<Json> rect_json(const std::optional<EditorRect>& rect) {
    if (!rect) return std::nullopt;
    return Json{{"x", rect->x}, {"y", rect->y}, {"width", rect->width}, {"height", rect->height}};
}

}  // namespace

std::string EditorEvent::value() const { return text ? text->text() : std::string(); }

KIV_EVENTS_DEFINE(EditorEvent, KIV_EDITOR_EVENTS)

}  // namespace kiv_base::editor::events

namespace kiv_core::element::value {

using kiv_base::editor::hooks::EditorHoverEvent;
using kiv_base::editor::hooks::EditorTextPressEvent;

Result<JsOwned> JsValue<EditorHoverEvent>::to_js(const EditorHoverEvent& hover, const JsHost& host) {
    auto made = JsValue<Json>::to_js(kiv_base::editor::hooks::hover_json(hover), host);
    if (!made) return made;
    auto set =
        put_field(host, made->raw(), "diagnostics", kiv_core::element::value::to_js(hover.diagnostics, host));
    if (!set) return tl::make_unexpected(std::move(set.error()));
    return made;
}

Result<JsOwned> JsValue<EditorTextPressEvent>::to_js(const EditorTextPressEvent& press, const JsHost& host) {
    return JsValue<Json>::to_js(kiv_base::editor::hooks::text_press_json(press), host);
}

}  // namespace kiv_core::element::value
