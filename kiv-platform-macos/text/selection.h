#pragma once
// Selecting inside one selectable text view with the mouse and the keyboard, independently of the
// engine: the state lives in the view's drawn text, and a surface remembers which view holds the
// selection. Also the words and paragraphs multi-clicks pick, copying, and links under the pointer.

#include "kiv-core/text/attributed.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kiv_platform_macos::view {
class KivView;
}
namespace kiv_host::system {
class Clipboard;
}


namespace kiv_platform_macos::text {

struct RangeRect;

// The one text view of a surface that holds a selection, weakly.
class Selected {
public:
    std::shared_ptr<view::KivView> get() const { return m_view.lock(); }
    void set(const std::shared_ptr<view::KivView>& view) { m_view = view; }
    void clear() { m_view.reset(); }

private:
    std::weak_ptr<view::KivView> m_view;
};

// 0 white space, 1 word character, 2 CJK, 3 anything else.
uint8_t word_class(char32_t c);
// The word (unit 1 or 0) or paragraph (unit 2) around a UTF-16 index of UTF-8 text.
std::pair<uint32_t, uint32_t> unit_at(std::string_view text, uint32_t index, uint8_t unit);

// The view shows a text whose user-select is "text": the pointer selects inside it alone.
bool selectable_text(const view::KivView& view);

// A primary press at (x, y) in `view` (null: not on text). Starts or clears a selection.
void selection_down(Selected& selected, const std::shared_ptr<view::KivView>& view, uint32_t clicks, bool shift,
                    bool on_pressable, double x, double y);
// A drag (dx, dy) from the press, now at (x, y) in the view; whether it went to the selection.
bool selection_drag(view::KivView& view, double dx, double dy, double x, double y);
// Selects the selected view's whole text; whether the view has a text at all.
bool select_all(Selected& selected);
// Ends the selection and forgets the view.
void clear(Selected& selected);
// The selected text as it is copied; none when nothing is selected.
std::optional<std::string> selection_text(const Selected& selected);
bool can_copy(const Selected& selected);
// Puts the selected text on the clipboard as plain text; false (the clipboard untouched) without one.
bool write_selection(const Selected& selected, kiv_host::system::Clipboard& clipboard);
// Escape ends an active selection (handled); without one the key travels on.
bool escape(Selected& selected);

// The context menu's Look Up title for a selection: none for a blank one; at most 30 characters quoted.
std::optional<std::string> look_up_title(std::string_view selection);

// The UTF-16 offset nearest to a point of the view; 0 without drawn text.
uint32_t offset_at(const view::KivView& view, double x, double y);
// The rectangles covering [start, end) in the view's coordinates; empty without drawn text.
std::vector<RangeRect> range_rects(const view::KivView& view, uint32_t start, uint32_t end);
// The link under a point of the view.
std::optional<kiv_core::text::TextLink> link_at(const view::KivView& view, double x, double y);

}  // namespace kiv_platform_macos::text
