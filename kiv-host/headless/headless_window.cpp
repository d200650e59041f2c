#include "kiv-host/headless/headless_window.h"

#include "kiv-host/headless/headless_host.h"

#include <algorithm>
#include <cmath>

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
    auto editor = std::make_shared<HeadlessEditor>(multi_line);
    m_editors.push_back(editor);
    return editor;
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
}

void HeadlessEditor::set_selection(window::TextRange range) {
    const auto size = uint32_t(m_text.size());
    range.start = std::min(range.start, size);
    range.length = std::min(range.length, size - range.start);
    m_selection = range;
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
    m_text.replace(range.start, range.length, text);
    m_selection = {uint32_t(range.start + text.size()), 0};
    if (on_change) on_change();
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
        m_selection = at;
        replace_selection(u"");
        if (on_change) on_change();
        return true;
    }
    return false;
}

void HeadlessEditor::paste(const std::u16string& text) {
    if (!m_editable) return;
    if (on_paste && !on_paste()) return;
    type(text);
}

}  // namespace kiv_host::headless
