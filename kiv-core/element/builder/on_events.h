#pragma once
// The builder methods that register listeners. Each turns a component's closure (taking the value
// it wants, or nothing) into a typed listener under the current owner, wraps it with the extractor
// of its event, and appends it to the element's listener list; an element may hold several
// listeners of one kind. Responder listeners go to their own slot of the element's responder
// record instead, replacing an earlier one.
//
// The methods come as small mixins over the builder type `Self`, which gives them its element
// description through `node()`; each builder composes `OnEvents<Self>`, the set its element offers.

#include "kiv-core/element/builder/el_node.h"
#include "kiv-core/element/builder/listener.h"
#include "kiv-core/element/events/events.h"
#include "kiv-core/element/responder/responder.h"
#include "kiv-core/ops/event_kind.h"
#include "kiv-core/ops/payload.h"

#include <memory>
#include <string>
#include <type_traits>
#include <utility>

namespace kiv_core::element::host {
class Scroll;
class Overlay;
class Input;
class CanvasView;
}  // namespace kiv_core::element::host

namespace kiv_core::element::builder {

// Appends one listener entry to an element.
void append_listener(ElNode& element, EventKind kind, Listener<ops::EventPayload> listener);
// Stores a responder listener in its slot of the element's responder record.
void set_responder(ElNode& element, responder::Slot slot, Listener<responder::ResponderEvent> listener);
// Appends a touch claim to the element's responder record; a claim with an activation rule also
// sets the element's pan activation.
void claim_touches(ElNode& element, responder::TouchClaim claim);

// The listener over the raw payload that runs `f` with what `extract` finds in it. `f` takes a
// `const T&` or nothing.
template <typename T, typename F, typename X>
Listener<ops::EventPayload> payload_listener(F f, X extract) {
    // One shared closure from the payload to `f`, called as a typed listener wrapped by the
    // extractor would call it: elements with listeners come in long lists, and a typed listener
    // under the wrapper would be a second shared closure for each.
    auto fn = std::make_shared<const typename Listener<ops::EventPayload>::Fn>(
        [f = std::move(f), read = events::typed(std::move(extract))](const ops::EventPayload& raw) mutable {
            auto got = read(raw);
            using Got = decltype(got);
            auto run = [&](const T& value) {
                if constexpr (std::is_invocable_v<F&, const T&>)
                    f(value);
                else
                    f();
            };
            if constexpr (std::is_pointer_v<Got> || detail::maybe_value<Got>) {
                if (got) run(*got);
            } else {
                run(got);
            }
        });
    return Listener<ops::EventPayload>(std::move(fn), listener_owner());
}

// Registers `f` for events of `kind`, reading their payloads with `extract`: what element-specific
// builder methods use too.
template <typename T, typename F, typename X>
void listen(ElNode& element, EventKind kind, F f, X extract) {
    append_listener(element, kind, payload_listener<T>(std::move(f), std::move(extract)));
}

namespace mixin {

// Registers through the builder's element and hands the builder back.
template <typename T, typename Self, typename F, typename X>
Self&& add(Self& self, EventKind kind, F f, X extract) {
    listen<T>(self.node(), kind, std::move(f), std::move(extract));
    return static_cast<Self&&>(self);
}

template <typename Self>
class OnPress {
public:
    template <typename F>
    Self&& on_press(F f) && {
        return add<ops::PressEvent>(static_cast<Self&>(*this), EventKind::Press, std::move(f), events::press);
    }
};

template <typename Self>
class OnLongPress {
public:
    template <typename F>
    Self&& on_long_press(F f) && {
        return add<ops::PressEvent>(static_cast<Self&>(*this), EventKind::LongPress, std::move(f),
                                    events::press);
    }
    // "onPressIn": the pointer went down.
    template <typename F>
    Self&& on_press_down(F f) && {
        return add<ops::PressEvent>(static_cast<Self&>(*this), EventKind::PressDown, std::move(f),
                                    events::press);
    }
};

template <typename Self>
class OnFocus {
public:
    template <typename F>
    Self&& on_focus(F f) && {
        return add<Unit>(static_cast<Self&>(*this), EventKind::Focus, std::move(f), events::unit);
    }
    template <typename F>
    Self&& on_blur(F f) && {
        return add<Unit>(static_cast<Self&>(*this), EventKind::Blur, std::move(f), events::unit);
    }
};

template <typename Self>
class OnLayout {
public:
    template <typename F>
    Self&& on_layout(F f) && {
        return add<events::Rect>(static_cast<Self&>(*this), EventKind::Layout, std::move(f), events::layout);
    }
};

template <typename Self>
class OnHover {
public:
    template <typename F>
    Self&& on_mouse_enter(F f) && {
        return add<ops::MouseEvent>(static_cast<Self&>(*this), EventKind::MouseEnter, std::move(f),
                                    events::mouse);
    }
    template <typename F>
    Self&& on_mouse_leave(F f) && {
        return add<ops::MouseEvent>(static_cast<Self&>(*this), EventKind::MouseLeave, std::move(f),
                                    events::mouse);
    }
};

template <typename Self>
class OnMouseMove {
public:
    template <typename F>
    Self&& on_mouse_move(F f) && {
        return add<ops::MouseEvent>(static_cast<Self&>(*this), EventKind::MouseMove, std::move(f),
                                    events::mouse);
    }
};

template <typename Self>
class OnTouch {
public:
    template <typename F>
    Self&& on_touch(F f) && {
        return add<ops::TouchEvent>(static_cast<Self&>(*this), EventKind::Touch, std::move(f), events::touch);
    }
};

template <typename Self>
class OnWheel {
public:
    template <typename F>
    Self&& on_wheel(F f) && {
        return add<ops::WheelEvent>(static_cast<Self&>(*this), EventKind::Wheel, std::move(f), events::wheel);
    }
};

template <typename Self>
class OnContextMenu {
public:
    template <typename F>
    Self&& on_context_menu(F f) && {
        return add<ops::ContextMenuEvent>(static_cast<Self&>(*this), EventKind::ContextMenu, std::move(f),
                                          events::context_menu);
    }
};

template <typename Self>
class OnPan {
public:
    template <typename F>
    Self&& on_pan_start(F f) && {
        return add<events::PanEvent>(static_cast<Self&>(*this), EventKind::PanStart, std::move(f),
                                     events::pan);
    }
    template <typename F>
    Self&& on_pan_end(F f) && {
        return add<events::PanEvent>(static_cast<Self&>(*this), EventKind::PanEnd, std::move(f), events::pan);
    }
};

template <typename Self>
class OnAccessibilityAction {
public:
    // The closure receives the action's name.
    template <typename F>
    Self&& on_accessibility_action(F f) && {
        return add<std::string>(static_cast<Self&>(*this), EventKind::AccessibilityAction, std::move(f),
                                events::action);
    }
};

template <typename Self>
class OnTextSelectionChange {
public:
    template <typename F>
    Self&& on_text_selection_change(F f) && {
        return add<events::TextSelectionEvent>(static_cast<Self&>(*this), EventKind::SelectionChange,
                                               std::move(f), events::selected_text);
    }
};

// A text input's text changes; the closure receives the new text.
template <typename Self>
class OnChange {
public:
    template <typename F>
    Self&& on_change(F f) && {
        return add<std::string>(static_cast<Self&>(*this), EventKind::ChangeText, std::move(f), events::text);
    }
};

// Any event kind, with the raw payload.
template <typename Self>
class OnAny {
public:
    template <typename F>
    Self&& on(EventKind kind, F f) && {
        Self& self = static_cast<Self&>(*this);
        append_listener(self.node(), kind, into_listener<ops::EventPayload>(std::move(f)));
        return static_cast<Self&&>(self);
    }
};

// The touch responder's listeners, one slot each.
template <typename Self>
class Responds {
public:
    template <typename F>
    Self&& on_responder_grant(F f) && {
        return responder_slot(responder::Slot::Grant, std::move(f));
    }
    template <typename F>
    Self&& on_responder_move(F f) && {
        return responder_slot(responder::Slot::Move, std::move(f));
    }
    template <typename F>
    Self&& on_responder_release(F f) && {
        return responder_slot(responder::Slot::Release, std::move(f));
    }
    template <typename F>
    Self&& on_responder_terminate(F f) && {
        return responder_slot(responder::Slot::Terminate, std::move(f));
    }

    Self&& claim_touches(responder::TouchClaim claim) && {
        Self& self = static_cast<Self&>(*this);
        builder::claim_touches(self.node(), std::move(claim));
        return static_cast<Self&&>(self);
    }

private:
    template <typename F>
    Self&& responder_slot(responder::Slot s, F f) {
        Self& self = static_cast<Self&>(*this);
        set_responder(self.node(), s, Listener<responder::ResponderEvent>::of_event(std::move(f)));
        return static_cast<Self&&>(self);
    }
};

}  // namespace mixin

// The listener methods of each builder, as its element offers them.
template <typename Self>
struct ViewEvents : mixin::OnPress<Self>,
                    mixin::OnLongPress<Self>,
                    mixin::OnFocus<Self>,
                    mixin::OnLayout<Self>,
                    mixin::OnHover<Self>,
                    mixin::OnMouseMove<Self>,
                    mixin::OnTouch<Self>,
                    mixin::OnWheel<Self>,
                    mixin::OnContextMenu<Self>,
                    mixin::OnAccessibilityAction<Self>,
                    mixin::OnTextSelectionChange<Self>,
                    mixin::OnAny<Self>,
                    mixin::Responds<Self> {};
template <typename Self>
struct TextEvents : mixin::OnPress<Self>, mixin::OnLayout<Self>, mixin::OnAny<Self> {};
template <typename Self>
struct InputEvents : mixin::OnPress<Self>,
                     mixin::OnFocus<Self>,
                     mixin::OnAccessibilityAction<Self>,
                     mixin::OnChange<Self>,
                     mixin::OnAny<Self> {};
template <typename Self>
struct OverlayEvents : mixin::OnPress<Self>,
                       mixin::OnLayout<Self>,
                       mixin::OnHover<Self>,
                       mixin::OnPan<Self> {};
template <typename Self>
struct SlotEvents : mixin::OnPress<Self>,
                    mixin::OnFocus<Self>,
                    mixin::OnLayout<Self>,
                    mixin::OnHover<Self>,
                    mixin::OnMouseMove<Self>,
                    mixin::OnTouch<Self>,
                    mixin::OnContextMenu<Self> {};
// Scroll, VirtualList, CanvasView.
template <typename Self>
struct LayoutEvents : mixin::OnLayout<Self> {};

class View;
class Text;
class SlotElement;
class VirtualList;

// The listener methods an interactive builder composes: a view's by default, and each other
// builder's own set.
template <class Self>
struct OnEvents : ViewEvents<Self> {};
template <>
struct OnEvents<Text> : TextEvents<Text> {};
template <>
struct OnEvents<SlotElement> : SlotEvents<SlotElement> {};
template <>
struct OnEvents<VirtualList> : LayoutEvents<VirtualList> {};
template <>
struct OnEvents<::kiv_core::element::host::Scroll> : LayoutEvents<::kiv_core::element::host::Scroll> {};
template <>
struct OnEvents<::kiv_core::element::host::CanvasView> : LayoutEvents<::kiv_core::element::host::CanvasView> {
};
template <>
struct OnEvents<::kiv_core::element::host::Overlay> : OverlayEvents<::kiv_core::element::host::Overlay> {};
template <>
struct OnEvents<::kiv_core::element::host::Input> : InputEvents<::kiv_core::element::host::Input> {};

}  // namespace kiv_core::element::builder
