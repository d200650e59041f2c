#pragma once
// Host elements: native nodes with settings of their own beyond the common ones — the scroll view,
// the overlay (popovers, menus, sheets, tooltips) with its anchor rules, the native text input, the
// modal and the generic native view. Each builder wraps one element description; every setting is
// a node property kept at most once per kind in the description's property list, and a reactive
// setting becomes a binder that stores a fresh property each time it runs.
//
// The element-specific operations are free functions over a description, so that any builder that
// wraps a description (and the builders here) can offer them.

#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/builder/el_node.h"
#include "kiv-core/element/element_ref.h"
#include "kiv-core/element/events/events.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/element/shared_string.h"
#include "kiv-core/ops/keywords.h"
#include "kiv-core/ops/prop_types.h"
#include "kiv-core/time/time.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kiv_core::element::animated {
class AnimatedValue;
}

namespace kiv_core::element::host {

using builder::ElNode;
using element_ref::ElementRef;
using ops::EventKind;
using ops::EventPayload;
using ops::Prop;
using reactive::Reactive;

// A modal host node; it already listens to its content insets (with a listener that does nothing)
// so that the platform reports them.
ElNode modal();
// A native-component host node whose `component` prop names the native component type.
ElNode native(SharedString name);
// Stores `prop` in the element's host props: replaces the first one of the same kind, else appends.
void set(ElNode& element, Prop prop);

// Stores the property `make` builds from the value: a fixed value at once, a reactive one through a
// binder on each of its runs.
template <typename T, typename Make>
void set_reactive(ElNode& element, Reactive<T> value, Make make) {
    if (const T* fixed = value.fixed()) {
        builder::host::set_in(element.attrs.mut().props, make(*fixed));
        return;
    }
    element.bind_attr<T>(*value.closure(), [make](builder::Attrs& attrs, T v) {
        builder::host::set_in(attrs.props, make(std::move(v)));
    });
}

// Appends a listener entry: the typed listener wrapped over the raw payload with its extractor. An
// element may hold several entries of one kind.
template <typename T, typename Extract>
void listen(ElNode& element, EventKind kind, const builder::Listener<T>& listener, Extract extract) {
    element.listeners.emplace_back(kind, listener.template wrap<EventPayload>(std::move(extract)));
}
// A listener without payload, for any element.
void listen(ElNode& element, EventKind kind, const builder::Listener<builder::Unit>& listener);

// Scroll view settings.
namespace scroll {
void horizontal(ElNode& element);
// The default scrollbar for true, a hidden one for false.
void scrollbar(ElNode& element, bool shown);
void snap_offsets(ElNode& element, Reactive<std::vector<float>> offsets);
// When the value's node is live, the engine writes the scroll offset into it (the node is kept
// alive with the attributes); a value whose owner is gone records nothing.
void scroll_value(ElNode& element, const animated::AnimatedValue& value);
}  // namespace scroll

// Overlay settings. The anchor of an overlay follows element references, which the anchor binder
// reads without depending on them: kind 1 the node, 4 its content, 5 a node beside another, and 0
// when a reference does not (yet) name a mounted node.
namespace overlay {
void anchor(ElNode& element, ElementRef target);
void anchor_content(ElNode& element, ElementRef target);
void anchor_beside(ElNode& element, ElementRef anchor, ElementRef beside);
void placement(ElNode& element, Reactive<ops::Placement> placement);
void align(ElNode& element, Reactive<ops::Align> align);
void offset(ElNode& element, Reactive<float> points);
void margin(ElNode& element, Reactive<float> points);
// The delay before a hint overlay opens.
void hint(ElNode& element, Reactive<time::Duration> delay);
// Whether a hint overlay shows: false keeps it closed, true keeps it open, none leaves it to the
// pointer and keyboard focus resting on its anchor.
void hint_open(ElNode& element, Reactive<std::optional<bool>> open);
}  // namespace overlay

// Native text input settings.
namespace input {
void value(ElNode& element, Reactive<SharedString> text);
void placeholder(ElNode& element, Reactive<SharedString> text);
void auto_focus(ElNode& element, Reactive<bool> on);
void masked(ElNode& element, Reactive<bool> on);
void readonly(ElNode& element, Reactive<bool> on);
void keyboard_type(ElNode& element, Reactive<ops::KeyboardType> type);
}  // namespace input

// A named value prop of a hosted native component.
void native_prop(ElNode& element, SharedString name, Reactive<ops::JsonValue> value);

// Appends listener entries of typed listeners with the extractor that reads their value.
template <class Self>
struct Listen {
    template <typename T, typename Extract>
    Self&& listen(EventKind kind, const builder::Listener<T>& listener, Extract extract) && {
        host::listen(builder::detail::node_of(*this), kind, listener, std::move(extract));
        return builder::detail::moved(*this);
    }
};

// The builders: each composes the common interfaces of the element builders with its own settings.
class Scroll : public builder::Builder<Scroll>,
               public builder::Element<Scroll>,
               public builder::Interactive<Scroll>,
               public builder::OnEvents<Scroll>,
               public builder::Accessible<Scroll>,
               public builder::ParentElement<Scroll>,
               public style::Styled<Scroll>,
               public Listen<Scroll> {
public:
    Scroll();
    Scroll&& horizontal() &&;
    Scroll&& scrollbar(bool shown) &&;
    template <builder::IntoReactive<std::vector<float>> A>
    Scroll&& snap_offsets(A&& offsets) && {
        scroll::snap_offsets(node(), builder::reactive_of<std::vector<float>>(std::forward<A>(offsets)));
        return std::move(*this);
    }
    Scroll&& scroll_value(const animated::AnimatedValue& value) &&;
    // Scroll listeners: the offset, or the whole scroll state.
    Scroll&& listen_scroll(EventKind kind, const builder::Listener<events::Point>& listener) &&;
    Scroll&& listen_scroll(EventKind kind, const builder::Listener<events::ScrollEvent>& listener) &&;
};

class Overlay : public builder::Builder<Overlay>,
                public builder::Element<Overlay>,
                public builder::Interactive<Overlay>,
                public builder::OnEvents<Overlay>,
                public builder::ParentElement<Overlay>,
                public style::Styled<Overlay>,
                public Listen<Overlay> {
public:
    Overlay();
    Overlay&& anchor(ElementRef target) &&;
    Overlay&& anchor_content(ElementRef target) &&;
    Overlay&& anchor_beside(ElementRef anchor, ElementRef beside) &&;
    // Overlay listeners: a page point (a press outside), why a hint opened or closed, or where the
    // overlay was placed.
    using Listen<Overlay>::listen;
    Overlay&& listen(EventKind kind, const builder::Listener<events::Point>& listener) &&;
    Overlay&& listen(EventKind kind, const builder::Listener<events::HintReason>& listener) &&;
    Overlay&& listen(EventKind kind, const builder::Listener<events::OverlayPosition>& listener) &&;
    template <builder::IntoReactive<ops::Placement> A>
    Overlay&& placement(A&& value) && {
        overlay::placement(node(), builder::reactive_of<ops::Placement>(std::forward<A>(value)));
        return std::move(*this);
    }
    template <builder::IntoReactive<ops::Align> A>
    Overlay&& align(A&& value) && {
        overlay::align(node(), builder::reactive_of<ops::Align>(std::forward<A>(value)));
        return std::move(*this);
    }
    template <builder::IntoReactive<float> A>
    Overlay&& offset(A&& points) && {
        overlay::offset(node(), builder::reactive_of<float>(std::forward<A>(points)));
        return std::move(*this);
    }
    template <builder::IntoReactive<float> A>
    Overlay&& margin(A&& points) && {
        overlay::margin(node(), builder::reactive_of<float>(std::forward<A>(points)));
        return std::move(*this);
    }
    template <builder::IntoReactive<time::Duration> A>
    Overlay&& hint(A&& delay) && {
        overlay::hint(node(), builder::reactive_of<time::Duration>(std::forward<A>(delay)));
        return std::move(*this);
    }
    template <builder::IntoReactive<std::optional<bool>> A>
    Overlay&& hint_open(A&& open) && {
        overlay::hint_open(node(), builder::reactive_of<std::optional<bool>>(std::forward<A>(open)));
        return std::move(*this);
    }
};

class Input : public builder::Builder<Input>,
              public builder::Element<Input>,
              public builder::Interactive<Input>,
              public builder::OnEvents<Input>,
              public builder::Accessible<Input>,
              public style::Styled<Input>,
              public Listen<Input> {
public:
    Input();
    // Input listeners: a composition, a selection or a paste; a text takes the caller's extractor.
    using Listen<Input>::listen;
    Input&& listen(EventKind kind, const builder::Listener<events::Composition>& listener) &&;
    Input&& listen(EventKind kind, const builder::Listener<events::Selection>& listener) &&;
    Input&& listen(EventKind kind, const builder::Listener<ops::PasteEvent>& listener) &&;
    template <builder::IntoReactive<SharedString> A>
    Input&& value(A&& text) && {
        input::value(node(), builder::reactive_of<SharedString>(std::forward<A>(text)));
        return std::move(*this);
    }
    template <builder::IntoReactive<SharedString> A>
    Input&& placeholder(A&& text) && {
        input::placeholder(node(), builder::reactive_of<SharedString>(std::forward<A>(text)));
        return std::move(*this);
    }
    template <builder::IntoReactive<bool> A>
    Input&& auto_focus(A&& on) && {
        input::auto_focus(node(), builder::reactive_of<bool>(std::forward<A>(on)));
        return std::move(*this);
    }
    template <builder::IntoReactive<bool> A>
    Input&& masked(A&& on) && {
        input::masked(node(), builder::reactive_of<bool>(std::forward<A>(on)));
        return std::move(*this);
    }
    template <builder::IntoReactive<bool> A>
    Input&& readonly(A&& on) && {
        input::readonly(node(), builder::reactive_of<bool>(std::forward<A>(on)));
        return std::move(*this);
    }
    template <builder::IntoReactive<ops::KeyboardType> A>
    Input&& keyboard_type(A&& type) && {
        input::keyboard_type(node(), builder::reactive_of<ops::KeyboardType>(std::forward<A>(type)));
        return std::move(*this);
    }
};

// A modal; `children` appends the given elements unchanged, in order.
class Modal : public builder::Builder<Modal>, public builder::ParentElement<Modal> {
public:
    Modal();
};

class NativeView : public builder::Builder<NativeView>, public builder::Element<NativeView> {
public:
    explicit NativeView(SharedString component);
    template <builder::IntoReactive<ops::JsonValue> A>
    NativeView&& prop(SharedString name, A&& value) && {
        native_prop(node(), std::move(name), builder::reactive_of<ops::JsonValue>(std::forward<A>(value)));
        return std::move(*this);
    }
};

}  // namespace kiv_core::element::host
