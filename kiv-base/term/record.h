#pragma once
// `Term`: what one terminal instance shares between its view, its rows, its listeners, its key
// bindings and its methods. Copies share everything.

#include "kiv-base/term/emulator.h"
#include "kiv-base/term/keys.h"
#include "kiv-base/term/term.h"

#include "kiv-core/element/element_ref.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/element/reactive/owner.h"
#include "kiv-core/element/reactive/signal.h"

#include <array>
#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace kiv_core::ops {
struct WheelEvent;
}

namespace kiv_base::term {

using kiv_core::element::reactive::Memo;
using kiv_core::element::reactive::Signal;

// The most output a write feeds in one engine turn before the rest waits for the next turn.
inline constexpr double WRITE_SLICE_MS = 2.0;
// What a whole turn that feeds a slice may take, the commit after the slice included: a turn whose
// commit costs more (a large grid) feeds less, down to the least slice, so output still moves on.
// It leaves a 120 Hz frame's turn (8.3 ms) over 5 ms for the unforeseen: a commit dearer than any
// lately, the thread preempted on a busy machine. A preempted turn waits out another thread's share
// of the processor, 4 to 6 ms on a loaded machine, so turns of 4 ms still ran past a frame in some
// bursts; at 3 ms they feed about a tenth less a second.
inline constexpr double WRITE_TURN_MS = 3.0;
// The least a slice feeds. The slices right after a write's first one feed that little: the first
// one's commit mounts a window of rows, and the next commit builds them again at their new places.
inline constexpr double WRITE_LEAST_SLICE_MS = 0.5;
// How many of the last slices' rests the next slice's budget looks at.
inline constexpr size_t WRITE_RESTS = 16;

struct TermShared {
    std::unique_ptr<emulator::TerminalEmulator> emulator;
    // The grid last derived from the layout; none before the first layout.
    std::optional<std::pair<uint16_t, uint16_t>> size;
    keys::Typed input;
    // Whether an input method is composing in the hidden field: its marked text is not sent.
    bool composing = false;
    // The field's text at the last change while composing: sent when the composition ends.
    std::optional<std::string> composed_text;
    // Output written but not fed yet, oldest first, and how far into the front piece feeding got.
    std::deque<std::string> pending;
    size_t pending_offset = 0;
    size_t pending_bytes = 0;
    bool continuation = false;
    // When the last slice ended with output left (none otherwise), and what the rest of a turn after
    // each of the last slices took in real time, in a ring (`rest_at` the next to replace).
    std::optional<std::chrono::steady_clock::time_point> slice_ended;
    std::array<double, WRITE_RESTS> rests{};
    size_t rest_at = 0;
    // Where the rows view last reported it stands, and how far it can go (content past the
    // viewport): what a wheel step moves on from.
    float scroll_y = 0;
    float scroll_max = 0;
};

struct Term {
    std::shared_ptr<TermShared> shared;
    Signal<uint64_t> touch;
    kiv_core::element::element_ref::ElementRef field_ref;
    Signal<bool> focused;
    Signal<SharedString> value;
    uint32_t emitter = 0;
    // What the rows read of the props and the view.
    Prop<Points> line_height;
    Prop<TermText> cursor_class;
    Prop<Style> cursor_style;
    Memo<std::string> font;
    Memo<float> advance;
    // The instance's owner: the later slices of a write run under it, whoever called "write".
    kiv_core::element::reactive::Owner owner;
    // The rows view, which the wheel moves.
    kiv_core::element::element_ref::ElementRef rows_ref;

    // Feeds the output now, as far as this turn's slice allows, and the rest in later turns.
    void write(std::string bytes) const;
    // Emits "data"; nothing for an empty text.
    void send(std::string text) const;
    void bind_keys() const;
    void typed(const std::string& text) const;
    void composed(const std::string& marked, bool composing) const;
    void pasted(const std::string& text) const;
    // The layout listener of the list.
    void resized(float width, float height) const;
    // A wheel step over the terminal: lines are rows, points are points.
    void wheeled(const kiv_core::ops::WheelEvent& e) const;
    std::string text() const;

    // The emulator, lent for one call. Lending never nests: events are queued, never delivered while
    // the emulator is lent.
    template <typename F>
    auto with_emulator(F f) const {
        return f(*shared->emulator);
    }

private:
    void drain() const;
};

}  // namespace kiv_base::term
