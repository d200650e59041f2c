// The controller's side of the rendering: the props, pastes, edit actions and task boxes.

#include "kiv-base/rich_editor/formats/html.h"
#include "kiv-base/rich_editor/formats/text.h"
#include "kiv-base/rich_editor/state/paste.h"
#include "kiv-base/rich_editor/view/controller_shared.h"
#include "kiv-core/log/log.h"

namespace kiv_base::rich_editor::view::controller {

namespace {

// Whether the parent of a position holds code (its type's spec says "code").
bool rv_view_in_code(const model::ResolvedPos& at) { return at.parent().type().spec().code; }

}  // namespace

const RichEditorProps& Rv::props() const { return m_shared->props; }

void Rv::paste(const kiv_core::ops::PasteEvent& event) const {
    const bool can_edit = editable();
    if (can_edit && (!event.files.empty() || !event.uris.empty())) {
        view::RichEditorPastedFiles pasted;
        for (const auto& f : event.files) pasted.files.push_back(view::RichEditorFile{f.name, f.mime_type, f.bytes});
        pasted.uris = event.uris;
        reactive::emit(m_shared->emit_target, std::make_unique<RichEditorEvent>(RichEditorEvent::paste_files(std::move(pasted))));
        return;
    }
    if (!can_edit || (event.text.empty() && event.html.empty())) return;
    if (event.text.size() > kPasteByteLimit || event.html.size() > kPasteByteLimit) {
        kiv_core::log::warn(controller_log_target,
                            "RichEditor: a paste of {} bytes is larger than the limit of {} bytes and was not inserted",
                            std::max(event.text.size(), event.html.size()), kPasteByteLimit);
        return;
    }
    EditorState current = m_shared->session.state();
    const model::ResolvedPos& at = current.selection().ranges().front().from;
    std::optional<model::Slice> slice;
    if (!event.html.empty() && !rv_view_in_code(at)) {
        std::string html = event.html;
        for (const auto& plugin : current.plugins()) html = plugin->transform_pasted_html(std::move(html));
        auto parsed = formats::html::DomParser::from_schema(current.schema()).parse_with_context(html, at);
        if (parsed && parsed.value().content().size() > 0) slice = std::move(parsed.value());
        if (!parsed && parsed.error().kind == formats::FormatError::Kind::HtmlTooLarge)
            kiv_core::log::warn(controller_log_target, "RichEditor: the pasted HTML was not read ({}); its text is pasted instead",
                                parsed.error().text());
    }
    if (!slice && !event.text.empty()) {
        std::string text = event.text;
        for (const auto& plugin : current.plugins()) text = plugin->transform_pasted_text(std::move(text));
        for (const auto& plugin : current.plugins())
            if ((slice = plugin->clipboard_text_parser(text, at, false))) break;
        if (!slice) slice = formats::text::slice_from_text(current.schema(), text, at);
    }
    if (!slice) return;
    state::PasteResult result = state::paste(current, std::move(*slice));
    for (Transaction& tr : result.transactions) dispatch(std::move(tr));
    Sink& sink = m_shared->sink;
    if (!sink.composing && !sink.held_text.empty()) {
        sink.stale_text = std::exchange(sink.held_text, std::string());
        m_shared->sink_text.set(std::string());
    }
}

void Rv::edit_action(std::string_view action) const {
    m_shared->touch.inner().menu.reset();
    if (action == "cut") {
        copy();
        if (editable()) delete_selection();
    } else if (action == "copy") {
        copy();
    } else if (action == "selectAll") {
        select_all();
        take_touch_selection();
    }
}

bool Rv::on_checkbox(float x, float y) const {
    if (m_shared->task_boxes.empty() || !editable()) return false;
    for (auto it = m_shared->task_boxes.begin(); it != m_shared->task_boxes.end();) {
        const auto origin = m_shared->geometry.origin(it->first);
        if (!origin && !m_shared->geometry.frames.count(it->first)) {
            it = m_shared->task_boxes.erase(it);  // the item left
            continue;
        }
        if (origin) {
            const geometry::Rect& b = it->second;
            const float left = origin->x + b.x, top = origin->y + b.y;
            if (left <= x && x < left + b.width && top <= y && y < top + b.height) return true;
        }
        ++it;
    }
    return false;
}

void Rv::set_task_box(uint64_t key, geometry::Rect box) const { m_shared->task_boxes[key] = box; }

void Rv::set_task_checked(size_t pos, bool checked) const {
    if (!editable()) return;
    EditorState current = m_shared->session.state();
    if (!current.doc().node_at(pos)) return;
    Transaction tr = current.tr();
    if (!tr.set_node_attribute(pos, "checked", model::Json(checked))) return;
    auto outcome = m_shared->session.dispatch(std::move(tr));
    if (!outcome)
        kiv_core::log::warn("kiv_base::rich_editor::view::render", "RichEditor: a transaction was refused: {}",
                            outcome.error().text());
}

}  // namespace kiv_base::rich_editor::view::controller
