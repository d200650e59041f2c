#pragma once
// Native text inputs. An input node's view hosts one of the host's native editors: a single-line
// field, a masked (secure) field or a multi-line area, inside a pad view that covers the whole node
// so that the node's padding still belongs to the input. The mounter creates and configures inputs
// and hands them the engine's controlled value, content box, selection and focus commands; the
// user's editing flows back to the engine as node events (events.h). Main thread only.
//
// Spell checking, text substitutions and look-up have no service on this desktop: "autoCorrect" and
// the autofill kinds are kept in the configuration but change nothing.

#include "kiv-core/mount/records.h"
#include "kiv-core/ops/command.h"
#include "kiv-core/text/attributed.h"
#include "kiv-host/geometry/geometry.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace kiv_platform_macos::view {
class KivView;
class NativeView;
class SurfaceLink;
}  // namespace kiv_platform_macos::view

namespace kiv_platform_macos::text_input {

class InputState;

// What an input is configured with: the engine's record, the node's text style and the settings
// the platform reads.
struct InputConfig {
    std::string placeholder;
    kiv_core::text::ResolvedTextStyle style;
    std::optional<uint32_t> placeholder_color;
    std::optional<uint32_t> max_length;  // UTF-16 units
    std::optional<uint32_t> selection_color;
    std::optional<uint32_t> caret_color;
    bool masked = false;
    bool auto_correct = true;
    bool multiline = false;
    bool editable = true;
    bool blur_on_submit = true;
    bool report_paste = false;
    bool auto_focus = false;
    bool right_to_left = false;
    bool caret_hidden = false;
    bool vertical_scroller = true;
    bool scroll_reports = false;
    // 0 "submit", 1 "blurAndSubmit", 2 "newline".
    std::optional<uint8_t> submit_behavior;
    // 0 auto, 1 left, 2 center, 3 right, 4 justify.
    uint8_t text_align = 0;
    // 3 "password" and "current-password", 4 "new-password".
    uint8_t auto_fill = 0;
    bool operator==(const InputConfig&) const = default;

    // The configuration an engine record gives: its settings and the text style the core assembled.
    static InputConfig from(const kiv_core::mount::InputConfig& mounted);
};

constexpr uint8_t SUBMIT = 0, BLUR_AND_SUBMIT = 1, NEWLINE = 2;

// Makes the view's input state (an empty single-line field), dropping any earlier one.
void create(view::KivView& view);
// The view's input state, if it has one.
std::shared_ptr<InputState> state_of(view::KivView& view);
// `surface` drives auto-focus, which waits for the input to reach a window.
void config(view::SurfaceLink* surface, view::KivView& view, const InputConfig& config);
// The node's content box inside its view, or its insets (left, top, right, bottom) from the view's
// edges, which follow the view's size.
void content(view::KivView& view, float x, float y, float width, float height);
void content_insets(view::KivView& view, std::array<float, 4> insets);
// The engine's controlled value with the highest revision the engine had seen from this input.
void value(view::KivView& view, const std::string& text, uint32_t revision);
void set_selection(view::KivView& view, uint32_t start, uint32_t end);
void focus(view::KivView& view);
void blur(view::KivView& view);
// Ends editing in every window of the surface.
void blur_all(view::SurfaceLink& surface);
// Scrolls a multi-line input so that `y` is at the top of its visible part (clamped).
void scroll_to(view::KivView& view, bool animated, float y);
// The view changed size.
void resized(view::KivView& view);
// An animation wrote (or stopped writing) the text colour.
void animated(view::KivView& view, std::optional<uint32_t> color);
// An accessory view for an input: this desktop shows none.
void accessory(view::KivView& accessory);
// Whether a text input of the surface's key root, or of a window root, is being edited.
bool editing(view::SurfaceLink& surface);
bool editing_in(view::NativeView& root);
// The Edit menu's Select All for the text input being edited in the surface's key root (or its main
// root), as the window's first responder takes it: an input that hears edit actions (the hidden
// input of an editor component, which holds only part of the editor's text) gets the "selectAll"
// edit action; any other input selects its whole text, reported as the user's selection. False
// when no input is being edited.
bool select_all(view::SurfaceLink& surface);
// Moves keyboard focus from `from` to the next (or previous) view that takes keys; answers whether
// a view took it.
bool tab(view::SurfaceLink& surface, view::NativeView& from, bool backwards);
// Views under `view` moved in their window (a layout pass, a scroll): the host's editors of the
// inputs among them follow. Subtrees without inputs are skipped.
void moved(view::KivView& view);
// A press at `p` (in the native view's coordinates) that landed on a hosted native view: an input's
// padding sends it into the editor. False when the native view is not an input's pad.
bool press(view::NativeView& native, kiv_host::geometry::Point p, uint32_t click_count);
// Whether `responder` is an input's editor with an input-method composition open.
bool composing(const view::NativeView& responder);
// Lays the pad and the editor out in the view.
void place(view::KivView& view, InputState& state);

// An engine command for an input view (focus, blur, scroll, selection); answers whether it was one.
bool command(view::KivView& view, const kiv_core::ops::Command& command);

}  // namespace kiv_platform_macos::text_input
