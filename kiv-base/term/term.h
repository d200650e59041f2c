#pragma once
// The terminal: shows the screen and scrollback of an emulator (emulator.h; the built-in
// `vt::VtEmulator` unless the context provides a `TerminalEmulatorFactory`) as a bottom-aligned
// virtual list of rows, keeps the emulator's grid matched to its laid-out size, and turns keys,
// typed text and pastes into "data" events. It runs no process: whatever the application connects
// receives "data" and feeds the program's output through the "write" method.
//
// Output is fed in slices: a write that takes longer than a slice's time budget goes on in the next
// engine turns, in order, so a burst of output never holds the engine thread for long. The grid is
// at most 1,024 × 1,024 cells and the scrollback at most 1,000,000 lines (emulator.h).

#include "kiv-base/lib/events_list.h"
#include "kiv-base/lib/props_list.h"

#include "kiv-core/element/builder/any_event.h"
#include "kiv-core/element/builder/el_node.h"
#include "kiv-core/element/builder/style.h"
#include "kiv-core/element/builder/style_js.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/prop.h"
#include "kiv-core/geometry/units.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv_base::term {

using kiv_core::element::SharedString;
using kiv_core::element::builder::Style;
using kiv_core::element::prop::Prop;
using kiv_core::geometry::Points;
using TermText = std::optional<SharedString>;

#define KIV_TERMINAL_PROPS(X)                                                                     \
    X(value, scrollback, "scrollback", uint32_t, 1000u, "number")                                 \
    X(value, font_family, "fontFamily", TermText, std::nullopt, "string")                         \
    X(value, font_size, "fontSize", Points, Points(13), "number")                                 \
    X(value, line_height, "lineHeight", Points, Points(18), "number")                             \
    X(value, accessibility_label, "accessibilityLabel", TermText, std::nullopt, "string")         \
    X(value, cursor_class, "cursorClass", TermText, std::nullopt, "string")                       \
    X(value, cursor_style, "cursorStyle", Style, Style{}, "Style")

struct TerminalProps {
    KIV_PROPS_RECORD(TerminalProps, KIV_TERMINAL_PROPS)
};

// X(Kind, factory, "scriptName", "ts", "param", (parameters), fields...), as in lib/events_list.h.
#define KIV_TERMINAL_EVENTS(X)                                                                            \
    X(Data, data, "data", "{ data: string }", "event", ((std::string, text)), (put, "data", text))        \
    X(Resize, resize, "resize", "{ cols: number; rows: number }", "event",                                \
      ((uint16_t, cols), (uint16_t, rows)), (put, "cols", uint32_t(cols)), (put, "rows", uint32_t(rows))) \
    X(TitleChange, title_change, "titleChange", "{ title: string }", "event", ((std::string, text)),      \
      (put, "title", text))                                                                               \
    X(Bell, bell, "bell", "void", "value", ())

struct TerminalEvent : kiv_core::element::builder::AnyEvent {
    KIV_EVENTS_RECORD(TerminalEvent, KIV_TERMINAL_EVENTS)
    Kind kind = Kind::Data;
    // The data of "data", the title of "titleChange".
    std::string text;
    uint16_t cols = 0;
    uint16_t rows = 0;

    TerminalEvent() = default;
};

// The method table: `write`, `reset`, `text`, `focus`.
struct TerminalApi {
    std::function<void(std::string)> write;
    std::function<void()> reset;
    std::function<std::string()> text;
    std::function<void()> focus;
    static const kiv_core::element::component::Method METHODS[4];
};

struct Terminal {
    using Props = TerminalProps;
    using Event = TerminalEvent;
    using Api = TerminalApi;
    static constexpr std::string_view TYPE_NAME = "kiv_base::term::Terminal";
    static kiv_core::element::builder::ElNode view(Props& props, uint32_t emitter);
};

}  // namespace kiv_base::term
