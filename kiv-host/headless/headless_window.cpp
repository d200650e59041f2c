#include "kiv-host/headless/headless_window.h"

#include "kiv-host/canvas/canvas.h"
#include "kiv-host/headless/headless_host.h"
#include "kiv-host/headless/system.h"
#include "kiv-host/text/font_system.h"
#include "kiv-host/text/typesetter.h"
#include "kiv-host/text/unicode.h"
#include "kiv-host/window/keys.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace kiv_host::headless {

using geometry::Rect;
using geometry::Size;
using window::WindowState;

HeadlessWindow::HeadlessWindow(HeadlessHost& host, uint64_t id, const window::WindowOptions& options)
    : m_host(host),
      m_id(id),
      m_title(options.title),
      m_style(options.style_mask),
      m_can_become_key(options.can_become_key),
      m_can_become_main(options.can_become_main && !options.panel) {
    m_frame = frame_for_content_rect(options.content_rect);
}

Rect HeadlessWindow::content_rect_for_frame(Rect f) const {
    const bool bar = (m_style & window::style::TITLED) && !(m_style & window::style::FULL_SIZE_CONTENT) &&
                     !(m_style & window::style::FULL_SCREEN);
    if (!bar) return f;
    return {f.x, f.y + TITLE_BAR, f.width, std::max(0.0, f.height - TITLE_BAR)};
}

Rect HeadlessWindow::frame_for_content_rect(Rect c) const {
    const bool bar = (m_style & window::style::TITLED) && !(m_style & window::style::FULL_SIZE_CONTENT) &&
                     !(m_style & window::style::FULL_SCREEN);
    if (!bar) return c;
    return {c.x, c.y - TITLE_BAR, c.width, c.height + TITLE_BAR};
}

Size HeadlessWindow::clamp_content(Size s) const {
    return {std::clamp(s.width, m_min.width, std::max(m_min.width, m_max.width)),
            std::clamp(s.height, m_min.height, std::max(m_min.height, m_max.height))};
}

void HeadlessWindow::set_frame(Rect frame) {
    Rect content = content_rect_for_frame(frame);
    const Size size = clamp_content({content.width, content.height});
    content.width = size.width, content.height = size.height;
    frame = frame_for_content_rect(content);
    const Rect old = m_frame;
    const auto old_screen = screen_number();
    m_frame = frame;
    if (!m_delegate) return;
    if (old.x != frame.x || old.y != frame.y) m_delegate->moved();
    if (old.width != frame.width || old.height != frame.height) m_delegate->resized();
    if (m_delegate && screen_number() != old_screen) m_delegate->screen_changed();
}

void HeadlessWindow::set_content_size(Size size) {
    const Rect c = content_rect();
    set_frame(frame_for_content_rect({c.x, c.y, size.width, size.height}));
}

void HeadlessWindow::set_style_mask(uint32_t mask) {
    // The content keeps its place; the frame follows the new style's title bar.
    const Rect content = content_rect();
    m_style = mask;
    m_frame = frame_for_content_rect(content);
}

void HeadlessWindow::order_front(bool make_key_too) {
    if (m_closed) return;
    m_visible = true;
    m_host.window_ordered_front(this);
    if (make_key_too && can_become_key()) make_key();
}

void HeadlessWindow::order_out() {
    if (!m_visible) return;
    m_visible = false;
    if (m_key) m_host.set_key(nullptr);
}

void HeadlessWindow::close() {
    if (m_closed) return;
    if (m_delegate) m_delegate->will_close();
    m_visible = false;
    m_closed = true;
    if (m_key) m_host.set_key(nullptr);
    m_host.window_closed(this);
}

void HeadlessWindow::perform_close() {
    // A window without a close button refuses the request with a beep, as the desktop does.
    if (!(m_style & window::style::CLOSABLE) || m_closed) {
        ++m_beeps;
        return;
    }
    if (m_delegate && !m_delegate->should_close()) return;
    close();
}

void HeadlessWindow::set_state(WindowState state, Rect frame) {
    const WindowState previous = m_state;
    m_state = state;
    const Rect old = m_frame;
    m_frame = frame;
    if (!m_delegate) return;
    if (old.x != frame.x || old.y != frame.y) m_delegate->moved();
    if (old.width != frame.width || old.height != frame.height) m_delegate->resized();
    if (previous != state) m_delegate->state_changed(previous);
}

void HeadlessWindow::miniaturize() {
    if (m_state == WindowState::Minimized || m_state == WindowState::FullScreen) return;
    m_restore_state = m_state;
    if (m_key) m_host.set_key(nullptr);
    set_state(WindowState::Minimized, m_frame);
}

void HeadlessWindow::deminiaturize() {
    if (m_state != WindowState::Minimized) return;
    set_state(m_restore_state, m_frame);
    m_visible = true;
}

void HeadlessWindow::zoom() {
    if (m_state == WindowState::FullScreen || m_state == WindowState::Minimized) return;
    if (m_state == WindowState::Maximized) {
        set_state(WindowState::Normal, m_restore_frame);
        return;
    }
    auto screens = m_host.screens().screens();
    if (screens.empty()) return;
    const auto number = screen_number();
    const auto* screen = &screens.front();
    for (auto& s : screens) {
        if (number && s.number == *number) screen = &s;
    }
    m_restore_frame = m_frame;
    set_state(WindowState::Maximized, screen->visible_frame);
}

void HeadlessWindow::toggle_full_screen() {
    if (m_state == WindowState::Minimized) return;
    if (m_state == WindowState::FullScreen) {
        if (m_delegate) m_delegate->will_exit_full_screen();
        m_style &= ~window::style::FULL_SCREEN;
        set_state(m_full_screen_from, m_full_screen_frame);
        if (m_delegate) m_delegate->did_exit_full_screen();
        return;
    }
    auto screens = m_host.screens().screens();
    if (screens.empty()) return;
    const auto number = screen_number();
    const auto* screen = &screens.front();
    for (auto& s : screens) {
        if (number && s.number == *number) screen = &s;
    }
    if (m_delegate) m_delegate->will_enter_full_screen();
    m_full_screen_from = m_state;
    m_full_screen_frame = m_frame;
    m_style |= window::style::FULL_SCREEN;
    set_state(WindowState::FullScreen, screen->frame);
    if (m_delegate) m_delegate->did_enter_full_screen();
}

void HeadlessWindow::make_key() {
    if (!can_become_key() || !m_visible || m_key) return;
    m_host.set_key(this);
}

void HeadlessWindow::set_key_status(bool key) {
    if (m_key == key) return;
    m_key = key;
    const bool main = key && m_can_become_main;
    if (m_delegate) key ? m_delegate->became_key() : m_delegate->resigned_key();
    if (key && main != m_main) {
        m_main = main;
        if (m_delegate) m_delegate->became_main();
    } else if (!key && m_main) {
        m_main = false;
        if (m_delegate) m_delegate->resigned_main();
    }
}

double HeadlessWindow::backing_scale() const {
    auto screens = m_host.screens().screens();
    const auto number = screen_number();
    for (auto& s : screens) {
        if (number && s.number == *number) return s.scale;
    }
    return screens.empty() ? 1 : screens.front().scale;
}

std::optional<uint32_t> HeadlessWindow::screen_number() const {
    double best = 0;
    std::optional<uint32_t> found;
    for (const auto& s : m_host.screens().screens()) {
        const Rect overlap = s.frame.intersection(m_frame);
        const double area = overlap.width * overlap.height;
        if (area > best) best = area, found = s.number;
    }
    return found;
}

std::shared_ptr<window::NativeEditor> HeadlessWindow::create_editor(bool multi_line) {
    auto editor = std::make_shared<HeadlessEditor>(multi_line, this, &m_host.clipboard());
    m_editors.push_back(editor);
    return editor;
}

void HeadlessWindow::editor_removed(const HeadlessEditor* editor) {
    // Moved out first: the window's may be the last hold on the editor, which is in its `remove`.
    std::shared_ptr<window::NativeEditor> gone;
    for (auto it = m_editors.begin(); it != m_editors.end(); ++it) {
        if (it->get() != editor) continue;
        gone = std::move(*it);
        m_editors.erase(it);
        break;
    }
}

HeadlessWindow::~HeadlessWindow() {
    // An editor outliving its window has no window to leave.
    for (const auto& e : m_editors) static_cast<HeadlessEditor&>(*e).m_window = nullptr;
}

HeadlessEditor* HeadlessWindow::key_editor() const {
    HeadlessEditor* found = nullptr;
    for (const auto& e : m_editors) {
        auto* editor = static_cast<HeadlessEditor*>(e.get());
        if (!editor->focused() || editor->removed() || editor->hidden()) continue;
        if (!found || editor->focus_serial() > found->focus_serial()) found = editor;
    }
    return found;
}

std::shared_ptr<loop::FrameClock> HeadlessWindow::create_frame_clock() {
    double rate = 60;
    const auto number = screen_number();
    for (const auto& s : m_host.screens().screens()) {
        if (number && s.number == *number) rate = s.refresh_rate;
    }
    return m_host.clocks().create(rate);
}

void HeadlessEditor::set_text(const std::u16string& text) {
    m_text = text;
    m_marked.reset();
    const auto end = uint32_t(m_text.size());
    m_selection = {std::min(m_selection.start, end), 0};
    m_selection_anchor.reset();
    // Code-made text is no edit of the user's to undo, and the edits before it no longer fit it.
    m_undo.clear();
    m_redo.clear();
}

void HeadlessEditor::remove() {
    m_removed = true;
    // Last: the window may hold the only reference to this editor.
    if (auto* window = std::exchange(m_window, nullptr)) window->editor_removed(this);
}

void HeadlessEditor::set_anchor_layer(const std::shared_ptr<layer::Layer>& layer) {
    m_anchor = layer;
    m_anchored = layer != nullptr;
}

bool HeadlessEditor::shows() const { return !m_removed && !m_hidden && m_frame.width > 0 && m_frame.height > 0; }

void HeadlessEditor::set_selection(window::TextRange range) {
    const auto size = uint32_t(m_text.size());
    range.start = std::min(range.start, size);
    range.length = std::min(range.length, size - range.start);
    m_selection = range;
    m_selection_anchor.reset();
}

void HeadlessEditor::set_scroll_offset(geometry::Point offset) {
    if (offset == m_scroll) return;
    m_scroll = offset;
    if (on_scroll) on_scroll();
}

geometry::Rect HeadlessEditor::first_rect_for_range(window::TextRange range) const {
    // Without a text system the headless editor reports the start of its frame, one line high.
    (void)range;
    return {m_frame.x, m_frame.y, 0, m_style.font_size * 1.25};
}

void HeadlessEditor::focus() {
    if (m_focused) return;
    // One count for every editor of the process: which of a window's editors took the focus last.
    static uint64_t editor_focus_count = 0;
    m_focus_serial = ++editor_focus_count;
    m_focused = true;
    if (on_focus) on_focus(true);
}

void HeadlessEditor::unfocus() {
    if (!m_focused) return;
    m_focused = false;
    if (on_focus) on_focus(false);
}

void HeadlessEditor::replace_selection(const std::u16string& text) {
    const window::TextRange at = m_marked ? *m_marked : m_selection;
    m_text.replace(at.start, at.length, text);
    m_selection = {uint32_t(at.start + text.size()), 0};
}

void HeadlessEditor::type(const std::u16string& text) {
    if (!m_editable) return;
    const window::TextRange at = m_marked ? *m_marked : m_selection;
    if (on_should_change && !on_should_change(at, text)) return;
    std::u16string t = text;
    if (!m_multi_line) std::erase(t, u'\n');
    const bool was_composing = m_marked.has_value();
    // A finished composition puts back, on undo, what the composition replaced: nothing left of it.
    record({at.start, was_composing ? std::u16string() : m_text.substr(at.start, at.length), t, m_selection, true});
    replace_selection(t);
    m_marked.reset();
    if (was_composing && on_composition) on_composition(u"");
    if (on_change) on_change();
    if (on_selection) on_selection();
}

void HeadlessEditor::replace(window::TextRange range, const std::u16string& text) {
    const auto size = uint32_t(m_text.size());
    range.start = std::min(range.start, size);
    range.length = std::min(range.length, size - range.start);
    m_marked.reset();
    record({range.start, m_text.substr(range.start, range.length), text, m_selection, false});
    m_text.replace(range.start, range.length, text);
    m_selection = {uint32_t(range.start + text.size()), 0};
    m_selection_anchor.reset();
    if (on_change) on_change();
    if (on_selection) on_selection();
}

void HeadlessEditor::record(Edit edit) {
    m_redo.clear();
    if (edit.removed.empty() && edit.inserted.empty()) return;
    if (edit.typed && edit.removed.empty() && !m_undo.empty()) {
        Edit& last = m_undo.back();
        if (last.typed && last.at + last.inserted.size() == edit.at) {
            last.inserted += edit.inserted;
            return;
        }
    }
    m_undo.push_back(std::move(edit));
    if (m_undo.size() > UNDO_LIMIT) m_undo.erase(m_undo.begin());
}

bool HeadlessEditor::user_edit(window::TextRange range, const std::u16string& text, bool typed) {
    if (!m_editable) return false;
    if (on_should_change && !on_should_change(range, text)) return false;
    record({range.start, m_text.substr(range.start, range.length), text, m_selection, typed});
    m_marked.reset();
    m_text.replace(range.start, range.length, text);
    m_selection = {uint32_t(range.start + text.size()), 0};
    m_selection_anchor.reset();
    if (on_change) on_change();
    if (on_selection) on_selection();
    return true;
}

void HeadlessEditor::undo_step(bool redo) {
    auto& from = redo ? m_redo : m_undo;
    if (from.empty() || !m_editable || m_marked) return;
    Edit edit = from.back();
    const std::u16string& now = redo ? edit.removed : edit.inserted;
    const std::u16string& then = redo ? edit.inserted : edit.removed;
    const window::TextRange range{edit.at, uint32_t(now.size())};
    if (range.start + range.length > m_text.size()) {
        from.clear();  // the text no longer holds the edit
        return;
    }
    // Undoing is an edit of the user's like any other: the change handler may refuse it.
    if (on_should_change && !on_should_change(range, then)) return;
    from.pop_back();
    m_text.replace(range.start, range.length, then);
    if (redo) {
        m_selection = {uint32_t(edit.at + then.size()), 0};
        m_undo.push_back(std::move(edit));
    } else {
        const auto size = uint32_t(m_text.size());
        m_selection = {std::min(edit.selection_before.start, size), 0};
        m_selection.length = std::min(edit.selection_before.length, size - m_selection.start);
        m_redo.push_back(std::move(edit));
    }
    m_selection_anchor.reset();
    if (on_change) on_change();
    if (on_selection) on_selection();
}

uint32_t HeadlessEditor::anchor_end() const {
    const uint32_t end = m_selection.start + m_selection.length;
    return m_selection_anchor == end ? end : m_selection.start;
}

uint32_t HeadlessEditor::caret() const {
    const uint32_t end = m_selection.start + m_selection.length;
    return m_selection_anchor == end ? m_selection.start : end;
}

void HeadlessEditor::move_caret(uint32_t to, bool extend) {
    const uint32_t from = anchor_end();
    if (!extend) {
        set_selection({to, 0});
    } else {
        set_selection({std::min(from, to), std::max(from, to) - std::min(from, to)});
        m_selection_anchor = from;
    }
    if (on_selection) on_selection();
}

void HeadlessEditor::commit_marked() {
    if (!m_marked) return;
    type(m_text.substr(m_marked->start, m_marked->length));
}

double HeadlessEditor::intrinsic_height() const { return std::ceil(m_style.font_size * 1.2) + 5; }

double HeadlessEditor::content_height() const {
    const auto lines = m_multi_line ? std::count(m_text.begin(), m_text.end(), u'\n') + 1 : 1;
    return double(lines) * m_style.font_size * 1.25;
}

void HeadlessEditor::compose(const std::u16string& marked) {
    if (!m_editable) return;
    const window::TextRange at = m_marked ? *m_marked : m_selection;
    m_text.replace(at.start, at.length, marked);
    if (marked.empty()) {
        m_marked.reset();
        m_selection = {at.start, 0};
    } else {
        m_marked = window::TextRange{at.start, uint32_t(marked.size())};
        m_selection = {uint32_t(at.start + marked.size()), 0};
    }
    if (on_composition) on_composition(marked);
}

bool HeadlessEditor::command(const std::string& name) {
    if (on_command && on_command(name)) return true;
    if (name == "insertNewline:" && m_multi_line) {
        type(u"\n");
        return true;
    }
    if (name == "deleteBackward:" && m_editable) {
        window::TextRange at = m_selection;
        if (at.length == 0 && at.start > 0) at = {at.start - 1, 1};
        if (at.length == 0) return false;
        if (on_should_change && !on_should_change(at, u"")) return true;
        record({at.start, m_text.substr(at.start, at.length), u"", m_selection, false});
        m_selection = at;
        replace_selection(u"");
        m_selection_anchor.reset();
        if (on_change) on_change();
        return true;
    }
    return false;
}

namespace {

// Whether a key's characters are text to type: no control characters, and none of the private-use
// characters that stand for function and arrow keys.
bool is_typed_text(const std::u16string& text) {
    if (text.empty()) return false;
    return std::none_of(text.begin(), text.end(),
                        [](char16_t c) { return c < 0x20 || c == 0x7f || (c >= 0xF700 && c <= 0xF8FF); });
}

// The UTF-16 offset one character before or after `at` (a surrogate pair is one character).
uint32_t editor_character_step(const std::u16string& text, uint32_t at, bool forward) {
    const auto is_low = [](char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; };
    if (forward) {
        if (at >= text.size()) return uint32_t(text.size());
        ++at;
        if (at < text.size() && is_low(text[at])) ++at;
        return at;
    }
    if (at == 0) return 0;
    --at;
    if (at > 0 && is_low(text[at])) --at;
    return at;
}

// Whether the text from `start` to `end` is only spaces: a gap between words, which word moves pass.
bool editor_blank(const std::u16string& text, uint32_t start, uint32_t end) {
    return std::all_of(text.begin() + start, text.begin() + end,
                       [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == 0xA0; });
}

// Where a word move from `at` lands, as a Linux desktop's field moves: back to the start of the word
// before (past the spaces), or on to the start of the next word (past the rest of this one and the
// spaces after it). Words and runs of punctuation are the text engine's word segments.
uint32_t editor_word_step(const std::u16string& text, uint32_t at, bool forward) {
    const auto size = uint32_t(text.size());
    if (!forward) {
        while (at > 0) {
            const uint32_t start = text::word_bounds(text, at - 1).first;
            const uint32_t from = std::min(start, at - 1);
            const bool blank = editor_blank(text, from, at);
            at = from;
            if (!blank) break;
        }
        return at;
    }
    bool passed_word = false;
    while (at < size) {
        const auto [start, end] = text::word_bounds(text, at);
        const uint32_t next = std::max(end, at + 1);
        const bool blank = editor_blank(text, at, next);
        if (!blank && passed_word) break;
        passed_word = passed_word || !blank;
        at = next;
    }
    return std::min(at, size);
}

}  // namespace

bool HeadlessEditor::clipboard_key(uint16_t code) {
    namespace key = window::key;
    const std::u16string selected = m_text.substr(m_selection.start, m_selection.length);
    switch (code) {
    case key::C:
        // Nothing selected: the copy handler may copy what is selected around the input instead.
        if (selected.empty() || m_secure) {
            if (on_copy) on_copy();
        } else if (m_clipboard) {
            m_clipboard->set_text(text::utf8_from_utf16(selected));
        }
        return true;
    case key::X:
        if (selected.empty() || m_secure || !m_editable || !m_clipboard) return true;
        if (user_edit(m_selection, u"")) m_clipboard->set_text(text::utf8_from_utf16(selected));
        return true;
    case key::V: {
        if (!m_clipboard) return true;
        const auto text = m_clipboard->text();
        if (!text || text->empty()) return true;
        paste(text::utf16_from_utf8(*text));
        return true;
    }
    default: return false;
    }
}

bool HeadlessEditor::key(const window::Event& event) {
    if (event.type != window::EventType::KeyDown) return false;
    namespace key = window::key;
    const uint32_t modifiers = event.modifier_flags;
    const bool shift = (modifiers & window::modifier::SHIFT) != 0;
    std::string name;
    switch (event.key_code) {
    case key::RETURN:
    case key::KEYPAD_ENTER: name = shift && m_multi_line ? "insertLineBreak:" : "insertNewline:"; break;
    case key::ESCAPE: name = "cancelOperation:"; break;
    case key::TAB: name = shift ? "insertBacktab:" : "insertTab:"; break;
    case key::UP: name = m_multi_line ? "" : "moveUp:"; break;
    case key::DOWN: name = m_multi_line ? "" : "moveDown:"; break;
    default: break;
    }
    const bool primary = (modifiers & window::modifier::PRIMARY) != 0;
    const bool others = (modifiers & (window::modifier::COMMAND | window::modifier::CONTROL |
                                      window::modifier::OPTION) & ~window::modifier::PRIMARY) != 0;
    // The primary modifier's editing keys, as a Linux desktop's field has them; its other chords,
    // and every Super chord, are shortcuts: the window's, never an editing command.
    if (primary && !others && !m_marked) {
        switch (event.key_code) {
        case key::A:
            if (shift) return false;
            set_selection({0, uint32_t(m_text.size())});
            if (on_selection) on_selection();
            return true;
        case key::Z: undo_step(shift); return true;
        case key::C:
        case key::X:
        case key::V:
            if (shift) return false;
            return clipboard_key(event.key_code);
        case key::LEFT:
        case key::RIGHT:
            move_caret(editor_word_step(m_text, caret(), event.key_code == key::RIGHT), shift);
            return true;
        case key::DELETE:
        case key::FORWARD_DELETE: {
            if (shift) return false;
            window::TextRange at = m_selection;
            if (at.length == 0) {
                const uint32_t to = editor_word_step(m_text, at.start, event.key_code == key::FORWARD_DELETE);
                at = {std::min(to, at.start), std::max(to, at.start) - std::min(to, at.start)};
            }
            if (at.length != 0) user_edit(at, u"");
            return true;
        }
        default: return false;
        }
    }
    if (modifiers & (window::modifier::COMMAND | window::modifier::CONTROL)) return false;
    if (!name.empty() && !m_marked && on_command && on_command(name)) return true;
    switch (event.key_code) {
    case key::RETURN:
    case key::KEYPAD_ENTER:
        // A field leaves an Enter it did not act on to the window; an area starts a new line.
        if (!m_multi_line) return false;
        type(u"\n");
        return true;
    case key::ESCAPE:
    case key::TAB: return false;
    case key::UP:
    case key::DOWN:
        // A field has no lines to move between; an area keeps the keys (the caret stays: the
        // headless editor lays out no lines).
        return m_multi_line;
    case key::DELETE: command("deleteBackward:"); return true;
    case key::FORWARD_DELETE: {
        window::TextRange at = m_selection;
        if (at.length == 0) at.length = editor_character_step(m_text, at.start, true) - at.start;
        if (at.length == 0 || !m_editable) return true;
        if (on_should_change && !on_should_change(at, u"")) return true;
        record({at.start, m_text.substr(at.start, at.length), u"", m_selection, false});
        m_selection = at;
        replace_selection(u"");
        m_selection_anchor.reset();
        if (on_change) on_change();
        return true;
    }
    case key::LEFT:
    case key::RIGHT: {
        const bool forward = event.key_code == key::RIGHT;
        uint32_t to = caret();
        if (shift)
            to = editor_character_step(m_text, to, forward);
        else if (m_selection.length != 0)
            to = forward ? m_selection.start + m_selection.length : m_selection.start;
        else
            to = editor_character_step(m_text, to, forward);
        move_caret(to, shift);
        return true;
    }
    case key::HOME:
    case key::END:
        move_caret(event.key_code == key::HOME ? 0u : uint32_t(m_text.size()), shift);
        return true;
    default: break;
    }
    const std::u16string typed = text::utf16_from_utf8(event.characters);
    if (!is_typed_text(typed)) return false;
    type(typed);
    return true;
}

void HeadlessEditor::paste(const std::u16string& text) {
    if (!m_editable) return;
    if (on_paste && !on_paste()) return;
    type(text);
}

// What a headless editor shows in a screenshot. A native editor draws itself over the window's
// layers, so the headless one draws over the composited image: the text (or the placeholder) in the
// editor's font and colour, placed as the desktop's own field places it, clipped to its frame.

namespace {

// The room a native single-line field keeps between its text margins and its text, on each side.
constexpr double FIELD_TEXT_INSET = 2;
// What a secure field shows for each character.
constexpr char16_t SECURE_FIELD_DOT = u'\u2022';

text::FontRef editor_font(const window::EditorStyle& style) {
    auto& fonts = text::FontSystem::shared();
    text::FaceRef face;
    if (!style.font_family.empty())
        face = fonts.match_family(style.font_family, style.font_weight, style.italic);
    if (!face) face = fonts.generic(text::Generic::System, style.font_weight, style.italic);
    if (!face) return nullptr;
    return std::make_shared<const text::Font>(std::move(face), style.font_size);
}

// One dot for each character of the text (a surrogate pair is one character).
std::u16string secure_field_dots(const std::u16string& text) {
    size_t count = 0;
    for (const char16_t c : text)
        if (c < 0xDC00 || c > 0xDFFF) ++count;
    return std::u16string(count, SECURE_FIELD_DOT);
}

// Where a line sits across the room it has (0 left, 0.5 centre, 1 right) for the style's alignment.
double editor_flush(uint8_t alignment, bool right_to_left) {
    switch (alignment) {
    case 1: return 0;
    case 2: return 1;
    case 3: return 0.5;
    default: return right_to_left ? 1 : 0;
    }
}

}  // namespace

void HeadlessEditor::draw(canvas::Canvas2D& canvas) const {
    if (!shows()) return;
    const bool placeholder = m_text.empty();
    const std::u16string shown = placeholder ? m_placeholder : m_secure ? secure_field_dots(m_text) : m_text;
    if (shown.empty()) return;
    auto font = editor_font(m_style);
    if (!font) return;

    auto string = std::make_shared<text::AttributedString>();
    string->text = shown;
    auto attributes = std::make_shared<text::Attributes>();
    const text::FontMetrics metrics = font->metrics();
    attributes->font = std::move(font);
    string->set(0, uint32_t(shown.size()), std::move(attributes));
    const text::Typesetter setter(string);
    const uint32_t length = setter.length();
    const canvas::Color color =
        canvas::Color::rgba(placeholder ? m_style.placeholder_rgba : m_style.text_rgba);
    const double flush = editor_flush(m_style.alignment, setter.paragraph_rtl());

    canvas.save();
    canvas.clip_rect(m_frame);
    if (!m_multi_line) {
        // One line across the field, centred from top to bottom. A text wider than the field shows
        // the part around the caret, as a field scrolls to keep the caret in view.
        const double inset = m_style.padding + FIELD_TEXT_INSET;
        const double room = std::max(0.0, m_frame.width - 2 * inset);
        const auto line = setter.create_line(0, length);
        double x = m_frame.x + inset + line->pen_offset_for_flush(flush, room);
        if (!placeholder && line->width() > room) {
            const uint32_t caret = std::min(m_selection.start + m_selection.length, length);
            x = m_frame.x + inset + std::min(0.0, room - line->offset_for_index(caret));
        }
        const double baseline =
            m_frame.y + (m_frame.height - line->ascent() - line->descent()) / 2 + line->ascent();
        canvas.draw_line(*line, {x, baseline}, color);
    } else {
        // Lines wrapped to the area's width from its top, moved by its scroll offset.
        const double room = std::max(1.0, m_frame.width - 2 * m_style.padding);
        double top = m_frame.y + m_style.padding - m_scroll.y;
        uint32_t start = 0;
        while (start < length && top < m_frame.y + m_frame.height) {
            const uint32_t count = std::max(1u, setter.suggest_line_break(start, room));
            uint32_t shown_count = count;
            while (shown_count > 0 &&
                   (shown[start + shown_count - 1] == u'\n' || shown[start + shown_count - 1] == u'\r'))
                --shown_count;
            if (shown_count == 0) {
                // An empty line: only its height.
                top += m_style.line_height > 0 ? m_style.line_height
                                               : metrics.ascent + metrics.descent + metrics.leading;
                start += count;
                continue;
            }
            const auto line = setter.create_line(start, shown_count);
            const double natural = line->ascent() + line->descent();
            const double step = m_style.line_height > 0 ? m_style.line_height : natural + line->leading();
            const double baseline = top + (step - natural) / 2 + line->ascent();
            canvas.draw_line(
                *line, {m_frame.x + m_style.padding + line->pen_offset_for_flush(flush, room), baseline},
                color);
            top += step;
            start += count;
        }
    }
    canvas.restore();
}

}  // namespace kiv_host::headless
