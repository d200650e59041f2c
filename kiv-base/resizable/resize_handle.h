#pragma once
// The resize handle: a thin band that a caller places on an edge of a box (a column border, the
// frame edge of a dock panel) to let the user drag that edge. It resizes nothing itself: it reports
// the drag ("dragStart", "dragMove" and "dragEnd" with the offset along its axis since the press)
// and its interaction state ("stateChange"), and the caller applies the offsets. The band itself
// (`band`), its character-cell form (`terminal_band`) and the optional grip on its line
// (`handle_thumb`) also make the handles of a resizable panel group.
//
// Built from native code only; the library's UI set does not offer it to scripts.

#include "kiv-base/lib/events_list.h"
#include "kiv-base/lib/props_list.h"

#include "kiv-core/element/builder/any_event.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/builder/el_node.h"
#include "kiv-core/element/builder/style.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/prop.h"
#include "kiv-core/element/reactive/signal.h"
#include "kiv-core/element/renderer/render_place.h"
#include "kiv-core/element/renderer/script_value.h"
#include "kiv-core/geometry/shapes.h"
#include "kiv-core/geometry/units.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace kiv_base::resizable::resize_handle {

using kiv_core::element::PropError;
using kiv_core::element::SharedString;
using kiv_core::element::builder::Children;
using kiv_core::element::builder::ElNode;
using kiv_core::element::builder::Style;
using kiv_core::element::builder::View;
using kiv_core::element::call::AnyValue;
using kiv_core::element::component::EventSpec;
using kiv_core::element::component::PropSpec;
using kiv_core::element::component::TsTypes;
using kiv_core::element::prop::Prop;
using kiv_core::element::reactive::Signal;
using kiv_core::geometry::Axis;
using kiv_core::geometry::Points;

// The interaction state of one handle.
enum class ResizeHandleState : uint8_t { Idle = 0, Hovered = 1, Pressed = 2, Dragging = 3 };
// "idle", "hovered", "pressed", "dragging".
std::string_view state_name(ResizeHandleState state);

// The edge of its parent a handle sits on; none centres the band on the parent's leading edge line.
enum class HandleEdge : uint8_t { Leading = 0, Trailing = 1 };

// One drag report of a band: start at the grant, moves while dragged, the end at release; the
// offset is the translation along the axis since the press began.
struct Drag {
    enum class Kind : uint8_t { Start = 0, Move = 1, End = 2 };
    Kind kind = Kind::Start;
    Points offset;
    bool operator==(const Drag&) const = default;
};
using OnDrag = std::shared_ptr<const std::function<void(const Drag&)>>;

// One arrow-key step of a character-cell band.
enum class Step : uint8_t { Backward = 0, Forward = 1 };

// What a panel group hands a custom handle renderer: the handle's position among the group's
// handles, its axis and its state. As a rendered value it is the same as another exactly when all
// three are equal.
struct ResizeHandleContext final : kiv_core::element::renderer::RenderValue, kiv_core::element::renderer::ScriptRenderValue {
    uint32_t index = 0;
    Axis axis = Axis::Horizontal;
    ResizeHandleState state = ResizeHandleState::Idle;

    ResizeHandleContext() = default;
    ResizeHandleContext(uint32_t i, Axis a, ResizeHandleState s) : index(i), axis(a), state(s) {}
    bool same(const kiv_core::element::renderer::RenderValue& other) const override;
    bool operator==(const ResizeHandleContext& o) const {
        return index == o.index && axis == o.axis && state == o.state;
    }
    // { index, axis, state } with the axis and the state by name.
    tl::expected<kiv_core::element::js::JsOwned, std::string> to_js(const kiv_core::element::js::JsHost& host) const;
    tl::expected<kiv_core::element::js::JsOwned, std::string> render_js(
        const kiv_core::element::js::JsHost& host) const override {
        return to_js(host);
    }
};

// A marker a subtree provides to keep every character-cell band inside it pointer-only: not
// focusable, and drawn only while hovered, pressed or dragged.
struct PointerOnly {};
// Whether an owner above provides `PointerOnly`.
bool pointer_only();

// `axis` is read once, when the view is made.
#define KIV_RESIZE_HANDLE_PROPS(X)                                                                     \
    X(value, axis, "axis", Axis, Axis::Horizontal, "")                                                 \
    X(value, edge, "edge", std::optional<HandleEdge>, std::nullopt, "")                                \
    X(value, disabled, "disabled", bool, false, "")                                                    \
    X(value, accessibility_label, "accessibilityLabel", std::optional<SharedString>, std::nullopt, "") \
    X(value, thumb_class, "thumbClass", std::optional<SharedString>, std::nullopt, "")                 \
    X(value, thumb_style, "thumbStyle", Style, Style{}, "")                                            \
    X(children, children, "children")

struct ResizeHandleProps {
    KIV_PROPS_RECORD(ResizeHandleProps, KIV_RESIZE_HANDLE_PROPS)
};

// X(Kind, factory, "scriptName", "ts", "param", (parameters), fields...), as in lib/events_list.h.
#define KIV_RESIZE_HANDLE_EVENTS(X)                                                          \
    X(DragStart, started, "dragStart", "void", "value", ())                                  \
    X(DragMove, moved, "dragMove", "", "event", ((Points, offset)), (put, "offset", offset)) \
    X(DragEnd, ended, "dragEnd", "", "event", ((Points, offset)), (put, "offset", offset))   \
    X(StateChange, state_change, "stateChange", "", "event", ((ResizeHandleState, state)),   \
      (put, "state", std::string(state_name(state))))

struct ResizeHandleEvent : kiv_core::element::builder::AnyEvent {
    KIV_EVENTS_RECORD(ResizeHandleEvent, KIV_RESIZE_HANDLE_EVENTS)
    Kind kind = Kind::DragStart;
    Points offset;
    ResizeHandleState state = ResizeHandleState::Idle;

    ResizeHandleEvent() = default;
    ResizeHandleEvent(Kind k, Points o, ResizeHandleState s = ResizeHandleState::Idle)
        : kind(k), offset(o), state(s) {}

    // The pickers of typed native listeners: "dragStart" gives a unit, "dragMove" and "dragEnd"
    // their offset.
    static std::optional<kiv_core::element::builder::Unit> drag_start(const ResizeHandleEvent& e);
    static std::optional<Points> drag_move(const ResizeHandleEvent& e);
    static std::optional<Points> drag_end(const ResizeHandleEvent& e);
};

struct ResizeHandle {
    using Props = ResizeHandleProps;
    using Event = ResizeHandleEvent;
    static constexpr std::string_view TYPE_NAME = "kiv_base::resizable::resize_handle::ResizeHandle";
    static ElNode view(Props& props, uint32_t emitter);
};

// The component element of a handle as native callers build it, with its setters.
class ResizeHandleElement {
public:
    explicit ResizeHandleElement(ElNode node) : m_node(std::move(node)) {}
    ResizeHandleElement axis(Axis axis) &&;
    ResizeHandleElement edge(HandleEdge edge) &&;
    ResizeHandleElement thumb_class(kiv_core::element::reactive::Reactive<std::optional<SharedString>> classes) &&;
    ResizeHandleElement accessibility_label(kiv_core::element::reactive::Reactive<std::optional<SharedString>> label) &&;
    // A listener of the handle's events; the typed ones run only for their kind.
    ResizeHandleElement on_event(std::function<void(const ResizeHandleEvent&)> listener) &&;
    ResizeHandleElement on_drag_start(std::function<void()> listener) &&;
    ResizeHandleElement on_drag_move(std::function<void(Points)> listener) &&;
    ResizeHandleElement on_drag_end(std::function<void(Points)> listener) &&;
    ElNode& node() { return m_node; }
    ElNode into_element() && { return std::move(m_node); }
    operator ElNode() && { return std::move(m_node); }

private:
    ResizeHandleProps& props();
    ElNode m_node;
};

// A handle with the defaults.
ResizeHandleElement resize_handle();

// --- the band ---

// The draggable strip: its thickness, cursor, hover, press and drag, reported to `on_drag`; it keeps
// a touch it holds against take-over. In character-cell hosts it is `terminal_band` too.
View band(Axis axis, std::optional<HandleEdge> edge, Prop<bool> disabled, Signal<ResizeHandleState> state,
          OnDrag on_drag);
// The character-cell additions: a focusable column (or row) of line glyphs whose arrow keys step the
// band one cell at a time.
View terminal_band(View view, Axis axis, Prop<bool> disabled, Signal<ResizeHandleState> state, OnDrag on_drag,
                   float cell_width, float cell_height);
// The grip drawn on a handle's line, there while a class or a non-empty style is given.
ElNode handle_thumb(Prop<std::optional<SharedString>> thumb_class, Prop<Style> thumb_style, Axis axis);

// The thickness of a band across its axis: one cell in character-cell hosts, else 9 points without
// an edge and 5 with one.
float band_thickness(Axis axis, bool with_edge);

}  // namespace kiv_base::resizable::resize_handle

namespace kiv_core::element::value {
// "leading" or "trailing".
template <>
struct JsValue<kiv_base::resizable::resize_handle::HandleEdge> {
    static Decoded<kiv_base::resizable::resize_handle::HandleEdge> from_js(JsIn v);
};
}  // namespace kiv_core::element::value
