#include "kiv-base/resizable/resize_handle.h"

#include "kiv-base/kit/cell_glyphs/cell_glyphs.h"
#include "kiv-base/kit/keys/keys.h"
#include "kiv-base/lib/event_payload.h"
#include "kiv-base/lib/prop_rows.h"

#include "kiv-core/element/ambient.h"
#include "kiv-core/element/builder/children_prop.h"
#include "kiv-core/element/builder/style_js.h"
#include "kiv-core/element/events/events.h"
#include "kiv-core/element/flow/region.h"
#include "kiv-core/element/js.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/element/reactive/owner.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/element/responder/responder.h"
#include "kiv-core/element/style/refinement.h"
#include "kiv-core/fatal.h"
#include "kiv-core/geometry/js_value.h"
#include "kiv-core/platform/environment.h"
#include "kiv-core/props/pointer_events.h"
#include "kiv-core/style/keys.h"

#include <cmath>
#include <numbers>
#include <string>
#include <utility>

namespace kiv_base::resizable::resize_handle {

namespace {

namespace ambient = kiv_core::element::ambient;
namespace reactive = kiv_core::element::reactive;
namespace setters = kiv_core::element::style::setters;
namespace builder = kiv_core::element::builder;
using kiv_core::element::events::Rect;
using kiv_core::element::reactive::Reactive;
using kiv_core::element::style::StyleRefinement;
using kiv_core::geometry::DefiniteLength;
using kiv_core::geometry::Length;
using kiv_core::props::PointerEvents;
using kiv_core::style::StyleKey;

bool in_cells() { return ambient::idiom() == kiv_core::platform::Idiom::Terminal; }

void points(StyleRefinement& r, StyleKey key, float value) {
    setters::length(r, key, Reactive<Length>(Length(Points(value))));
}

void number(StyleRefinement& r, StyleKey key, float value) { setters::number(r, key, Reactive<float>(value)); }

void fraction(StyleRefinement& r, StyleKey key, float value) {
    setters::length(r, key, Reactive<Length>(Length(DefiniteLength::fraction(value))));
}

float cell_height() {
    if (auto cell = ambient::cell_size()) return cell->height.value;
    return terminal::line_height();
}

float cell_along(Axis axis) { return axis == Axis::Horizontal ? terminal::cell_width() : cell_height(); }

void set_state(Signal<ResizeHandleState> state, ResizeHandleState to) {
    if (state.get_untracked() != to) state.set(to);
}

float along(Axis axis, const kiv_core::element::responder::ResponderEvent& e) {
    return axis == Axis::Horizontal ? e.pan.translation.x.value : e.pan.translation.y.value;
}

void emit_handle(uint32_t emitter, ResizeHandleEvent::Kind kind, Points offset,
                 ResizeHandleState state = ResizeHandleState::Idle) {
    reactive::emit(emitter, std::make_unique<ResizeHandleEvent>(kind, offset, state));
}

constexpr keys::Entry<Step> ACROSS[] = {{"left", true, Step::Backward}, {"right", true, Step::Forward}};
constexpr keys::Entry<Step> DOWN[] = {{"up", true, Step::Backward}, {"down", true, Step::Forward}};

}  // namespace

std::string_view state_name(ResizeHandleState state) {
    static constexpr std::string_view NAMES[] = {"idle", "hovered", "pressed", "dragging"};
    return NAMES[static_cast<uint8_t>(state)];
}

bool pointer_only() { return reactive::use_context<PointerOnly>().has_value(); }

// --- the rendered context ---

bool ResizeHandleContext::same(const kiv_core::element::renderer::RenderValue& other) const {
    const auto* o = dynamic_cast<const ResizeHandleContext*>(&other);
    return o && *this == *o;
}

tl::expected<kiv_core::element::js::JsOwned, std::string> ResizeHandleContext::to_js(
    const kiv_core::element::js::JsHost& host) const {
    auto object = host.new_object();
    if (!object) return tl::make_unexpected(object.error());
    kiv_core::element::js::JsOwned owned = host.own(*object);
    auto set = host.set_field(owned.raw(), "index", host.new_number(index));
    if (!set) return tl::make_unexpected(set.error());
    auto axis_text = host.new_string(kiv_core::geometry::axis_name(axis));
    if (!axis_text) return tl::make_unexpected(axis_text.error());
    set = host.set_field(owned.raw(), "axis", *axis_text);
    if (!set) return tl::make_unexpected(set.error());
    auto state_text = host.new_string(state_name(state));
    if (!state_text) return tl::make_unexpected(state_text.error());
    set = host.set_field(owned.raw(), "state", *state_text);
    if (!set) return tl::make_unexpected(set.error());
    return owned;
}

// --- props and events ---

KIV_PROPS_DEFINE(ResizeHandleProps, KIV_RESIZE_HANDLE_PROPS)

KIV_EVENTS_DEFINE(ResizeHandleEvent, KIV_RESIZE_HANDLE_EVENTS)

std::optional<builder::Unit> ResizeHandleEvent::drag_start(const ResizeHandleEvent& e) {
    if (e.kind != Kind::DragStart) return std::nullopt;
    return builder::Unit{};
}

std::optional<Points> ResizeHandleEvent::drag_move(const ResizeHandleEvent& e) {
    if (e.kind != Kind::DragMove) return std::nullopt;
    return e.offset;
}

std::optional<Points> ResizeHandleEvent::drag_end(const ResizeHandleEvent& e) {
    if (e.kind != Kind::DragEnd) return std::nullopt;
    return e.offset;
}

// --- the band ---

float band_thickness(Axis axis, bool with_edge) {
    if (in_cells()) return cell_along(axis);
    return with_edge ? 5.0f : 9.0f;
}

View band(Axis axis, std::optional<HandleEdge> edge, Prop<bool> disabled, Signal<ResizeHandleState> state,
          OnDrag on_drag) {
    const bool cells = in_cells();
    const bool across = axis == Axis::Horizontal;
    View view;
    view.group();
    StyleRefinement& r = view.node().style;
    setters::keyword(r, StyleKey::FlexDirection, across ? "row" : "column");
    points(r, across ? StyleKey::Width : StyleKey::Height, band_thickness(axis, edge.has_value()));
    setters::keyword(r, StyleKey::Cursor, across ? "col-resize" : "row-resize");
    setters::keyword(r, StyleKey::JustifyContent,
                     !edge ? "center" : *edge == HandleEdge::Leading ? "flex-start" : "flex-end");
    view.style_when([disabled, cells] { return disabled.get() && !cells; },
                    [](StyleRefinement& s) { setters::keyword(s, StyleKey::Cursor, "default"); });
    View hearing = std::move(view)
                       .on_mouse_enter([state] {
                           if (state.get_untracked() == ResizeHandleState::Idle) state.set(ResizeHandleState::Hovered);
                       })
                       .on_mouse_leave([state] {
                           if (state.get_untracked() == ResizeHandleState::Hovered) state.set(ResizeHandleState::Idle);
                       })
                       .claim_touches(kiv_core::element::responder::TouchClaim::deciding(
                           [disabled](const kiv_core::element::responder::ClaimRequest& request) {
                               request.claim = !disabled.get_untracked();
                           }));
    if (!ambient::is_desktop()) {
        using Insets = kiv_core::geometry::Edges<Points>;
        hearing = View(std::move(hearing).hit_slop(across ? Insets{Points(0), Points(10), Points(0), Points(10)}
                                                          : Insets{Points(10), Points(0), Points(10), Points(0)}));
    }
    // Once the band holds a touch, an enclosing scroll view cannot take the drag over.
    kiv_core::element::responder::of(hearing.node()).keeps_touch = true;
    if (cells) hearing = terminal_band(std::move(hearing), axis, disabled, state, on_drag, terminal::cell_width(), cell_height());
    auto finish = [state, on_drag, axis](const kiv_core::element::responder::ResponderEvent& e) {
        const ResizeHandleState was = state.get_untracked();
        set_state(state, ResizeHandleState::Idle);
        if (was == ResizeHandleState::Pressed || was == ResizeHandleState::Dragging)
            (*on_drag)(Drag{Drag::Kind::End, Points(along(axis, e))});
    };
    return std::move(hearing)
        .on_responder_grant([state, on_drag](const kiv_core::element::responder::ResponderEvent&) {
            set_state(state, ResizeHandleState::Pressed);
            (*on_drag)(Drag{Drag::Kind::Start, Points(0)});
        })
        .on_responder_move([state, on_drag, axis](const kiv_core::element::responder::ResponderEvent& e) {
            const float x = along(axis, e);
            if (x != 0 && state.get_untracked() == ResizeHandleState::Pressed)
                set_state(state, ResizeHandleState::Dragging);
            if (state.get_untracked() == ResizeHandleState::Dragging) (*on_drag)(Drag{Drag::Kind::Move, Points(x)});
        })
        .on_responder_release(finish)
        .on_responder_terminate(finish);
}

View terminal_band(View view, Axis axis, Prop<bool> disabled, Signal<ResizeHandleState> state, OnDrag on_drag,
                   float cell_width, float cell_height) {
    const bool across = axis == Axis::Horizontal;
    auto focused = Signal<bool>::new_(false);
    auto extent = Signal<size_t>::new_(0);
    const float cell = across ? cell_width : cell_height;
    auto step = [disabled, on_drag, cell](Step s) {
        if (disabled.get_untracked()) return;
        const Points d(s == Step::Backward ? -cell : cell);
        (*on_drag)(Drag{Drag::Kind::Start, Points(0)});
        (*on_drag)(Drag{Drag::Kind::Move, d});
        (*on_drag)(Drag{Drag::Kind::End, d});
    };
    const auto active = reactive::computed([focused] { return focused.get(); });
    if (across)
        keys::bind(active, kiv_core::keymap::When::NotEditing, true, std::span<const keys::Entry<Step>>(ACROSS), step);
    else
        keys::bind(active, kiv_core::keymap::When::NotEditing, false, std::span<const keys::Entry<Step>>(DOWN), step);
    const bool pointer = pointer_only();
    auto glyphs = [extent, state, pointer, across]() -> SharedString {
        const bool blank = pointer && state.get() == ResizeHandleState::Idle;
        const std::string_view glyph = blank ? " " : across ? "\u2502" : "\u2500";
        const size_t n = extent.get();
        std::string text;
        for (size_t i = 0; i < n; ++i) {
            if (across && i > 0) text += '\n';
            text += glyph;
        }
        return SharedString(text);
    };
    auto lit = [disabled, focused, state, pointer] {
        if (disabled.get()) return false;
        const ResizeHandleState now = state.get();
        if (pointer) return now == ResizeHandleState::Pressed || now == ResizeHandleState::Dragging;
        return focused.get() || now != ResizeHandleState::Idle;
    };
    builder::Text text(glyphs);
    text.style_with([lit](StyleRefinement& r) {
        setters::keyword(r, StyleKey::TextOverflow, "clip");
        setters::color(r, StyleKey::Color, Reactive<kiv_core::element::style::AdaptiveColor>(terminal::tone_color(lit() ? 3 : 2)));
    });
    View wrapper;
    number(wrapper.node().style, StyleKey::FlexGrow, 1);
    number(wrapper.node().style, StyleKey::FlexShrink, 1);
    points(wrapper.node().style, StyleKey::FlexBasis, 0);
    wrapper.pointer_events(PointerEvents::None);
    const float along_cell = across ? cell_height : cell_width;
    auto measured = std::move(wrapper)
                        .on_layout([extent, across, along_cell](const Rect& bounds) {
                            const float length = across ? bounds.size.height.value : bounds.size.width.value;
                            size_t n = 0;
                            if (along_cell > 0) n = size_t(std::max(0.0f, std::floor(length / along_cell + 0.01f)));
                            if (n != extent.get_untracked()) extent.set(n);
                        })
                        .child(std::move(text));
    return std::move(view)
        .child(std::move(measured))
        .on_press([] {})
        .focusable(!pointer)
        .on_focus([focused] { focused.set(true); })
        .on_blur([focused] { focused.set(false); });
}

ElNode handle_thumb(Prop<std::optional<SharedString>> thumb_class, Prop<Style> thumb_style, Axis axis) {
    auto shown = [thumb_class, thumb_style] { return thumb_class.get().has_value() || !(thumb_style.get() == Style{}); };
    return kiv_core::element::flow::when(shown, [thumb_class, thumb_style, axis]() -> ElNode {
        const bool down = axis == Axis::Vertical;
        View anchor;
        StyleRefinement& a = anchor.node().style;
        setters::keyword(a, StyleKey::Position, "absolute");
        points(a, StyleKey::Width, 0);
        points(a, StyleKey::Height, 0);
        anchor.pointer_events(PointerEvents::None);
        if (down) {
            points(a, StyleKey::Top, 0);
            fraction(a, StyleKey::Left, 0.5f);
            anchor.translate_y(0.5f);
        } else {
            points(a, StyleKey::Left, 0);
            fraction(a, StyleKey::Top, 0.5f);
            anchor.translate_x(0.5f);
        }
        View centring;
        StyleRefinement& c = centring.node().style;
        setters::keyword(c, StyleKey::Position, "absolute");
        points(c, StyleKey::Left, 0);
        points(c, StyleKey::Top, 0);
        centring.translate_x(DefiniteLength::fraction(-0.5f));
        centring.translate_y(DefiniteLength::fraction(-0.5f));
        if (down) centring.rotate(kiv_core::geometry::Radians(std::numbers::pi_v<float> / 2));
        View thumb;
        number(thumb.node().style, StyleKey::FlexGrow, 0);
        number(thumb.node().style, StyleKey::FlexShrink, 0);
        return std::move(anchor).child(
            std::move(centring).child(std::move(thumb).app_class(thumb_class).inline_style(thumb_style)));
    }).into_element();
}

// --- the component ---

ElNode ResizeHandle::view(Props& props, uint32_t emitter) {
    auto state = Signal<ResizeHandleState>::new_(ResizeHandleState::Idle);
    auto reported = reactive::stored(ResizeHandleState::Idle);
    reactive::create_effect([state, reported, emitter] {
        const ResizeHandleState now = state.get();
        if (reported.get() == now) return;
        reported.replace(now);
        emit_handle(emitter, ResizeHandleEvent::Kind::StateChange, Points(0), now);
    });
    const Axis axis = props.axis.get_untracked();
    const std::optional<HandleEdge> edge = props.edge.get_untracked();
    const bool across = axis == Axis::Horizontal;
    auto on_drag = std::make_shared<const std::function<void(const Drag&)>>([emitter](const Drag& d) {
        switch (d.kind) {
        case Drag::Kind::Start: emit_handle(emitter, ResizeHandleEvent::Kind::DragStart, Points(0)); break;
        case Drag::Kind::Move: emit_handle(emitter, ResizeHandleEvent::Kind::DragMove, d.offset); break;
        case Drag::Kind::End: emit_handle(emitter, ResizeHandleEvent::Kind::DragEnd, d.offset); break;
        }
    });
    View view = band(axis, edge, props.disabled, state, on_drag).optional_label(props.accessibility_label);
    StyleRefinement& r = view.node().style;
    setters::keyword(r, StyleKey::Position, "absolute");
    // Across the axis the band spans its parent; along it, it sits on the chosen edge.
    points(r, across ? StyleKey::Top : StyleKey::Left, 0);
    points(r, across ? StyleKey::Bottom : StyleKey::Right, 0);
    const float half = in_cells() ? -cell_along(axis) * 0.5f : -4.0f;
    if (!edge)
        points(r, across ? StyleKey::Left : StyleKey::Top, half);
    else if (*edge == HandleEdge::Leading)
        points(r, across ? StyleKey::Left : StyleKey::Top, 0);
    else
        points(r, across ? StyleKey::Right : StyleKey::Bottom, 0);
    View line;
    StyleRefinement& l = line.node().style;
    setters::keyword(l, StyleKey::Position, "absolute");
    line.pointer_events(PointerEvents::None);
    points(l, across ? StyleKey::Top : StyleKey::Left, 0);
    points(l, across ? StyleKey::Bottom : StyleKey::Right, 0);
    points(l, across ? StyleKey::Width : StyleKey::Height, 1);
    if (!edge)
        points(l, across ? StyleKey::Left : StyleKey::Top, 4);
    else if (*edge == HandleEdge::Leading)
        points(l, across ? StyleKey::Left : StyleKey::Top, 0);
    else
        points(l, across ? StyleKey::Right : StyleKey::Bottom, 0);
    return std::move(view)
        .child(props.children)
        .child(std::move(line).child(handle_thumb(props.thumb_class, props.thumb_style, axis)));
}

// --- the native builder ---

ResizeHandleElement resize_handle() {
    return ResizeHandleElement(kiv_core::element::component::component_element<ResizeHandle>(ResizeHandleProps::initial()));
}

ResizeHandleProps& ResizeHandleElement::props() {
    auto* component = std::get_if<builder::kind::Component>(&m_node.kind);
    if (!component) kiv_core::fatal("internal error: entered unreachable code: a component element is a component's");
    if (!component->el.props || component->el.props->type() != typeid(ResizeHandleProps))
        kiv_core::fatal("a component element holds its component's props");
    return *static_cast<ResizeHandleProps*>(component->el.props->as_any_mut());
}

ResizeHandleElement ResizeHandleElement::axis(Axis axis) && {
    props().axis = Prop<Axis>(axis);
    return std::move(*this);
}

ResizeHandleElement ResizeHandleElement::edge(HandleEdge edge) && {
    props().edge = Prop<std::optional<HandleEdge>>(std::optional<HandleEdge>(edge));
    return std::move(*this);
}

ResizeHandleElement ResizeHandleElement::thumb_class(Reactive<std::optional<SharedString>> classes) && {
    props().thumb_class = Prop<std::optional<SharedString>>(std::move(classes));
    return std::move(*this);
}

ResizeHandleElement ResizeHandleElement::accessibility_label(Reactive<std::optional<SharedString>> label) && {
    props().accessibility_label = Prop<std::optional<SharedString>>(std::move(label));
    return std::move(*this);
}

ResizeHandleElement ResizeHandleElement::on_event(std::function<void(const ResizeHandleEvent&)> listener) && {
    m_node = kiv_core::element::component::ComponentElement<ResizeHandle>(std::move(m_node))
                 .on_event(builder::into_listener<ResizeHandleEvent>(std::move(listener)))
                 .into_element();
    return std::move(*this);
}

ResizeHandleElement ResizeHandleElement::on_drag_start(std::function<void()> listener) && {
    m_node = kiv_core::element::component::ComponentElement<ResizeHandle>(std::move(m_node))
                 .on_variant(&ResizeHandleEvent::drag_start, [listener](builder::Unit) { listener(); })
                 .into_element();
    return std::move(*this);
}

ResizeHandleElement ResizeHandleElement::on_drag_move(std::function<void(Points)> listener) && {
    m_node = kiv_core::element::component::ComponentElement<ResizeHandle>(std::move(m_node))
                 .on_variant(&ResizeHandleEvent::drag_move, std::move(listener))
                 .into_element();
    return std::move(*this);
}

ResizeHandleElement ResizeHandleElement::on_drag_end(std::function<void(Points)> listener) && {
    m_node = kiv_core::element::component::ComponentElement<ResizeHandle>(std::move(m_node))
                 .on_variant(&ResizeHandleEvent::drag_end, std::move(listener))
                 .into_element();
    return std::move(*this);
}

}  // namespace kiv_base::resizable::resize_handle

namespace kiv_core::element::value {

Decoded<kiv_base::resizable::resize_handle::HandleEdge> JsValue<kiv_base::resizable::resize_handle::HandleEdge>::from_js(
    JsIn v) {
    using kiv_base::resizable::resize_handle::HandleEdge;
    if (auto s = v.as_string()) {
        if (*s == "leading") return HandleEdge::Leading;
        if (*s == "trailing") return HandleEdge::Trailing;
    }
    return tl::make_unexpected(v.expected(R"(one of "leading" | "trailing")"));
}

}  // namespace kiv_core::element::value
