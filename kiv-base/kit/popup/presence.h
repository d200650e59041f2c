#pragma once
// The presence of a popup element: mounted when the popup opens, showing an entry look until the
// next frame (50 ms at the latest), and kept mounted with an exit look when it closes until its
// transitions have run (at most 2 s), then removed. The component shows its popup element while
// `mounted` holds and binds `class_list` and `style` to it. Stale timers and waiters find the
// generation moved on and do nothing; only disposing the owner stops them.

#include "kiv-core/element/builder/style.h"
#include "kiv-core/element/element_ref.h"
#include "kiv-core/element/prop.h"
#include "kiv-core/element/reactive/signal.h"
#include "kiv-core/element/shared_string.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kiv_base::popup {

using kiv_core::element::SharedString;
using kiv_core::element::builder::Style;
using kiv_core::element::element_ref::ElementRef;
using kiv_core::element::prop::Prop;
using kiv_core::element::reactive::Signal;
using kiv_core::element::reactive::Stored;

enum class Status : uint8_t { Starting = 0, Steady = 1, Ending = 2 };

using ClassProp = Prop<std::optional<SharedString>>;

// The looks a component gives its popup. A class look is present when it holds a text (an empty one
// too); a style look when it holds any declaration.
struct StateLooks {
    std::optional<ClassProp> class_list;
    std::optional<Prop<Style>> style;
    ClassProp starting_class;
    Prop<Style> starting_style;
    ClassProp ending_class;
    Prop<Style> ending_style;
};

struct PopupPresence {
    Signal<bool> mounted;
    Signal<Status> status;
    ElementRef element_ref;
    Stored<uint64_t> generation;
    StateLooks looks;

    // Follows `open_fn` (read with tracking) from now on: a popup open at once goes through its
    // opening at once.
    static PopupPresence make(std::function<bool()> open_fn, StateLooks looks);

    // Steps to take when what `open_fn` gives changed to `open`; only the presence's effect calls it.
    void follow(bool open) const;

    // The class list and style to bind to the popup element, read with tracking.
    std::optional<SharedString> class_list() const;
    Style style() const;

    // Calls `restore` when the popup goes from open to closed (by `open_fn`, tracked) while focus is
    // inside its element.
    static void focus_back_on_close(const PopupPresence& presence, std::function<bool()> open_fn,
                                    std::function<void()> restore);
};

// Every class of the list marked important with a trailing "!", unless it is marked already (it
// ends with "!", or what follows its last ":" starts with one); classes joined by single spaces.
std::string important(std::string_view list);

}  // namespace kiv_base::popup
