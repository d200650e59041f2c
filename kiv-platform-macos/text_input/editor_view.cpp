// The views an input is made of: the editor view standing for the host's editor, and the pad that
// covers the node. The host editor's callbacks are wired to the input's context here, as the
// field, text view and delegate handlers of a desktop toolkit would be.

#include "kiv-platform-macos/text_input/state.h"

#include "kiv-host/text/unicode.h"
#include "kiv-host/window/host_window.h"
#include "kiv-platform-macos/view/kiv_view.h"
#include "kiv-platform-macos/view/responder.h"

#include <algorithm>

namespace kiv_platform_macos::text_input {

using kiv_host::geometry::Point;
using kiv_host::geometry::Rect;

EditorView::EditorView(Ctx ctx, bool multi_line, bool masked)
    : NativeView(view::ViewClass::Foreign), m_ctx(std::move(ctx)), m_multi_line(multi_line), m_masked(masked) {}

EditorView::~EditorView() { detach(); }

void EditorView::did_move_to_window() {
    auto* w = window();
    if (w == m_window && m_host) return;
    detach();
    if (w) attach(*w);
}

void EditorView::attach(kiv_host::window::HostWindow& w) {
    auto host = w.create_editor(m_multi_line);
    if (!host) return;
    m_window = &w;
    host->set_text(m_text);
    host->set_selection(m_selection);
    host->set_placeholder(m_placeholder);
    host->set_style(m_style);
    host->set_editable(m_editable);
    host->set_secure(m_masked);
    // The editor shows where this view stands among the window's views: the views drawn after it
    // (a popup over the field) cover it.
    host->set_anchor_layer(layer());
    // The callbacks stand for the field's, the text view's and the delegate's handlers.
    Ctx ctx = m_ctx;
    const bool multi = m_multi_line;
    host->on_should_change = [ctx](TextRange range, const std::u16string& replacement) {
        return ctx.should_change(range, replacement);
    };
    host->on_change = [ctx] {
        auto live = ctx.get();
        if (!live) return;
        // A callback that changed neither the text nor the composition has nothing to report.
        auto& st = *live->state;
        auto marked = st.editor.marked_text();
        bool same_text = kiv_host::text::utf8_from_utf16(st.editor.text()) == st.last_text;
        bool same_marked = marked.has_value() == st.composition.has_value() &&
                           (!marked || kiv_host::text::utf8_from_utf16(*marked) == *st.composition);
        if (same_text && same_marked && !st.change_pending) return;
        ctx.changed();
    };
    host->on_selection = [ctx] {
        ctx.composition_changed();
        ctx.selection_changed();
    };
    host->on_composition = [ctx](const std::u16string&) {
        auto live = ctx.get();
        if (!live) return;
        // Marked text is part of the text: a composition step that changed it is a change.
        if (kiv_host::text::utf8_from_utf16(live->state->editor.text()) != live->state->last_text)
            ctx.changed();
        else
            ctx.composition_changed();
    };
    host->on_command = [ctx, multi](const std::string& selector) { return ctx.command(selector, multi); };
    host->on_focus = [ctx](bool focused) {
        auto live = ctx.get();
        if (!live) return;
        auto v = live->state->editor.view;
        if (focused) {
            live->state->focusing = true;
            v->make_first_responder(v);
            live->state->focusing = false;
        } else {
            // A composition still open when editing ends becomes typed text.
            v->commit_marked();
            if (v->first_responder() == v) v->make_first_responder(nullptr);
        }
        ctx.focus_changed(focused);
    };
    host->on_paste = [ctx] { return ctx.pasting(); };
    host->on_copy = [ctx] { return ctx.copies_selection_around(); };
    host->copies_around = [ctx] { return ctx.can_copy_around(); };
    host->pastes_more = [ctx] { return ctx.pastes_more(); };
    host->on_scroll = [ctx] {
        ctx.caret_moved();
        ctx.scrolled();
    };
    m_host = std::move(host);
    sync();
}

void EditorView::detach() {
    if (!m_host) return;
    // Editing ends with the window; the input must be able to take focus again when it comes back.
    if (auto st = m_ctx.state.lock(); st && st->editor.view.get() == this) {
        st->focused = false;
        st->change_pending = false;
        st->composition.reset();
    }
    m_text = m_host->text();
    m_selection = m_host->selection();
    auto host = std::move(m_host);
    m_host.reset();
    m_window = nullptr;
    host->on_should_change = nullptr;
    host->on_change = nullptr;
    host->on_selection = nullptr;
    host->on_composition = nullptr;
    host->on_command = nullptr;
    host->on_focus = nullptr;
    host->on_paste = nullptr;
    host->on_copy = nullptr;
    host->copies_around = nullptr;
    host->pastes_more = nullptr;
    host->on_scroll = nullptr;
    host->remove();
}

std::u16string EditorView::text() const { return m_host ? m_host->text() : m_text; }

void EditorView::set_text(const std::u16string& text) {
    if (m_host) return m_host->set_text(text);
    m_text = text;
    m_selection.start = std::min(m_selection.start, uint32_t(text.size()));
    m_selection.length = 0;
}

TextRange EditorView::selection() const { return m_host ? m_host->selection() : m_selection; }

void EditorView::set_selection(TextRange range) {
    if (m_host) return m_host->set_selection(range);
    const auto size = uint32_t(m_text.size());
    range.start = std::min(range.start, size);
    range.length = std::min(range.length, size - range.start);
    m_selection = range;
}

std::optional<TextRange> EditorView::marked_range() const {
    return m_host ? m_host->marked_range() : std::nullopt;
}

void EditorView::set_placeholder(const std::u16string& placeholder) {
    m_placeholder = placeholder;
    if (m_host) m_host->set_placeholder(placeholder);
}

void EditorView::set_style(const kiv_host::window::EditorStyle& style) {
    if (style == m_style) return;
    m_style = style;
    if (m_host) m_host->set_style(style);
}

void EditorView::set_editable(bool editable) {
    m_editable = editable;
    if (m_host) m_host->set_editable(editable);
}

void EditorView::replace(TextRange range, const std::u16string& text) {
    if (m_host) return m_host->replace(range, text);
    m_text.replace(std::min<size_t>(range.start, m_text.size()), range.length, text);
}

void EditorView::commit_marked() {
    if (m_host && m_host->marked_range()) m_host->commit_marked();
}

double EditorView::intrinsic_height() const {
    if (m_host) return m_host->intrinsic_height();
    return m_style.font_size * 1.25 + 4;
}

double EditorView::content_height() const { return m_host ? m_host->content_height() : 0; }

Point EditorView::scroll_offset() const { return m_host ? m_host->scroll_offset() : Point{0, 0}; }

void EditorView::set_scroll_offset(Point offset) {
    if (m_host) m_host->set_scroll_offset(offset);
}

void EditorView::reveal(TextRange range) {
    if (m_host) m_host->scroll_range_to_visible(range);
}

std::optional<Rect> EditorView::first_rect(TextRange range) const {
    if (!m_host) return std::nullopt;
    Rect r = m_host->first_rect_for_range(range);
    Rect me = window_rect();
    return Rect{r.x - me.x, r.y - me.y, r.width, r.height};
}

void EditorView::host_focus() {
    if (m_host) m_host->focus();
}

void EditorView::host_unfocus() {
    if (m_host) m_host->unfocus();
}

Rect EditorView::window_rect() const {
    Rect r = frame();
    for (const NativeView* up = superview(); up; up = up->superview()) {
        const Point origin = up->bounds_origin();
        r.x -= origin.x;
        r.y -= origin.y;
        if (!up->superview()) break;  // the window's root sits at the content's origin
        r.x += up->frame().x;
        r.y += up->frame().y;
    }
    return r;
}

void EditorView::sync() {
    if (!m_host) return;
    m_host->set_frame(window_rect());
    m_host->set_hidden(hidden_or_has_hidden_ancestor());
}

// The pad -------------------------------------------------------------------------------------------

void InputPad::frame_size_changed() {
    auto live = m_ctx.get();
    if (live) place(*live->view, *live->state);
}

void InputPad::did_hide() {
    for (auto& sub : subviews())
        if (auto* e = dynamic_cast<EditorView*>(sub.get())) e->sync();
}

void InputPad::did_unhide() { did_hide(); }

void InputPad::press(Point p, uint32_t click_count) {
    if (m_forwarding) return;
    m_forwarding = true;
    struct Clear {
        bool& flag;
        ~Clear() { flag = false; }
    } clear{m_forwarding};
    if (subviews().empty() || !window() || !superview()) return;
    auto* editor = dynamic_cast<EditorView*>(subviews().back().get());
    if (!editor) return;
    const Rect f = editor->frame();
    if (f.width < 2 || f.height < 2) return;
    // The press goes to the point one point inside the editor nearest to it.
    const double x = std::clamp(p.x, f.x + 1, f.x + f.width - 1);
    auto live = m_ctx.get();
    if (!live) return;
    Editor{std::static_pointer_cast<EditorView>(editor->shared_from_this())}.focus();
    if (click_count != 1) return;
    // Without the host's hit testing of characters, a press left of the text puts the caret at its
    // start and any other at its end.
    const uint32_t at = x <= f.x + 1 ? 0 : uint32_t(editor->text().size());
    editor->set_selection({at, 0});
}

// The editor ----------------------------------------------------------------------------------------

std::optional<std::u16string> Editor::marked_text() const {
    auto range = view->marked_range();
    if (!range || range->length == 0) return std::nullopt;
    const std::u16string text = view->text();
    const uint64_t end = uint64_t(range->start) + range->length;
    if (end > text.size()) return std::nullopt;
    return text.substr(range->start, range->length);
}

bool Editor::focused() const {
    // The window's record of its first responder may outlive the host's editor (the view left the
    // window and came back): both must agree.
    auto responder = view->first_responder();
    return responder && responder.get() == view.get() && view->window() && view->host_focused();
}

void Editor::focus() const {
    if (!view->window() || focused()) return;
    // Whatever had the keys gives them up first, as one window has one first responder.
    auto previous = view->first_responder();
    if (auto* other = dynamic_cast<EditorView*>(previous.get()); other && other != view.get())
        other->host_unfocus();
    else if (auto* node = previous ? KivView::from(previous.get()) : nullptr)
        view::resign_first_responder(*node);
    // A selection the engine asked for before the focus wins over the field's caret at the end.
    auto st = view->ctx().state.lock();
    const bool pending = st && st->pending_selection;
    view->make_first_responder(view);
    view->host_focus();
    if (!view->multi_line() && !pending) view->set_selection({uint32_t(view->text().size()), 0});
}

bool Editor::select(uint32_t start, uint32_t end) const {
    if (!view->multi_line() && !focused()) return false;
    const auto length = uint32_t(view->text().size());
    const uint32_t s = std::min(start, length);
    const uint32_t e = std::clamp(end, s, length);
    view->set_selection({s, e - s});
    return true;
}

std::shared_ptr<EditorView> new_editor(const Ctx& ctx, bool multi_line, bool masked) {
    return std::make_shared<EditorView>(ctx, multi_line, masked);
}

}  // namespace kiv_platform_macos::text_input
