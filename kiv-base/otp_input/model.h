#pragma once
// The one-time code behind the cells: where the code lives (the `value` prop, else the input's own
// signal), the edit between the hidden field's old and new text, the digit filter for what is typed,
// pasted or filled in by the system, how an edit becomes the next code (a whole code replaces, else
// edits act at the end), how cells group, where the caret stands in character cells, and the
// caret's blink. Engine thread only.

#include "kiv-base/lib/controlled.h"

#include "kiv-core/element/ambient_tasks.h"
#include "kiv-core/element/animated/animated.h"
#include "kiv-core/element/element_ref.h"
#include "kiv-core/element/prop.h"
#include "kiv-core/element/reactive/signal.h"
#include "kiv-core/element/shared_string.h"
#include "kiv-core/geometry/shapes.h"
#include "kiv-core/geometry/units.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv_base::otp_input {

using kiv_core::element::SharedString;
using kiv_core::element::prop::Prop;
using kiv_core::element::reactive::Signal;
using kiv_core::element::reactive::Stored;
using Bounds = kiv_core::geometry::Bounds<kiv_core::geometry::Points>;

// The most cells, and so the most digits a code takes from typing and pasting, whatever `length`
// asks for: a code is a handful of digits, and every cell is a view.
inline constexpr uint32_t MAX_CELLS = 256;

// `length` as the input uses it: at most MAX_CELLS (the first larger one is logged, once).
uint32_t cell_count(uint32_t length);

// The effective code: the `value` prop's string when it holds one, else the input's own code.
using Code = kiv_base::Controlled<SharedString>;

// An edit from an old text to a new one: how many characters (Unicode scalar values) of the old
// text after the common prefix went, and what of the new text came in their place.
struct Edit {
    size_t removed = 0;
    std::string_view inserted;
    bool operator==(const Edit&) const = default;
};
// Character by character from the start; a byte that starts no well-formed UTF-8 sequence counts
// as one character of its own.
Edit diff(std::string_view before, std::string_view after);

// The ASCII digit a typed character stands for: "0" to "9" themselves, the full-width digits as
// ASCII; none for everything else.
std::optional<char> digit(char32_t c);

// The number of characters (scalar values, as `diff` counts them).
size_t char_count(std::string_view text);
// The UTF-16 length, for selection offsets: a byte that starts no well-formed UTF-8 sequence counts
// as one unit, the replacement character it stands for.
uint32_t utf16_length(std::string_view text);
// The first `n` characters' bytes.
size_t prefix_bytes(std::string_view text, size_t n);

// The code an edit leaves: a whole code of `length` digits replaces `base`; otherwise `removed`
// characters go from the end of `base` and the digits are appended while there is room.
std::string next_code(std::string_view base, const Edit& edit, uint32_t length);

// The cells in each group: `length` split into `groups` (at least 1, at most `length`), rounded up,
// never 0.
size_t group_size(uint32_t length, uint32_t groups);

// The active cell: the code's character count, at most the last cell (0 without cells).
size_t active_cell(size_t chars, uint32_t length);

// Records laid-out bounds at `index`, writing the signal only when they changed.
void put(Signal<std::vector<Bounds>> list, size_t index, Bounds bounds);

// The character cell in the middle of the active code cell, in the cells' container, from the
// cell's and its group's bounds and the size of one character; none until both are laid out.
std::optional<kiv_core::geometry::Point<kiv_core::geometry::Points>> caret_at(
    const std::vector<Bounds>& cells, const std::vector<Bounds>& groups, size_t active, size_t group_size,
    float char_width, float line_height);

// The caret's opacity and its running blink.
struct Blink {
    Stored<std::optional<kiv_core::element::animated::Animation>> running;
    kiv_core::element::animated::AnimatedValue opacity;

    // Made under the current owner, fully visible.
    static Blink make();
    // Shows the caret and starts blinking after `delay_ns`; steady with reduced motion or in
    // character cells.
    void start(uint32_t delay_ns, bool cells) const;
    // Stops blinking where the caret is.
    void stop() const;
};

// The editing state of one input, made with its view.
struct Model {
    Code code;
    Signal<std::string> field_text;
    Stored<std::string> committed;
    // Codes this input made whose echo through `value` is still to come, oldest first.
    Stored<std::deque<std::string>> own_changes;
    Stored<std::optional<kiv_core::element::ambient::Spawned<kiv_core::element::ambient::Unit>>> revert_task;
    Signal<bool> focused;
    Prop<uint32_t> length;
    uint32_t emitter = 0;

    // What the hidden field's edit did to the code, for the caller to announce: the code when it
    // changed, and whether it is complete.
    struct Changed {
        std::string code;
        bool complete = false;
    };
    // The hidden field reports its whole new text. Untracked.
    std::optional<Changed> typed(const std::string& text, const kiv_core::element::element_ref::ElementRef& field) const;
    // The selection moved: back to the end of the text.
    void selected(uint32_t start, uint32_t end, const kiv_core::element::element_ref::ElementRef& field) const;
    // The effective code changed to `now`: an echo of an own change, or a change from outside.
    void sync(const std::string& now) const;
};

inline constexpr size_t MAX_OWN_CHANGES = 16;

}  // namespace kiv_base::otp_input
