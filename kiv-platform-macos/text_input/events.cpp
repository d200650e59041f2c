// The editing events of a text input: proposed changes are filtered (newlines of single-line
// inputs, the maximum length), and text, selection, caret, composition, key, paste, focus and scroll
// changes go to the engine as node events. Editing commands (Enter, Escape, Tab, Backspace) are
// handled here, and an input-method composition is kept apart from values the engine sends back.
//
// The host's editor calls back while these operations call into it, so the state's flags keep the
// nested calls from reporting twice: `replacing` (the engine's text is being written), `inserting`
// (a filtered text is going in), `change_pending` (a change was let in and its change callback has
// not come yet) and `focusing` (focus is being given).

#include "kiv-platform-macos/text_input/state.h"

#include "kiv-host/text/unicode.h"
#include "kiv-platform-macos/input/input.h"
#include "kiv-platform-macos/scroll/scroll.h"
#include "kiv-platform-macos/system/clipboard.h"
#include "kiv-platform-macos/view/kiv_view.h"
#include "kiv-platform-macos/view/responder.h"
#include "kiv-platform-macos/view/surface_link.h"

#include <algorithm>

namespace kiv_platform_macos::text_input {

using kiv_core::ops::EventKind;
using kiv_core::ops::EventPayload;
using kiv_core::ops::PayloadField;
using kiv_core::ops::PayloadValue;
using kiv_core::ops::SharedString;
using kiv_host::text::utf8_from_utf16;

namespace {

bool listens(const KivView& v, EventKind kind) { return v.state().listeners.has(kind); }

PayloadField field(const char* name, PayloadValue value) {
    return PayloadField{SharedString::from_static(name), std::move(value)};
}

bool is_line_break(char16_t c) { return c == u'\n' || c == u'\r'; }

// A single-line input's text with every line break as one space ("\r\n" counts once).
std::u16string one_line(const std::u16string& text) {
    std::u16string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
        out.push_back(is_line_break(text[i]) ? u' ' : text[i]);
    }
    return out;
}

// The longest prefix of `text` at most `room` UTF-16 units long that ends between characters.
std::u16string cut_to(const std::u16string& text, uint32_t room) {
    if (text.size() <= room) return text;
    size_t end = room;
    // A surrogate pair is one character: a cut inside it drops the whole character.
    if (end > 0 && end < text.size() && text[end] >= 0xDC00 && text[end] <= 0xDFFF) --end;
    return text.substr(0, end);
}

}  // namespace

std::optional<Ctx::Live> Ctx::get() const {
    auto v = view.lock();
    auto st = state.lock();
    if (!v || !st) return std::nullopt;
    auto surface = view::keyboard_surface(*v);
    if (!surface) return std::nullopt;
    return Live{std::move(surface), std::move(v), std::move(st)};
}

void Ctx::send(EventKind kind) const {
    auto live = get();
    if (live && listens(*live->view, kind)) live->surface->event(live->view->id(), kind, EventPayload());
}

bool Ctx::should_change(TextRange range, const std::u16string& replacement) const {
    auto live = get();
    if (!live) return true;
    auto& st = *live->state;
    if (st.replacing || st.inserting) return true;
    st.change_pending = true;
    if (replacement.empty()) {
        if (range.length != 0) key_press("Backspace");
        return true;
    }
    std::u16string t = replacement;
    bool modified = false;
    if (!st.editor.multi_line() && std::any_of(t.begin(), t.end(), is_line_break)) {
        t = one_line(t);
        modified = true;
    }
    bool cut = false;
    if (st.config.max_length) {
        const auto current = int64_t(st.editor.text().size());
        const int64_t rest = std::max<int64_t>(current - range.length, 0);
        const int64_t room = std::max<int64_t>(int64_t(*st.config.max_length) - rest, 0);
        std::u16string kept = cut_to(t, uint32_t(room));
        cut = kept.size() != t.size();
        t = std::move(kept);
    }
    if (t.empty()) {
        st.change_pending = false;
        return false;
    }
    key_press(t.size() == 1 && is_line_break(t[0]) ? "Enter" : utf8_from_utf16(t));
    if (!modified && !cut) return true;
    // What is left goes in here; the editor's own insertion is refused.
    st.change_pending = false;
    st.inserting = true;
    auto editor = st.editor.view;
    editor->replace(range, t);
    st.inserting = false;  // `live` keeps the state alive through the callbacks
    return false;
}

void Ctx::changed() const {
    auto live = get();
    if (!live) return;
    auto st = live->state;
    st->update_placeholder();
    st->change_pending = false;
    // The engine's own writes are never reported back to it.
    if (st->replacing) return;
    st->revision += 1;
    st->last_text = utf8_from_utf16(st->editor.text());
    auto marked = st->editor.marked_text();
    if (marked) compose(*st, utf8_from_utf16(*marked));
    live->surface->event(live->view->id(), EventKind::ChangeText,
                         kiv_core::ops::payload::TextInput{st->last_text, st->revision});
    if (!marked) composition_changed();
    selection_changed();
}

void Ctx::selection_changed() const {
    auto live = get();
    if (!live) return;
    auto& st = *live->state;
    if (st.replacing || st.focusing) return;
    // A field reports its selection only while it is being edited.
    if (!st.editor.multi_line() && !st.editor.focused()) return;
    if (listens(*live->view, EventKind::SelectionChange)) {
        const TextRange r = st.editor.view->selection();
        const std::pair<uint32_t, uint32_t> now{r.start, r.start + r.length};
        if (now != st.last_selection) {
            st.last_selection = now;
            live->surface->event(live->view->id(), EventKind::SelectionChange,
                                 EventPayload::fields({field("start", PayloadValue::number(now.first)),
                                                       field("end", PayloadValue::number(now.second))}));
        }
    }
    caret_moved();
}

void Ctx::caret_moved() const {
    auto live = get();
    if (!live || !listens(*live->view, EventKind::CaretMove)) return;
    auto& st = *live->state;
    auto e = st.editor.view;
    if (!e->window() || (!st.editor.multi_line() && !st.editor.focused())) return;
    const TextRange r = e->selection();
    auto rect = e->first_rect({r.start + r.length, 0});
    if (!rect) return;
    // From the editor's coordinates into the node view's, through the pad.
    double x = rect->x + e->frame().x, y = rect->y + e->frame().y;
    if (auto* pad = e->superview()) x += pad->frame().x, y += pad->frame().y;
    const std::array<float, 4> caret{float(x), float(y), float(std::max(rect->width, 1.0)), float(rect->height)};
    if (caret == st.last_caret) return;
    st.last_caret = caret;
    using kiv_core::geometry::Points;
    live->surface->event(live->view->id(), EventKind::CaretMove,
                         EventPayload::caret(kiv_core::ops::PageBounds{
                             kiv_core::ops::PagePoint{Points(caret[0]), Points(caret[1])},
                             kiv_core::ops::PageSize{Points(caret[2]), Points(caret[3])}}));
}

void Ctx::composition_changed() const {
    auto live = get();
    if (!live) return;
    auto& st = *live->state;
    st.update_placeholder();
    if (st.replacing) return;
    auto marked = st.editor.marked_text();
    const bool same = utf8_from_utf16(st.editor.text()) == st.last_text;
    if (marked || (same && st.composition)) st.change_pending = false;
    // A change is on its way: its callback reports.
    if (st.change_pending) return;
    if (marked || same)
        compose(st, marked ? std::optional<std::string>(utf8_from_utf16(*marked)) : std::nullopt);
}

void Ctx::compose(InputState& st, std::optional<std::string> next) const {
    if (st.composition == next) return;
    st.composition = next;
    if (!next) {
        // The composition ended: a value the engine sent meanwhile applies unless the user changed
        // the text after the last change the engine heard of.
        auto deferred = std::move(st.deferred_value);
        st.deferred_value.reset();
        if (deferred && utf8_from_utf16(st.editor.text()) == st.last_text)
            st.apply_value(deferred->first, deferred->second);
    }
    auto live = get();
    if (live && listens(*live->view, EventKind::CompositionChange))
        live->surface->event(live->view->id(), EventKind::CompositionChange,
                             EventPayload::fields({field("composing", PayloadValue::boolean(next.has_value())),
                                                   field("text", PayloadValue::text(next.value_or("")))}));
}

bool Ctx::command(const std::string& selector, bool multi_line) const {
    auto live = get();
    if (!live) return false;
    auto st = live->state;
    auto e = st->editor.view;
    const auto& c = st->config;
    if (selector == "insertNewline:") {
        uint8_t b = c.submit_behavior.value_or(multi_line ? NEWLINE : c.blur_on_submit ? BLUR_AND_SUBMIT : SUBMIT);
        if (b == NEWLINE && !multi_line) b = BLUR_AND_SUBMIT;
        if (st->editor.marked_text()) {
            // Enter ends the composition and does nothing else.
            e->commit_marked();
            composition_changed();
            return true;
        }
        if (b == NEWLINE) return false;  // the editor puts the newline in
        key_press("Enter");
        if (listens(*live->view, EventKind::SubmitEditing))
            live->surface->event(live->view->id(), EventKind::SubmitEditing,
                                 kiv_core::ops::payload::TextInput{utf8_from_utf16(e->text()), st->revision});
        if (b == BLUR_AND_SUBMIT) unfocus();
        return true;
    }
    if (selector == "insertNewlineIgnoringFieldEditor:" || selector == "insertLineBreak:") {
        if (st->editor.marked_text()) {
            e->commit_marked();
            composition_changed();
        } else if (multi_line) {
            const TextRange at = e->selection();
            if (should_change(at, u"\n")) e->replace(at, u"\n");
        }
        return true;
    }
    if (selector == "cancelOperation:") {
        key_press("Escape");
        unfocus();
        return true;
    }
    if (selector == "insertTabIgnoringFieldEditor:") return !multi_line;
    if (selector == "insertTab:" || selector == "selectNextKeyView:") {
        tab(*live->surface, *e, false);
        return true;
    }
    if (selector == "insertBacktab:" || selector == "selectPreviousKeyView:") {
        tab(*live->surface, *e, true);
        return true;
    }
    if (selector == "deleteBackward:") {
        // Deleting nothing is still reported: the app may join this field with the one before.
        if (c.editable && e->text().empty()) key_press("Backspace");
        return false;
    }
    return false;
}

void Ctx::key_press(const std::string& key) const {
    auto live = get();
    if (live && listens(*live->view, EventKind::KeyPress))
        live->surface->event(live->view->id(), EventKind::KeyPress,
                             EventPayload::fields({field("key", PayloadValue::text(key))}));
}

bool Ctx::pasting() const {
    auto live = get();
    if (!live) return true;
    if (listens(*live->view, EventKind::Paste)) {
        auto* clipboard = live->surface->clipboard();
        live->surface->event(live->view->id(), EventKind::Paste,
                             EventPayload::paste(clipboard ? system::pasted(*clipboard) : kiv_core::ops::PasteEvent{}));
    }
    return !live->state->config.report_paste;
}

bool Ctx::pastes_more() const {
    auto live = get();
    if (!live || !listens(*live->view, EventKind::Paste)) return false;
    auto* clipboard = live->surface->clipboard();
    return clipboard && system::has_pasted_files(clipboard->types());
}

bool Ctx::can_copy_around() const {
    auto live = get();
    auto* input = live ? live->surface->input_state() : nullptr;
    return input && input->can_copy();
}

bool Ctx::copies_selection_around() const {
    auto live = get();
    auto* input = live ? live->surface->input_state() : nullptr;
    auto* clipboard = live ? live->surface->clipboard() : nullptr;
    return input && clipboard && input->can_copy() && input->copy(*clipboard);
}

void Ctx::focus_changed(bool focused) const {
    auto live = get();
    if (!live) return;
    auto st = live->state;
    auto& v = *live->view;
    if (focused) {
        st->style_editor();
        if (auto pending = st->pending_selection) {
            st->pending_selection.reset();
            st->editor.select(pending->first, pending->second);
        }
    } else {
        st->change_pending = false;
        compose(*st, std::nullopt);
    }
    if (st->focused == focused) return;
    st->focused = focused;
    auto& bits = v.state().state_bits;
    const uint16_t next = focused ? uint16_t(bits | view::FOCUSED) : uint16_t(bits & ~view::FOCUSED);
    if (next != bits) {
        bits = next;
        if (live->surface->has_engine()) live->surface->set_states(v.id(), bits);
    }
    if (focused) {
        scroll::reveal(live->surface.get(), v);
        send(EventKind::Focus);
        selection_changed();
    } else {
        send(EventKind::Blur);
    }
}

void Ctx::unfocus() const {
    auto st = state.lock();
    if (!st || !st->editor.focused()) return;
    auto e = st->editor.view;
    if (!e->window()) return;
    // A composition left open becomes typed text before editing ends.
    e->commit_marked();
    e->host_unfocus();
    // The host may not call back (its editor had not taken the keys yet): end editing here too.
    if (e->first_responder() == e) {
        e->make_first_responder(nullptr);
        focus_changed(false);
    }
    // The window's root node view takes the keys, so that shortcuts keep working.
    view::NativeView* top = e.get();
    KivView* root = nullptr;
    for (; top; top = top->superview())
        if (auto* node = KivView::from(top)) root = node;
    if (root && view::keyboard_surface(*root)) e->make_first_responder(root->shared_from_this());
}

void Ctx::scrolled() const {
    auto live = get();
    if (!live) return;
    auto& st = *live->state;
    if (!st.config.scroll_reports || !st.editor.multi_line()) return;
    auto e = st.editor.view;
    const auto offset = e->scroll_offset();
    const auto f = e->frame();
    const double content = std::max(e->content_height(), f.height);
    live->surface->input_scroll(live->view->id(), {0.0f, float(offset.y), float(f.width), float(content),
                                                   float(f.width), float(f.height)});
}

}  // namespace kiv_platform_macos::text_input
