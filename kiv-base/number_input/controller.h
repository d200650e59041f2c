#pragma once
// The number field's control: what it shows and what it announces. It takes or refuses each typed
// text (normalised full-width digits and signs, a decimal comma), steps the number by the step or
// ten steps with the decimals the texts and the bounds ask for, clamps on commit, follows a
// controlled `value` and emits "change". The record holds only handles, so every copy (one per
// listener and effect) works on the same state. Engine thread only, under the field's owner.
//
// Texts are read and written by the library's numeric helpers alone ("." as the point, no grouping,
// no exponent), never through the process's locale.

#include "kiv-base/number_input/props.h"

#include "kiv-core/element/ambient_tasks.h"
#include "kiv-core/element/reactive/signal.h"

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace kiv_base::number_input {

using kiv_core::element::reactive::Signal;
using kiv_core::element::reactive::Stored;

// The direction and size of one step.
enum class Nudge : uint8_t { Up = 0, Down = 1, PageUp = 2, PageDown = 3 };

// The number a text holds: trimmed of white space, a number text the decimal reader takes, and
// finite. "", "-", "+", "." and texts beyond the largest double are none.
std::optional<double> text_number(std::string_view text);

// A number as the field writes it: "0" for either zero, else the shortest text that reads back as
// the same double, without exponent.
std::string number_text(double value);

// A prop's number when it is one: non-finite numbers count as absent.
inline std::optional<double> finite(std::optional<double> v) {
    if (v && !std::isfinite(*v)) return std::nullopt;
    return v;
}

// The step of one nudge: the `step` prop (1 for a step that is not a finite number above zero),
// ten times that for the page nudges, with the step's rounding noise removed.
double nudge_delta(double step, Nudge nudge);

// Whether a nudge moves up.
constexpr bool nudges_up(Nudge n) { return n == Nudge::Up || n == Nudge::PageUp; }

struct Bounds {
    std::optional<double> min;
    std::optional<double> max;
};

struct Ctl {
    Signal<std::string> text;
    Stored<std::optional<kiv_core::element::ambient::Spawned<kiv_core::element::ambient::Unit>>> show_task;
    Stored<std::optional<double>> committed;
    Stored<bool> controlled;
    Stored<std::optional<std::pair<double, std::string>>> pending;
    uint32_t emitter = 0;
    Prop<OptionalNumber> value;
    Prop<OptionalNumber> min;
    Prop<OptionalNumber> max;
    Prop<double> step;
    Prop<bool> disabled;
    Prop<bool> readonly;

    // The control of a field built now from its props (read untracked), owned by the current owner.
    static Ctl make(const NumberInputProps& props, uint32_t emitter);

    // `min` and `max` when present and finite, `max` raised to `min` when below it. Tracked.
    Bounds bounds() const;
    Bounds bounds_untracked() const;
    // The text one step away, or none when the step would not move the number. Untracked.
    std::optional<std::string> stepped(Nudge nudge) const;
    // Whether a step would move the number; reads the text and the bounds and step tracked.
    bool can_step(Nudge nudge) const;
    // One step, from a key, a stepper or assistive technology.
    void nudge(Nudge nudge) const;
    // Announces the number when it differs from the one last announced.
    void report(std::optional<double> number) const;
    // Brings the field in line with a new `value` prop (absent: unset or non-finite).
    void follow(std::optional<double> value) const;
    // Reads, clamps and commits the text: whether it was a number, and the clamped number.
    std::pair<bool, std::optional<double>> commit() const;
    // Makes the field show `wanted` after the platform field showed `typed`.
    void show(const std::string& typed, std::string wanted) const;
    // The whole new text of one edit in the field.
    void typed(const std::string& text) const;

private:
    void emit_change(std::optional<double> number) const;
    void cancel_show() const;
};

}  // namespace kiv_base::number_input
