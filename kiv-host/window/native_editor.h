#pragma once
// A native text editor hosted in a window's content: a single-line field or a multi-line area with the
// platform's own editing, input methods and scrolling. Offsets are UTF-16 code units, as the rest of the
// text code counts. Every callback runs on the main thread.

#include "kiv-host/geometry/geometry.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kiv_host::layer {
class Layer;
}

namespace kiv_host::window {

struct TextRange {
    uint32_t start = 0;
    uint32_t length = 0;
    bool operator==(const TextRange&) const = default;
};

struct EditorStyle {
    std::string font_family;  // empty: the system font
    double font_size = 13;
    uint16_t font_weight = 400;
    bool italic = false;
    uint32_t text_rgba = 0x000000ff;
    uint32_t placeholder_rgba = 0x00000080;
    uint32_t caret_rgba = 0x000000ff;
    uint32_t selection_rgba = 0x3390ff66;
    uint8_t alignment = 0;   // 0 natural, 1 left, 2 right, 3 centre
    double line_height = 0;  // 0: the font's own
    double padding = 0;      // line fragment padding
    bool operator==(const EditorStyle&) const = default;
};

// A command the editor would perform by itself (a selector name such as "insertNewline:" or
// "cancelOperation:"); the handler answers true when it handled it instead.
using EditorCommand = std::function<bool(const std::string& command)>;

class NativeEditor {
public:
    virtual ~NativeEditor() = default;

    virtual bool multi_line() const = 0;
    virtual std::u16string text() const = 0;
    // Replaces the whole text without calling the change callback, as code-made changes do not.
    virtual void set_text(const std::u16string& text) = 0;
    virtual void set_placeholder(const std::u16string& placeholder) = 0;
    virtual TextRange selection() const = 0;
    virtual void set_selection(TextRange range) = 0;
    // The input method's composition, when one is in progress.
    virtual std::optional<TextRange> marked_range() const = 0;
    virtual void set_style(const EditorStyle& style) = 0;
    virtual void set_editable(bool editable) = 0;
    virtual void set_secure(bool secure) = 0;
    virtual geometry::Rect frame() const = 0;
    virtual void set_frame(geometry::Rect frame) = 0;  // content coordinates of the window
    virtual void set_hidden(bool hidden) = 0;
    // The layer of the view the editor belongs to: the editor shows where that layer stands among the
    // window's layers, under every layer drawn after it (a popup over the field covers its text) and
    // over those drawn before. None: over all of them. The editor keeps no hold on the layer.
    virtual void set_anchor_layer(const std::shared_ptr<layer::Layer>& layer) = 0;
    virtual geometry::Point scroll_offset() const = 0;
    virtual void set_scroll_offset(geometry::Point offset) = 0;
    virtual void scroll_range_to_visible(TextRange range) = 0;
    // Where a range's first line sits, in content coordinates (for placing input method windows).
    virtual geometry::Rect first_rect_for_range(TextRange range) const = 0;
    virtual bool focused() const = 0;
    virtual void focus() = 0;
    virtual void unfocus() = 0;
    // Removes the editor from its window.
    virtual void remove() = 0;
    // Puts `text` in place of `range` as the user's typing would (the change and selection callbacks
    // run) without asking `on_should_change`: for text a handler filtered before letting it in.
    virtual void replace(TextRange range, const std::u16string& text) = 0;
    // Ends the composition in progress keeping its text, as if the user had typed it.
    virtual void commit_marked() = 0;
    // The height one line of the editor's font wants, frame included.
    virtual double intrinsic_height() const = 0;
    // The height of all the laid-out text (what a multi-line editor scrolls through).
    virtual double content_height() const = 0;

    // Asked before the user's typing, deleting, pasting or committed composition puts `replacement` in
    // place of `range`; answering false leaves the text as it is.
    std::function<bool(TextRange range, const std::u16string& replacement)> on_should_change;
    // The user changed the text (typing, deleting, pasting, a finished composition).
    std::function<void()> on_change;
    // The selection moved.
    std::function<void()> on_selection;
    // A composition started, changed (with its marked text) or ended (empty).
    std::function<void(const std::u16string& marked)> on_composition;
    EditorCommand on_command;
    std::function<void(bool focused)> on_focus;
    // A paste is about to insert text; answering false stops it.
    std::function<bool()> on_paste;
    // A copy with nothing selected in the editor: true when something else was copied instead (the
    // selected text around the input), so the editor copies nothing.
    std::function<bool()> on_copy;
    // Whether such a copy would copy something now.
    std::function<bool()> copies_around;
    // Whether a paste can take more than text now (files or images the input reports).
    std::function<bool()> pastes_more;
    // The scroll offset changed.
    std::function<void()> on_scroll;
};

}  // namespace kiv_host::window
