#pragma once
// A headless window: a record of everything asked of it, reporting to its delegate as a desktop window
// would. A titled window's frame has a 28-point title bar above its content.

#include "kiv-host/window/host_window.h"
#include "kiv-host/window/native_editor.h"

#include <utility>
#include <vector>

namespace kiv_host::canvas {
class Canvas2D;
}

namespace kiv_host::system {
class Clipboard;
}

namespace kiv_host::headless {

class HeadlessHost;
class HeadlessEditor;

class HeadlessWindow : public window::HostWindow {
public:
    static constexpr double TITLE_BAR = 28;

    HeadlessWindow(HeadlessHost& host, uint64_t id, const window::WindowOptions& options);
    ~HeadlessWindow() override;

    void set_delegate(window::WindowDelegate* delegate) override { m_delegate = delegate; }
    window::WindowDelegate* delegate() const { return m_delegate; }
    uint64_t id() const override { return m_id; }
    std::string title() const override { return m_title; }
    void set_title(const std::string& title) override { m_title = title; }

    geometry::Rect frame() const override { return m_frame; }
    void set_frame(geometry::Rect frame) override;
    geometry::Rect content_rect() const override { return content_rect_for_frame(m_frame); }
    void set_content_size(geometry::Size size) override;
    geometry::Rect content_rect_for_frame(geometry::Rect frame) const override;
    geometry::Rect frame_for_content_rect(geometry::Rect content) const override;
    void set_min_content_size(geometry::Size size) override { m_min = size; }
    void set_max_content_size(geometry::Size size) override { m_max = size; }
    geometry::Size min_content_size() const override { return m_min; }
    geometry::Size max_content_size() const override { return m_max; }

    uint32_t style_mask() const override { return m_style; }
    void set_style_mask(uint32_t mask) override;
    int level() const override { return m_level; }
    void set_level(int level) override { m_level = level; }
    uint32_t collection_behavior() const override { return m_collection; }
    void set_collection_behavior(uint32_t behavior) override { m_collection = behavior; }
    void set_movable(bool movable) override { m_movable = movable; }
    void set_ignores_mouse_events(bool ignores) override { m_ignores_mouse = ignores; }
    void set_has_shadow(bool shadow) override { m_shadow = shadow; }
    void set_opaque(bool opaque) override { m_opaque = opaque; }
    void set_background_rgba(uint32_t rgba) override { m_background = rgba; }
    void set_excluded_from_window_list(bool excluded) override { m_excluded = excluded; }
    void set_zoom_button_enabled(bool enabled) override { m_zoom_enabled = enabled; }
    void set_dark_appearance(std::optional<bool> dark) override { m_dark = dark; }

    bool is_visible() const override { return m_visible && m_state != window::WindowState::Minimized; }
    void order_front(bool make_key) override;
    void order_out() override;
    void close() override;
    void perform_close() override;

    window::WindowState state() const override { return m_state; }
    void miniaturize() override;
    void deminiaturize() override;
    void zoom() override;
    void toggle_full_screen() override;

    bool is_key() const override { return m_key; }
    bool is_main() const override { return m_main; }
    bool can_become_key() const override { return m_can_become_key && !m_closed; }
    void make_key() override;

    void set_parent(HostWindow* parent) override { m_parent = parent; }
    HostWindow* parent() const override { return m_parent; }
    void request_attention(window::Attention kind) override { m_attention.push_back(kind); }
    void begin_system_move(const window::Event&) override { ++m_system_moves; }
    void begin_system_resize(const window::Event&, window::ResizeEdge edge) override {
        m_resize_edges.push_back(edge);
    }
    double backing_scale() const override;
    std::optional<uint32_t> screen_number() const override;
    void set_cursor(window::Cursor cursor) override { m_cursor = cursor; }

    void set_root_layer(std::shared_ptr<layer::Layer> root) override { m_root = std::move(root); }
    std::shared_ptr<layer::Layer> root_layer() const override { return m_root; }
    void set_needs_display() override { m_needs_display = true; }
    std::shared_ptr<window::NativeEditor> create_editor(bool multi_line) override;
    std::shared_ptr<loop::FrameClock> create_frame_clock() override;

    // What tests read back.
    bool closed() const { return m_closed; }
    bool movable() const { return m_movable; }
    bool ignores_mouse_events() const { return m_ignores_mouse; }
    bool has_shadow() const { return m_shadow; }
    bool opaque() const { return m_opaque; }
    uint32_t background_rgba() const { return m_background; }
    bool excluded_from_window_list() const { return m_excluded; }
    bool zoom_button_enabled() const { return m_zoom_enabled; }
    std::optional<bool> dark_appearance() const { return m_dark; }
    window::Cursor cursor() const { return m_cursor; }
    const std::vector<window::Attention>& attention_requests() const { return m_attention; }
    int system_moves() const { return m_system_moves; }
    const std::vector<window::ResizeEdge>& system_resizes() const { return m_resize_edges; }
    bool take_needs_display() { return std::exchange(m_needs_display, false); }
    // The editors made here and not yet removed, in the order they were made.
    const std::vector<std::shared_ptr<window::NativeEditor>>& editors() const { return m_editors; }
    // The editor that has the keyboard: the one focused last of those still shown, or null.
    HeadlessEditor* key_editor() const;
    int beeps() const { return m_beeps; }

    // Host bookkeeping.
    void set_key_status(bool key);
    // An editor of this window was removed: the window lets go of it.
    void editor_removed(const HeadlessEditor* editor);

private:
    void set_state(window::WindowState state, geometry::Rect frame);
    geometry::Size clamp_content(geometry::Size size) const;

    HeadlessHost& m_host;
    uint64_t m_id;
    window::WindowDelegate* m_delegate = nullptr;
    std::string m_title;
    geometry::Rect m_frame;
    geometry::Rect m_restore_frame;
    geometry::Size m_min{0, 0};
    geometry::Size m_max{1e300, 1e300};
    uint32_t m_style;
    int m_level = window::level::NORMAL;
    uint32_t m_collection = 0;
    bool m_movable = true, m_ignores_mouse = false, m_shadow = true, m_opaque = true, m_excluded = false;
    bool m_zoom_enabled = true;
    uint32_t m_background = 0xffffffff;
    std::optional<bool> m_dark;
    bool m_visible = false, m_closed = false, m_key = false, m_main = false;
    bool m_can_become_key = true, m_can_become_main = true;
    window::WindowState m_state = window::WindowState::Normal;
    window::WindowState m_restore_state = window::WindowState::Normal;
    window::WindowState m_full_screen_from = window::WindowState::Normal;
    geometry::Rect m_full_screen_frame;
    HostWindow* m_parent = nullptr;
    std::vector<window::Attention> m_attention;
    int m_system_moves = 0;
    std::vector<window::ResizeEdge> m_resize_edges;
    window::Cursor m_cursor = window::Cursor::Arrow;
    std::shared_ptr<layer::Layer> m_root;
    bool m_needs_display = false;
    std::vector<std::shared_ptr<window::NativeEditor>> m_editors;
    int m_beeps = 0;
};

// A headless text editor: keeps text, selection and composition; `type`, `compose`, `command` and
// `paste` act as the user would, calling the callbacks, and `key` takes a key press the way a native
// field with the keyboard does. Without a text system a line is 1.25 times the font size high; a
// screenshot draws the editor's text with the font system (`draw`).
class HeadlessEditor : public window::NativeEditor {
public:
    // `window`: the window that lets go of the editor when it is removed (none: no window keeps it).
    // `clipboard`: the desktop's clipboard the editor's copy, cut and paste keys use (none: they do
    // nothing).
    explicit HeadlessEditor(bool multi_line, HeadlessWindow* window = nullptr, system::Clipboard* clipboard = nullptr)
        : m_multi_line(multi_line), m_window(window), m_clipboard(clipboard) {}

    bool multi_line() const override { return m_multi_line; }
    std::u16string text() const override { return m_text; }
    void set_text(const std::u16string& text) override;
    void set_placeholder(const std::u16string& placeholder) override { m_placeholder = placeholder; }
    window::TextRange selection() const override { return m_selection; }
    void set_selection(window::TextRange range) override;
    std::optional<window::TextRange> marked_range() const override { return m_marked; }
    void set_style(const window::EditorStyle& style) override { m_style = style; }
    void set_editable(bool editable) override { m_editable = editable; }
    void set_secure(bool secure) override { m_secure = secure; }
    geometry::Rect frame() const override { return m_frame; }
    void set_frame(geometry::Rect frame) override { m_frame = frame; }
    void set_hidden(bool hidden) override { m_hidden = hidden; }
    void set_anchor_layer(const std::shared_ptr<layer::Layer>& layer) override;
    geometry::Point scroll_offset() const override { return m_scroll; }
    void set_scroll_offset(geometry::Point offset) override;
    void scroll_range_to_visible(window::TextRange range) override { m_revealed = range; }
    geometry::Rect first_rect_for_range(window::TextRange range) const override;
    bool focused() const override { return m_focused; }
    void focus() override;
    void unfocus() override;
    void remove() override;
    void replace(window::TextRange range, const std::u16string& text) override;
    void commit_marked() override;
    double intrinsic_height() const override;
    double content_height() const override;

    // The user's side.
    void type(const std::u16string& text);
    void compose(const std::u16string& marked);
    bool command(const std::string& name);
    void paste(const std::u16string& text);
    // A key pressed while the editor has the keyboard, taken as a native field takes it: the keys
    // that run an editing command (Return, Escape, Tab, and Up and Down in a field) are offered to
    // the command handler first; printing characters are typed; Backspace and Forward Delete delete;
    // Left, Right, Home and End move the caret, and extend the selection with Shift. With the primary
    // modifier, as a Linux desktop's field: A selects everything, Left and Right move by word,
    // Backspace and Delete delete a word, Z undoes the field's own edits and Shift+Z redoes them, C
    // and X copy and cut the selection to the clipboard and V pastes from it. Other keys held with
    // Command or Control are shortcuts and stay the window's. Answers whether the
    // editor took the key; the window gets the rest (the arrows a field does not use, shortcuts,
    // commands the handler refused).
    bool key(const window::Event& event);
    // Draws what the editor shows, in the window's content coordinates: its text (dots when
    // secure), or its placeholder while the text is empty, in its style's font and colours, clipped
    // to its frame. A still picture: no caret, no selection. The screenshot draws it where its
    // anchor layer stands among the window's layers (over all of them without an anchor).
    void draw(canvas::Canvas2D& canvas) const;
    // The layer of the view the editor belongs to; none without one, or once that layer is gone.
    bool anchored() const { return m_anchored; }
    std::shared_ptr<layer::Layer> anchor() const { return m_anchor.lock(); }
    // Whether a screenshot shows it at all (not hidden or removed, a frame with room).
    bool shows() const;
    // Orders focus among the editors of a window: the editor that took the focus last has the keys.
    uint64_t focus_serial() const { return m_focus_serial; }

    const std::u16string& placeholder() const { return m_placeholder; }
    const window::EditorStyle& style() const { return m_style; }
    bool editable() const { return m_editable; }
    bool secure() const { return m_secure; }
    bool hidden() const { return m_hidden; }
    bool removed() const { return m_removed; }
    std::optional<window::TextRange> revealed() const { return m_revealed; }

private:
    // One edit of the user's, as undo puts it back: at `at`, `removed` gave way to `inserted`.
    struct Edit {
        uint32_t at = 0;
        std::u16string removed, inserted;
        window::TextRange selection_before;
        bool typed = false;  // a typed insertion, which the next adjacent one joins
    };
    // The most edits undo keeps.
    static constexpr size_t UNDO_LIMIT = 100;

    void replace_selection(const std::u16string& text);
    // Keeps an edit for undo (and forgets what was undone), joining typing to the typing before it.
    void record(Edit edit);
    // Puts `text` in place of `range` as the user's edit: asked of the change handler first; false
    // when refused.
    bool user_edit(window::TextRange range, const std::u16string& text, bool typed = false);
    void undo_step(bool redo);
    // Moves the caret to `caret`, keeping the selection's other end with `extend`.
    void move_caret(uint32_t caret, bool extend);
    // The selection's end the caret is at (the other end anchors a Shift move).
    uint32_t caret() const;
    uint32_t anchor_end() const;
    bool clipboard_key(uint16_t code);

    bool m_multi_line;
    std::u16string m_text, m_placeholder;
    window::TextRange m_selection;
    std::optional<window::TextRange> m_marked;
    window::EditorStyle m_style;
    bool m_editable = true, m_secure = false, m_hidden = false, m_focused = false, m_removed = false;
    geometry::Rect m_frame;
    geometry::Point m_scroll;
    std::optional<window::TextRange> m_revealed;
    uint64_t m_focus_serial = 0;
    friend class HeadlessWindow;
    HeadlessWindow* m_window;
    system::Clipboard* m_clipboard;
    // The selection's end a Shift move started from, while the selection is one.
    std::optional<uint32_t> m_selection_anchor;
    std::vector<Edit> m_undo, m_redo;
    std::weak_ptr<layer::Layer> m_anchor;
    bool m_anchored = false;
};

}  // namespace kiv_host::headless
