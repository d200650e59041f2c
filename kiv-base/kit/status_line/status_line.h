#pragma once
// The one status line at the bottom of a character-cell window, which tooltips and toasts share:
// there is room for one text, so each claims the line and shows its text there while its claim is
// the one shown. Toasts are urgent and hide every tooltip; within each kind the latest claim wins,
// and when it goes the one before it shows again.

#include "kiv-core/element/builder/el_node.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/element/builder/el_node.h"
#include "kiv-core/element/reactive/reactive.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace kiv_base::status_line {

using kiv_core::element::builder::ElNode;
using kiv_core::element::reactive::Memo;
using kiv_core::element::reactive::Reactive;
using kiv_core::element::reactive::Signal;

// The kinds of claim, in order of precedence.
inline constexpr uint8_t TOAST = 0;
inline constexpr uint8_t TOOLTIP = 1;

// The claims on the line, oldest first, in two lists: urgent ones (toasts) and ordinary ones
// (tooltips). One runtime has one, in `line_state`.
struct Line {
    std::vector<uint64_t> urgent;
    std::vector<uint64_t> ordinary;

    // The claim shown: the last urgent one, else the last ordinary one, else none.
    std::optional<uint64_t> shown() const;
    bool operator==(const Line&) const = default;
};

// The runtime's line, made empty on first use; it lives as long as the runtime.
Signal<Line> line_state();

// Claims the line for `kind` (TOAST or TOOLTIP; any other kind is a fatal error) while `wish` holds:
// the claim is listed when the wish turns true and unlisted when it turns false or when the calling
// owner goes. The memo tells whether this claim is the one shown.
Memo<bool> claim(uint8_t kind, std::function<bool()> wish);

// The line's row: pinned to the bottom edge across the window, one text line high, in the theme's
// background; it takes no pointer input or focus itself. The caller adds the content.
ElNode row();
// The row holding `content` while `visible` holds; nothing otherwise.
ElNode line(Reactive<bool> visible, ElNode content);
// The same for a visibility in any reactive form (a closure, a signal, a memo).
template <kiv_core::element::reactive::IntoReactive<bool> V>
    requires(!std::is_same_v<std::decay_t<V>, Reactive<bool>>)
ElNode line(V&& visible, ElNode content) {
    return line(kiv_core::element::reactive::reactive_of<bool>(std::forward<V>(visible)), std::move(content));
}

}  // namespace kiv_base::status_line
