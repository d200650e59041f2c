#include "kiv-core/element/host/elements.h"

#include "kiv-core/element/animated/animated.h"
#include "kiv-core/ops/payload.h"

#include <memory>

namespace kiv_core::element::host {

using namespace ops;

namespace {

Prop overlay_prop_of(OverlayProp p) { return Prop(prop::Overlay{std::move(p)}); }
Prop anchor_prop(OverlayAnchor anchor) { return overlay_prop_of(OverlayProp(overlay_prop::Anchor{anchor})); }

// A binder storing the anchor the getter resolves on each run. The references are read without
// tracking, so the anchor does not make the element's binder depend on them.
void bind_anchor(ElNode& element, std::function<OverlayAnchor()> resolve) {
    auto getter = std::make_shared<std::function<OverlayAnchor()>>(
        [resolve = std::move(resolve)] { return reactive::untracked([&] { return resolve(); }); });
    element.bind_attr<OverlayAnchor>(std::move(getter), [](builder::Attrs& attrs, OverlayAnchor anchor) {
        builder::host::set_in(attrs.props, anchor_prop(anchor));
    });
}

OverlayAnchor no_anchor() { return OverlayAnchor{0, 0, {}, 0}; }

}  // namespace

ElNode modal() {
    ElNode node;
    node.tag = Tag::Modal;
    node.listeners.emplace_back(EventKind::Insets, builder::Listener<EventPayload>::noop());
    return node;
}

ElNode native(SharedString name) {
    ElNode node;
    node.tag = Tag::Native;
    node.attrs.mut().props.emplace_back(prop::Component{std::move(name)});
    return node;
}

void set(ElNode& element, Prop prop) { builder::host::set_in(element.attrs.mut().props, std::move(prop)); }

void listen(ElNode& element, EventKind kind, const builder::Listener<builder::Unit>& listener) {
    listen(element, kind, listener,
           [](const EventPayload&) { return std::optional<builder::Unit>(builder::Unit{}); });
}

namespace scroll {

void horizontal(ElNode& element) { set(element, Prop(prop::Horizontal{true})); }

void scrollbar(ElNode& element, bool shown) {
    ScrollbarSetting setting;
    setting.kind = shown ? ScrollbarSetting::Kind::Default : ScrollbarSetting::Kind::Hidden;
    set(element, Prop(prop::Scrollbar{std::move(setting)}));
}

void snap_offsets(ElNode& element, Reactive<std::vector<float>> offsets) {
    set_reactive(element, std::move(offsets), [](std::vector<float> v) {
        return Prop(prop::Scroll{ScrollProp(scroll_prop::SnapToOffsets{std::move(v)})});
    });
}

void scroll_value(ElNode& element, const animated::AnimatedValue& value) {
    std::optional<animated::LiveNode> node = value.live();
    if (!node || !*node) return;
    set(element, Prop(prop::ScrollValue{AnimatedRef{(*node)->id(), 0}}));
    element.attrs.mut().live.push_back(std::move(*node));
}

}  // namespace scroll

namespace overlay {

void anchor(ElNode& element, ElementRef target) {
    bind_anchor(element, [target] {
        if (auto id = target.node()) return OverlayAnchor{1, *id, {}, 0};
        return no_anchor();
    });
}

void anchor_content(ElNode& element, ElementRef target) {
    bind_anchor(element, [target] {
        if (auto id = target.node()) return OverlayAnchor{4, *id, {}, 0};
        return no_anchor();
    });
}

void anchor_beside(ElNode& element, ElementRef anchor, ElementRef beside) {
    bind_anchor(element, [anchor, beside] {
        std::optional<uint32_t> first = anchor.node();
        if (!first) return no_anchor();
        if (std::optional<uint32_t> second = beside.node()) return OverlayAnchor{5, *first, {}, *second};
        return OverlayAnchor{1, *first, {}, 0};
    });
}

void placement(ElNode& element, Reactive<ops::Placement> placement) {
    set_reactive(element, std::move(placement),
                 [](ops::Placement p) { return overlay_prop_of(OverlayProp(overlay_prop::Placement{p})); });
}

void align(ElNode& element, Reactive<ops::Align> align) {
    set_reactive(element, std::move(align),
                 [](ops::Align a) { return overlay_prop_of(OverlayProp(overlay_prop::Align{a})); });
}

void offset(ElNode& element, Reactive<float> points) {
    set_reactive(element, std::move(points),
                 [](float v) { return overlay_prop_of(OverlayProp(overlay_prop::Offset{v})); });
}

void margin(ElNode& element, Reactive<float> points) {
    set_reactive(element, std::move(points),
                 [](float v) { return overlay_prop_of(OverlayProp(overlay_prop::Margin{v})); });
}

void hint(ElNode& element, Reactive<time::Duration> delay) {
    set_reactive(element, std::move(delay), [](time::Duration d) {
        return overlay_prop_of(OverlayProp(overlay_prop::HintDelay{HintDelayValue{d.secs, d.nanos}}));
    });
}

void hint_open(ElNode& element, Reactive<std::optional<bool>> open) {
    set_reactive(element, std::move(open),
                 [](std::optional<bool> v) { return overlay_prop_of(OverlayProp(overlay_prop::HintOpen{v})); });
}

}  // namespace overlay

namespace input {

void value(ElNode& element, Reactive<SharedString> text) {
    set_reactive(element, std::move(text),
                 [](SharedString t) { return Prop(prop::Value{std::string(t.view())}); });
}

void placeholder(ElNode& element, Reactive<SharedString> text) {
    set_reactive(element, std::move(text),
                 [](SharedString t) { return Prop(prop::Placeholder{std::string(t.view())}); });
}

void auto_focus(ElNode& element, Reactive<bool> on) {
    set_reactive(element, std::move(on), [](bool v) { return Prop(prop::AutoFocus{v}); });
}

void masked(ElNode& element, Reactive<bool> on) {
    set_reactive(element, std::move(on), [](bool v) { return Prop(prop::Masked{v}); });
}

void readonly(ElNode& element, Reactive<bool> on) {
    set_reactive(element, std::move(on), [](bool v) { return Prop(prop::Readonly{v}); });
}

void keyboard_type(ElNode& element, Reactive<ops::KeyboardType> type) {
    set_reactive(element, std::move(type), [](ops::KeyboardType t) { return Prop(prop::KeyboardType{t}); });
}

}  // namespace input

void native_prop(ElNode& element, SharedString name, Reactive<JsonValue> value) {
    // Always a binder: the named value is stored each time the element's binders run.
    Reactive<JsonValue>::Closure getter;
    if (const JsonValue* fixed = value.fixed()) {
        JsonValue v = *fixed;
        getter = std::make_shared<std::function<JsonValue()>>([v] { return v; });
    } else {
        getter = *value.closure();
    }
    element.bind_attr<JsonValue>(std::move(getter), [name](builder::Attrs& attrs, JsonValue v) {
        builder::host::set_in(attrs.props, Prop(prop::ComponentProp{NamedValue{name, std::move(v)}}));
    });
}

Scroll::Scroll() { node().tag = Tag::Scroll; }
Scroll&& Scroll::horizontal() && {
    scroll::horizontal(node());
    return std::move(*this);
}
Scroll&& Scroll::scrollbar(bool shown) && {
    scroll::scrollbar(node(), shown);
    return std::move(*this);
}
Scroll&& Scroll::scroll_value(const animated::AnimatedValue& value) && {
    scroll::scroll_value(node(), value);
    return std::move(*this);
}

namespace {

// An extractor of a reader that always finds a value.
template <auto Read>
auto always() {
    return [](const EventPayload& p) { return std::optional(Read(p)); };
}

}  // namespace

Scroll&& Scroll::listen_scroll(EventKind kind, const builder::Listener<events::Point>& listener) && {
    host::listen(node(), kind, listener, always<&events::offset>());
    return std::move(*this);
}
Scroll&& Scroll::listen_scroll(EventKind kind, const builder::Listener<events::ScrollEvent>& listener) && {
    host::listen(node(), kind, listener, always<&events::scroll>());
    return std::move(*this);
}

Overlay::Overlay() { node().tag = Tag::Overlay; }
Overlay&& Overlay::listen(EventKind kind, const builder::Listener<events::Point>& listener) && {
    host::listen(node(), kind, listener, always<&events::page_point>());
    return std::move(*this);
}
Overlay&& Overlay::listen(EventKind kind, const builder::Listener<events::HintReason>& listener) && {
    host::listen(node(), kind, listener, always<&events::hint_reason>());
    return std::move(*this);
}
Overlay&& Overlay::listen(EventKind kind, const builder::Listener<events::OverlayPosition>& listener) && {
    host::listen(node(), kind, listener, [](const EventPayload& p) { return events::overlay_position(p); });
    return std::move(*this);
}
Overlay&& Overlay::anchor(ElementRef target) && {
    overlay::anchor(node(), target);
    return std::move(*this);
}
Overlay&& Overlay::anchor_content(ElementRef target) && {
    overlay::anchor_content(node(), target);
    return std::move(*this);
}
Overlay&& Overlay::anchor_beside(ElementRef a, ElementRef b) && {
    overlay::anchor_beside(node(), a, b);
    return std::move(*this);
}

Input::Input() { node().tag = Tag::Input; }
Input&& Input::listen(EventKind kind, const builder::Listener<events::Composition>& listener) && {
    host::listen(node(), kind, listener, always<&events::composition>());
    return std::move(*this);
}
Input&& Input::listen(EventKind kind, const builder::Listener<events::Selection>& listener) && {
    host::listen(node(), kind, listener, always<&events::selection>());
    return std::move(*this);
}
Input&& Input::listen(EventKind kind, const builder::Listener<ops::PasteEvent>& listener) && {
    host::listen(node(), kind, listener, [](const EventPayload& p) { return events::paste(p); });
    return std::move(*this);
}

Modal::Modal() : Builder(modal()) {}

NativeView::NativeView(SharedString component) : Builder(native(std::move(component))) {}

}  // namespace kiv_core::element::host
