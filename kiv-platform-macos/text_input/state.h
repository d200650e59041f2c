#pragma once
// The state of one native text input and the views it is made of.
//
// `InputState` belongs to the input node's view; the editor view, the pad and the callbacks of the
// host's editor hold only a `Ctx` (weak references to the node view and the state), so dropping the
// node view tears the whole input down and late callbacks do nothing. No reference into the state is
// held across a call into the host's editor, because the editor calls back at once.

#include "kiv-core/ops/event_kind.h"
#include "kiv-host/window/native_editor.h"
#include "kiv-platform-macos/text_input/text_input.h"
#include "kiv-platform-macos/view/native_view.h"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <tuple>

namespace kiv_platform_macos::text_input {

using kiv_host::window::TextRange;
using view::KivView;
using view::SurfaceLink;

class InputState;

// The weak context every native part of an input carries.
struct Ctx {
    std::weak_ptr<KivView> view;
    std::weak_ptr<InputState> state;

    struct Live {
        std::shared_ptr<SurfaceLink> surface;
        std::shared_ptr<KivView> view;
        std::shared_ptr<InputState> state;
    };
    // The surface, node view and state, when all three are still there.
    std::optional<Live> get() const;

    // Sends an empty event of that kind when the node listens to it.
    void send(kiv_core::ops::EventKind kind) const;
    // Whether the proposed change may go in as it is; filters newlines of single-line inputs and the
    // maximum length, putting a filtered text in itself.
    bool should_change(TextRange range, const std::u16string& replacement) const;
    void changed() const;
    void selection_changed() const;
    void caret_moved() const;
    void composition_changed() const;
    void compose(InputState& state, std::optional<std::string> composition) const;
    bool command(const std::string& selector, bool multi_line) const;
    void key_press(const std::string& key) const;
    // Reports a paste; false means the editor must not paste.
    bool pasting() const;
    // Whether a paste can take more than text: the clipboard holds files or images and the input
    // listens for pastes.
    bool pastes_more() const;
    // A copy with nothing selected in the input copies the surface's selected text instead, when there
    // is one: true when it copied.
    bool copies_selection_around() const;
    bool can_copy_around() const;
    void focus_changed(bool focused) const;
    void unfocus() const;
    void scrolled() const;
};

// The view that stands for the host's editor in the view tree: the field or text view of an input.
// The host's editor lives in the window; while the view is outside one, its text and selection are
// kept here and handed to the next host editor.
class EditorView final : public view::NativeView {
public:
    EditorView(Ctx ctx, bool multi_line, bool masked);
    ~EditorView() override;

    bool multi_line() const { return m_multi_line; }
    bool masked() const { return m_masked; }
    const Ctx& ctx() const { return m_ctx; }
    // The host's editor while the view is in a window.
    const std::shared_ptr<kiv_host::window::NativeEditor>& host() const { return m_host; }

    std::u16string text() const;
    void set_text(const std::u16string& text);
    TextRange selection() const;
    void set_selection(TextRange range);
    std::optional<TextRange> marked_range() const;
    void set_placeholder(const std::u16string& placeholder);
    void set_style(const kiv_host::window::EditorStyle& style);
    const kiv_host::window::EditorStyle& style() const { return m_style; }
    void set_editable(bool editable);
    bool editable() const { return m_editable; }
    void replace(TextRange range, const std::u16string& text);
    void commit_marked();
    double intrinsic_height() const;
    double content_height() const;
    kiv_host::geometry::Point scroll_offset() const;
    void set_scroll_offset(kiv_host::geometry::Point offset);
    void reveal(TextRange range);
    // Where a range's first line sits, in this view's coordinates.
    std::optional<kiv_host::geometry::Rect> first_rect(TextRange range) const;
    bool host_focused() const { return m_host && m_host->focused(); }
    void host_focus();
    void host_unfocus();
    // Puts the host's editor where this view is in the window, shown or hidden as the view is.
    void sync();
    // This view's frame in the window's content coordinates.
    kiv_host::geometry::Rect window_rect() const;

protected:
    void did_move_to_window() override;
    void frame_size_changed() override { sync(); }

private:
    void attach(kiv_host::window::HostWindow& window);
    void detach();

    Ctx m_ctx;
    bool m_multi_line;
    bool m_masked;
    std::shared_ptr<kiv_host::window::NativeEditor> m_host;
    kiv_host::window::HostWindow* m_window = nullptr;
    std::u16string m_text, m_placeholder;
    TextRange m_selection;
    kiv_host::window::EditorStyle m_style;
    bool m_editable = true;
};

// The container set as the node view's native view: covers the node, holds the editor, and sends
// presses on the node's padding into the editor.
class InputPad final : public view::NativeView {
public:
    explicit InputPad(Ctx ctx) : NativeView(view::ViewClass::Foreign), m_ctx(std::move(ctx)) {}
    // A press at `p` (pad coordinates) outside the editor: focuses the editor and, for a single
    // click, puts the caret at the nearest end of the text.
    void press(kiv_host::geometry::Point p, uint32_t click_count);

protected:
    void frame_size_changed() override;
    void did_hide() override;
    void did_unhide() override;

private:
    Ctx m_ctx;
    bool m_forwarding = false;
};

// The current editor of an input.
struct Editor {
    std::shared_ptr<EditorView> view;

    bool multi_line() const { return view->multi_line(); }
    std::u16string text() const { return view->text(); }
    // The composition's text, when a well-formed one is in progress.
    std::optional<std::u16string> marked_text() const;
    bool focused() const;
    void focus() const;
    // The selection (UTF-16), clamped into the text; false when the field is not being edited.
    bool select(uint32_t start, uint32_t end) const;
};

class InputState : public std::enable_shared_from_this<InputState> {
public:
    Ctx ctx;
    std::shared_ptr<InputPad> pad;
    Editor editor;
    InputConfig config;
    std::pair<uint32_t, uint32_t> last_selection{0, 0};
    std::array<float, 4> last_caret{0, 0, 0, 0};
    std::string last_text;
    std::optional<std::string> composition;
    std::optional<std::pair<std::string, uint32_t>> deferred_value;
    std::optional<uint32_t> animated_color;
    std::optional<std::array<float, 4>> content_rect;
    std::optional<std::array<float, 4>> content_insets;
    uint32_t revision = 0;
    std::optional<std::pair<uint32_t, uint32_t>> pending_selection;
    bool configured = false;
    bool replacing = false;
    bool inserting = false;
    bool focused = false;
    bool change_pending = false;
    bool focusing = false;
    // Auto-focus attempts made so far (one per drawn frame).
    uint32_t auto_focus_attempts = 0;

    // Writes the engine's text into the editor without reporting it as the user's.
    void replace_text(const std::string& text);
    void apply_value(const std::string& text, uint32_t revision);
    // Caret and selection colours of the editing editor.
    void style_editor();
    void update_placeholder();
    // The text colour in force: the animated one, else the style's.
    uint32_t text_color() const;
    uint32_t placeholder_color() const;
};

// A new editor view for the context.
std::shared_ptr<EditorView> new_editor(const Ctx& ctx, bool multi_line, bool masked);

}  // namespace kiv_platform_macos::text_input
