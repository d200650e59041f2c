// The rich editor's events: names, spec rows and script payloads.

#include "kiv-base/rich_editor/view/events.h"

#include "kiv-core/element/component/component.h"

#include <algorithm>

namespace kiv_base::rich_editor::view {

namespace {

constexpr std::string_view RICH_EVENT_NAMES[] = {"change", "selectionChange", "pasteFiles", "focus", "blur"};

uint32_t rich_event_pos(size_t pos) { return uint32_t(std::min<size_t>(pos, UINT32_MAX)); }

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

RichEditorEvent RichEditorEvent::change(uint64_t revision) {
    RichEditorEvent e(Kind::Change);
    e.m_change.revision = revision;
    return e;
}

RichEditorEvent RichEditorEvent::selection_change(RichEditorSelection selection) {
    RichEditorEvent e(Kind::SelectionChange);
    e.m_selection = std::move(selection);
    return e;
}

RichEditorEvent RichEditorEvent::paste_files(RichEditorPastedFiles paste) {
    RichEditorEvent e(Kind::PasteFiles);
    e.m_paste = std::move(paste);
    return e;
}

std::vector<kiv_core::element::component::EventSpec> RichEditorEvent::spec(kiv_core::element::value::TsTypes&) {
    using kiv_core::element::component::EventSpec;
    return {
        EventSpec{"", "change", "event", ""},
        EventSpec{"", "selectionChange", "event", ""},
        EventSpec{"", "pasteFiles", "event", ""},
        EventSpec{"void", "focus", "value", ""},
        EventSpec{"void", "blur", "value", ""},
    };
}

std::string_view RichEditorEvent::name() const { return RICH_EVENT_NAMES[size_t(m_kind)]; }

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

tl::expected<kiv_core::element::js::JsOwned, std::string> RichEditorEvent::data_js(
    const kiv_core::element::js::JsHost& host) const {
    using kiv_core::element::Json;
    using kiv_core::element::js::JsOwned;
    using kiv_core::element::js::JsRaw;
    switch (m_kind) {
        case Kind::Focus:
        case Kind::Blur: return AnyEvent::data_js(host);
        case Kind::Change:
        case Kind::SelectionChange: {
            Json json = m_kind == Kind::Change ? Json{{"change", Json{{"revision", m_change.revision}}}}
                                               : Json{{"selection", selection_json(m_selection)}};
            auto made = host.json(json);
            if (!made) return tl::make_unexpected(std::move(made.error()));
            return host.own(*made);
        }
        case Kind::PasteFiles: break;
    }
    std::vector<JsRaw> files;
    std::vector<JsOwned> held;
    for (const RichEditorFile& f : m_paste.files) {
        auto object = host.new_object();
        if (!object) return tl::make_unexpected(std::move(object.error()));
        JsOwned owned = host.own(*object);
        auto name = host.new_string(f.name);
        if (!name) return tl::make_unexpected(std::move(name.error()));
        if (auto set = host.set_field(owned.raw(), "name", *name); !set) return tl::make_unexpected(std::move(set.error()));
        auto mime = host.new_string(f.mime);
        if (!mime) return tl::make_unexpected(std::move(mime.error()));
        if (auto set = host.set_field(owned.raw(), "mime", *mime); !set) return tl::make_unexpected(std::move(set.error()));
        auto data = host.new_bytes(f.data);
        if (!data) return tl::make_unexpected(std::move(data.error()));
        if (auto set = host.set_field(owned.raw(), "data", *data); !set) return tl::make_unexpected(std::move(set.error()));
        files.push_back(owned.raw());
        held.push_back(std::move(owned));
    }
    auto file_list = host.new_array(files);
    if (!file_list) return tl::make_unexpected(std::move(file_list.error()));
    for (JsOwned& h : held) (void)std::move(h).into_raw();
    JsOwned file_array = host.own(*file_list);
    Json uris = Json::array();
    for (const std::string& u : m_paste.uris) uris.push_back(u);
    auto uri_list = host.json(uris);
    if (!uri_list) return tl::make_unexpected(std::move(uri_list.error()));
    auto paste = host.new_object();
    if (!paste) return tl::make_unexpected(std::move(paste.error()));
    JsOwned paste_owned = host.own(*paste);
    if (auto set = host.set_field(paste_owned.raw(), "files", std::move(file_array).into_raw()); !set)
        return tl::make_unexpected(std::move(set.error()));
    if (auto set = host.set_field(paste_owned.raw(), "uris", *uri_list); !set)
        return tl::make_unexpected(std::move(set.error()));
    auto outer = host.new_object();
    if (!outer) return tl::make_unexpected(std::move(outer.error()));
    JsOwned out = host.own(*outer);
    if (auto set = host.set_field(out.raw(), "paste", std::move(paste_owned).into_raw()); !set)
        return tl::make_unexpected(std::move(set.error()));
    return out;
}

}  // namespace kiv_base::rich_editor::view
