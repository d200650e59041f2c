#pragma once
// Host elements: native nodes with settings of their own beyond the common ones — the scroll view,
// the overlay (popovers, menus, sheets, tooltips) with its anchor rules, the native text input, the
// modal and the generic native view. Each builder wraps one element description; every setting is
// a node property kept at most once per kind in the description's property list, and a reactive
// setting becomes a binder that stores a fresh property each time it runs.
//
// The element-specific operations are free functions over a description, so that any builder that
// wraps a description (and the builders here) can offer them.

#include "kiv-core/element/builder/el_node.h"
#include "kiv-core/element/element_ref.h"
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
        builder::host::set_in(element.attrs.props, make(*fixed));
        return;
    }
    element.bind_attr<T>(*value.closure(),
                         [make](builder::Attrs& attrs, T v) { builder::host::set_in(attrs.props, make(std::move(v))); });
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

// The builders. Each is consumed and returned by its methods; `node()` reaches the description for
// the common builder interfaces.
template <typename Self>
class HostBuilder {
public:
    ElNode& node() { return m_node; }
    const ElNode& node() const { return m_node; }
    ElNode into_element() && { return std::move(m_node); }

    // Appends a listener entry of any typed listener with the extractor that reads its value.
    template <typename T, typename Extract>
    Self&& listen(EventKind kind, const builder::Listener<T>& listener, Extract extract) && {
        host::listen(m_node, kind, listener, std::move(extract));
        return self();
    }

protected:
    HostBuilder() = default;
    explicit HostBuilder(ElNode node) : m_node(std::move(node)) {}
    Self&& self() { return static_cast<Self&&>(*this); }
    ElNode m_node;
};

class Scroll : public HostBuilder<Scroll> {
public:
    Scroll();
    Scroll&& horizontal() &&;
    Scroll&& scrollbar(bool shown) &&;
    Scroll&& snap_offsets(Reactive<std::vector<float>> offsets) &&;
    Scroll&& scroll_value(const animated::AnimatedValue& value) &&;
    Scroll&& child(ElNode child) &&;
};

class Overlay : public HostBuilder<Overlay> {
public:
    Overlay();
    Overlay&& anchor(ElementRef target) &&;
    Overlay&& anchor_content(ElementRef target) &&;
    Overlay&& anchor_beside(ElementRef anchor, ElementRef beside) &&;
    Overlay&& placement(Reactive<ops::Placement> placement) &&;
    Overlay&& align(Reactive<ops::Align> align) &&;
    Overlay&& offset(Reactive<float> points) &&;
    Overlay&& margin(Reactive<float> points) &&;
    Overlay&& hint(Reactive<time::Duration> delay) &&;
    Overlay&& child(ElNode child) &&;
};

class Input : public HostBuilder<Input> {
public:
    Input();
    Input&& value(Reactive<SharedString> text) &&;
    Input&& placeholder(Reactive<SharedString> text) &&;
    Input&& auto_focus(Reactive<bool> on) &&;
    Input&& masked(Reactive<bool> on) &&;
    Input&& readonly(Reactive<bool> on) &&;
    Input&& keyboard_type(Reactive<ops::KeyboardType> type) &&;
};

class Modal : public HostBuilder<Modal> {
public:
    Modal();
    // Appends the elements to the modal's children, unchanged, in order.
    Modal&& children(std::vector<ElNode> elements) &&;
};

class NativeView : public HostBuilder<NativeView> {
public:
    explicit NativeView(SharedString component);
    NativeView&& prop(SharedString name, Reactive<ops::JsonValue> value) &&;
};

}  // namespace kiv_core::element::host
