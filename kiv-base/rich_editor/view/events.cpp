// The rich editor's events: the selection's description and the payloads' encoders.

#include "kiv-base/rich_editor/view/events.h"

#include "kiv-base/lib/event_payload.h"

#include "kiv-core/element/component/component.h"

#include <algorithm>

namespace kiv_base::rich_editor::view {

namespace {

uint32_t rich_event_pos(size_t pos) { return uint32_t(std::min<size_t>(pos, UINT32_MAX)); }

// A change's description, {revision}.
kiv_core::element::Json change_json(uint64_t revision) {
    return kiv_core::element::Json{{"revision", revision}};
}

}  // namespace

RichEditorSelection RichEditorSelection::of(const state::Selection& s) {
    RichEditorSelection out;
    switch (s.kind()) {
        case state::Selection::Kind::Text: out.kind = "text"; break;
        case state::Selection::Kind::Node: out.kind = "node"; break;
        case state::Selection::Kind::All: out.kind = "all"; break;
        case state::Selection::Kind::Custom: out.kind = s.custom_value()->json_id(); break;
    }
    out.anchor = rich_event_pos(s.anchor());
    out.head = rich_event_pos(s.head());
    out.from = rich_event_pos(s.from());
    out.to = rich_event_pos(s.to());
    out.empty = std::all_of(s.ranges().begin(), s.ranges().end(),
                            [](const state::SelectionRange& r) { return r.from.pos() == r.to.pos(); });
    return out;
}

RichEditorSelection RichEditorSelection::of(const state::EditorState& state) { return of(state.selection()); }

kiv_core::element::Json selection_json(const RichEditorSelection& s) {
    kiv_core::element::Json out = kiv_core::element::Json::object();
    out["kind"] = s.kind;
    out["anchor"] = s.anchor;
    out["head"] = s.head;
    out["from"] = s.from;
    out["to"] = s.to;
    out["empty"] = s.empty;
    return out;
}

KIV_EVENTS_DEFINE(RichEditorEvent, KIV_RICH_EDITOR_EVENTS)

}  // namespace kiv_base::rich_editor::view

namespace kiv_core::element::value {

using kiv_base::rich_editor::view::RichEditorFile;
using kiv_base::rich_editor::view::RichEditorPastedFiles;

Result<JsOwned> JsValue<RichEditorFile>::to_js(const RichEditorFile& file, const JsHost& host) {
    kiv_base::event_payload::Payload out(host);
    out.put("name", file.name);
    out.put("mime", file.mime);
    out.made("data", host.new_bytes(file.data).map([&](JsRaw raw) { return host.own(raw); }));
    return out.finish();
}

Result<JsOwned> JsValue<RichEditorPastedFiles>::to_js(const RichEditorPastedFiles& paste,
                                                      const JsHost& host) {
    kiv_base::event_payload::Payload out(host);
    out.put("files", paste.files);
    out.put("uris", paste.uris);
    return out.finish();
}

}  // namespace kiv_core::element::value
