#pragma once
// The interfaces of the fluent element builders, as small mixins over the element description each
// builder wraps. A mixin is a template over the builder type `Self`; its methods take the builder as
// a temporary (`&&`), record one thing on the description through `Self::node()`, and hand the same
// builder back, so a whole element reads as one expression:
//
//     View().flex_row().label("Save").disabled(busy).child(Text("Save"))
//
// A builder composes the mixins it offers (see builders.h). Further mixins follow the same shape:
//
//     template <class Self> struct OnSomething {
//         Self&& on_something(...) && { auto& n = detail::node_of(*this); ...; return detail::moved(*this); }
//     };
//
// The templates only convert arguments (`reactive_of`, `into_element`); what a call records is done
// by the functions in `detail`, compiled once.

#include "kiv-core/element/builder/el_node.h"
#include "kiv-core/element/builder/into.h"
#include "kiv-core/element/builder/style.h"
#include "kiv-core/geometry/shapes.h"
#include "kiv-core/geometry/units.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

namespace kiv_core::element::animated {
class Node;
}

namespace kiv_core::element::builder {

using LiveNode = std::shared_ptr<animated::Node>;
using Fill = std::function<void(style::StyleRefinement&)>;

namespace detail {

// The description and the builder behind a mixin.
template <template <class> class Mixin, class Self>
ElNode& node_of(Mixin<Self>& mixin) {
    return static_cast<Self&>(mixin).node();
}
template <template <class> class Mixin, class Self>
Self&& moved(Mixin<Self>& mixin) {
    return static_cast<Self&&>(static_cast<Self&>(mixin));
}

// A style source as a getter read at every resolution: a cell (a prop) or a closure.
template <typename S>
StyleGetter style_getter(S&& source) {
    using D = std::decay_t<S>;
    if constexpr (ReactiveCell<D, Style>) {
        D cell = source;
        return std::make_shared<const std::function<Style()>>([cell] { return Style(cell.get()); });
    } else {
        return std::make_shared<const std::function<Style()>>(
            [f = D(std::forward<S>(source))]() mutable { return Style(f()); });
    }
}

// Element.
void inline_style(ElNode& n, const Style& style);
void bound_inline_style(ElNode& n, StyleGetter getter, bool always_bound);
void app_class(ElNode& n, Reactive<std::optional<SharedString>> value);
void selectable(ElNode& n, Reactive<bool> value);
void bind_live(ElNode& n, ::kiv_core::style::StyleKey key, std::optional<LiveNode> live);
void bind_live_transform(ElNode& n, uint8_t part, std::optional<LiveNode> live);

// Interactive.
void disabled(ElNode& n, Reactive<bool> value);
void project_state(ElNode& n, uint16_t bit, Reactive<bool> value);
void project_data(ElNode& n, SharedString name, Reactive<bool> value);
void focusable(ElNode& n, Reactive<bool> value);
void hit_slop(ElNode& n, Reactive<geometry::Edges<geometry::Points>> value);
void test_id(ElNode& n, std::string_view id);
void link_href(ElNode& n, Reactive<std::optional<SharedString>> value);
void pan_values(ElNode& n, std::optional<LiveNode> x, std::optional<LiveNode> y);
void state_refinement(ElNode& n, uint16_t state, const Fill& fill);
// A state style (checked 64, selected 32, indeterminate 128, expanded 256, pressed 512) read
// through `getter`: its patch goes to that state's node property.
void state_style(ElNode& n, uint16_t state, StyleGetter getter);
void state_style(ElNode& n, uint16_t state, const Style& style);

// Accessible.
void label(ElNode& n, Reactive<std::optional<SharedString>> value);
void hint(ElNode& n, Reactive<SharedString> value);
void role(ElNode& n, Reactive<ops::AccessibilityRole> value);
void accessible(ElNode& n, Reactive<bool> value);
void accessibility_state(ElNode& n, Reactive<ops::AccessibilityState> value);
void accessibility_value(ElNode& n, Reactive<std::optional<ops::AccessibilityValue>> value);
void accessibility_level(ElNode& n, Reactive<uint32_t> value);
void accessibility_elements_hidden(ElNode& n, Reactive<bool> value);

// ParentElement: a text parent makes every child a span.
void append_child(ElNode& n, ElNode child);
void children_each(ElNode& n, EachChildFn render);
void slot(ElNode& n, std::optional<std::string_view> name);

template <typename N>
std::optional<LiveNode> live_of(const N& node) {
    if constexpr (std::is_same_v<std::decay_t<N>, std::optional<LiveNode>>) {
        return node;
    } else {
        return node.live();
    }
}

}  // namespace detail

// Anything that may be live: an animated value or node handle (`live()`), or a live node already.
template <typename N>
concept MaybeLive = std::is_same_v<std::decay_t<N>, std::optional<LiveNode>> || requires(const N& n) {
    { n.live() } -> std::convertible_to<std::optional<LiveNode>>;
};

// A style source for the bound forms: a cell of a style (a prop) or a closure giving one.
template <typename S>
concept StyleSource = ReactiveCell<std::decay_t<S>, Style> ||
    (std::is_invocable_v<std::decay_t<S>&>&&
         std::is_convertible_v<std::invoke_result_t<std::decay_t<S>&>, Style>);

// The settings every element has: inline style, class string, selectability, animated bindings.
template <class Self>
struct Element {
    // A fixed style replaces the inline style and merges its own entries; a prop (or closure) of a
    // style is bound, its entries bound only when its first value carries some.
    Self&& inline_style(const Style& style) && {
        detail::inline_style(detail::node_of(*this), style);
        return detail::moved(*this);
    }
    template <StyleSource S>
    Self&& inline_style(S&& source) && {
        detail::bound_inline_style(detail::node_of(*this), detail::style_getter(std::forward<S>(source)),
                                   false);
        return detail::moved(*this);
    }
    // Bound like a style prop, but its entries are always bound: a closure may start out plain.
    template <StyleSource S>
    Self&& state_inline_style(S&& source) && {
        detail::bound_inline_style(detail::node_of(*this), detail::style_getter(std::forward<S>(source)),
                                   true);
        return detail::moved(*this);
    }
    template <IntoReactive<std::optional<SharedString>> A>
    Self&& app_class(A&& classes) && {
        detail::app_class(detail::node_of(*this),
                          reactive_of<std::optional<SharedString>>(std::forward<A>(classes)));
        return detail::moved(*this);
    }
    template <IntoReactive<bool> A>
    Self&& selectable(A&& on) && {
        detail::selectable(detail::node_of(*this), reactive_of<bool>(std::forward<A>(on)));
        return detail::moved(*this);
    }
    // Drives a style key from an animated node while the node is live; a node gone adds nothing.
    template <MaybeLive N>
    Self&& bind(::kiv_core::style::StyleKey key, const N& node) && {
        detail::bind_live(detail::node_of(*this), key, detail::live_of(node));
        return detail::moved(*this);
    }
    // The same for one transform part (see the transform setters of the style module).
    template <MaybeLive N>
    Self&& bind_transform(uint8_t part, const N& node) && {
        detail::bind_live_transform(detail::node_of(*this), part, detail::live_of(node));
        return detail::moved(*this);
    }
};

// Interaction settings. The listener methods come from `OnEvents` (on_events.h).
template <class Self>
struct Interactive {
    // Interaction off, and the disabled member of the accessibility state with it.
    template <IntoReactive<bool> A>
    Self&& disabled(A&& on) && {
        detail::disabled(detail::node_of(*this), reactive_of<bool>(std::forward<A>(on)));
        return detail::moved(*this);
    }
    // Projected states: the bit is shown to state styles without changing interaction.
    template <IntoReactive<bool> A>
    Self&& project_disabled(A&& on) && {
        return project(style::state::DISABLED, std::forward<A>(on));
    }
    template <IntoReactive<bool> A>
    Self&& project_focused(A&& on) && {
        return project(style::state::FOCUSED, std::forward<A>(on));
    }
    template <IntoReactive<bool> A>
    Self&& project_checked(A&& on) && {
        return project(style::state::CHECKED, std::forward<A>(on));
    }
    template <IntoReactive<bool> A>
    Self&& project_indeterminate(A&& on) && {
        return project(style::state::INDETERMINATE, std::forward<A>(on));
    }
    // Keeps `name` in the sorted projected data while the value is true. The name is owned: a
    // temporary text may be passed.
    template <IntoReactive<bool> A>
    Self&& project_data(std::string_view name, A&& on) && {
        detail::project_data(detail::node_of(*this), SharedString(name), reactive_of<bool>(std::forward<A>(on)));
        return detail::moved(*this);
    }
    template <IntoReactive<bool> A>
    Self&& focusable(A&& on) && {
        detail::focusable(detail::node_of(*this), reactive_of<bool>(std::forward<A>(on)));
        return detail::moved(*this);
    }
    template <IntoReactive<geometry::Edges<geometry::Points>> A>
    Self&& hit_slop(A&& edges) && {
        detail::hit_slop(detail::node_of(*this),
                         reactive_of<geometry::Edges<geometry::Points>>(std::forward<A>(edges)));
        return detail::moved(*this);
    }
    Self&& test_id(std::string_view id) && {
        detail::test_id(detail::node_of(*this), id);
        return detail::moved(*this);
    }
    // The target of a link (none: no link).
    template <IntoReactive<std::optional<SharedString>> A>
    Self&& link_href(A&& href) && {
        detail::link_href(detail::node_of(*this),
                          reactive_of<std::optional<SharedString>>(std::forward<A>(href)));
        return detail::moved(*this);
    }
    // The animated values a pan gesture writes into, per axis.
    template <MaybeLive N>
    Self&& pan_values(const std::optional<N>& x, const std::optional<N>& y) && {
        std::optional<LiveNode> lx, ly;
        if (x) lx = detail::live_of(*x);
        if (y) ly = detail::live_of(*y);
        detail::pan_values(detail::node_of(*this), std::move(lx), std::move(ly));
        return detail::moved(*this);
    }
    // Entries that apply while hovered / pressed; `fill` runs once, now.
    Self&& hover(const Fill& fill) && {
        detail::state_refinement(detail::node_of(*this), style::state::HOVERED, fill);
        return detail::moved(*this);
    }
    Self&& active(const Fill& fill) && {
        detail::state_refinement(detail::node_of(*this), style::state::ACTIVE, fill);
        return detail::moved(*this);
    }
    template <class S>
    Self&& checked_style(S&& style) && {
        return state(style::state::CHECKED, std::forward<S>(style));
    }
    template <class S>
    Self&& selected_style(S&& style) && {
        return state(style::state::SELECTED, std::forward<S>(style));
    }
    template <class S>
    Self&& indeterminate_style(S&& style) && {
        return state(style::state::INDETERMINATE, std::forward<S>(style));
    }
    template <class S>
    Self&& expanded_style(S&& style) && {
        return state(style::state::EXPANDED, std::forward<S>(style));
    }
    template <class S>
    Self&& pressed_style(S&& style) && {
        return state(style::state::PRESSED, std::forward<S>(style));
    }

private:
    template <class A>
    Self&& project(uint16_t bit, A&& on) {
        detail::project_state(detail::node_of(*this), bit, reactive_of<bool>(std::forward<A>(on)));
        return detail::moved(*this);
    }
    template <class S>
    Self&& state(uint16_t bit, S&& source) {
        if constexpr (std::is_convertible_v<S, const Style&>)
            detail::state_style(detail::node_of(*this), bit, static_cast<const Style&>(source));
        else
            detail::state_style(detail::node_of(*this), bit, detail::style_getter(std::forward<S>(source)));
        return detail::moved(*this);
    }
};

// Accessibility settings.
template <class Self>
struct Accessible {
    template <IntoReactive<SharedString> A>
    Self&& label(A&& text) && {
        detail::label(detail::node_of(*this),
                      reactive_of<SharedString>(std::forward<A>(text)).map([](SharedString s) {
                          return std::optional<SharedString>(std::move(s));
                      }));
        return detail::moved(*this);
    }
    // None clears the label.
    template <IntoReactive<std::optional<SharedString>> A>
    Self&& optional_label(A&& text) && {
        detail::label(detail::node_of(*this),
                      reactive_of<std::optional<SharedString>>(std::forward<A>(text)));
        return detail::moved(*this);
    }
    template <IntoReactive<SharedString> A>
    Self&& hint(A&& text) && {
        detail::hint(detail::node_of(*this), reactive_of<SharedString>(std::forward<A>(text)));
        return detail::moved(*this);
    }
    template <IntoReactive<ops::AccessibilityRole> A>
    Self&& role(A&& r) && {
        detail::role(detail::node_of(*this), reactive_of<ops::AccessibilityRole>(std::forward<A>(r)));
        return detail::moved(*this);
    }
    template <IntoReactive<bool> A>
    Self&& accessible(A&& on) && {
        detail::accessible(detail::node_of(*this), reactive_of<bool>(std::forward<A>(on)));
        return detail::moved(*this);
    }
    // The whole state, disabled member included.
    template <IntoReactive<ops::AccessibilityState> A>
    Self&& accessibility_state(A&& s) && {
        detail::accessibility_state(detail::node_of(*this),
                                    reactive_of<ops::AccessibilityState>(std::forward<A>(s)));
        return detail::moved(*this);
    }
    template <IntoReactive<std::optional<ops::AccessibilityValue>> A>
    Self&& accessibility_value(A&& v) && {
        detail::accessibility_value(detail::node_of(*this),
                                    reactive_of<std::optional<ops::AccessibilityValue>>(std::forward<A>(v)));
        return detail::moved(*this);
    }
    // 0 means no level.
    template <IntoReactive<uint32_t> A>
    Self&& accessibility_level(A&& level) && {
        detail::accessibility_level(detail::node_of(*this), reactive_of<uint32_t>(std::forward<A>(level)));
        return detail::moved(*this);
    }
    template <IntoReactive<bool> A>
    Self&& accessibility_elements_hidden(A&& on) && {
        detail::accessibility_elements_hidden(detail::node_of(*this), reactive_of<bool>(std::forward<A>(on)));
        return detail::moved(*this);
    }
};

// Children. A text builder turns each child into a span as it is appended.
template <class Self>
struct ParentElement {
    // One element (a builder, a description, a conditional, a children prop) or a list of them
    // (an optional element gives zero or one).
    template <class A>
    Self&& child(A&& element) && {
        ElNode& n = detail::node_of(*this);
        if constexpr (IntoElement<A>) {
            detail::append_child(n, into_element(std::forward<A>(element)));
        } else if constexpr (ReactiveCell<std::decay_t<A>, Children>) {
            detail::append_child(n, Children::into_element());
        } else {
            static_assert(IntoElements<A>, "child takes an element or a list of elements");
            for_each_element(std::forward<A>(element),
                             [&](ElNode e) { detail::append_child(n, std::move(e)); });
        }
        return detail::moved(*this);
    }
    template <IntoElements A>
    Self&& children(A&& elements) && {
        ElNode& n = detail::node_of(*this);
        for_each_element(std::forward<A>(elements), [&](ElNode e) { detail::append_child(n, std::move(e)); });
        return detail::moved(*this);
    }
    // One child of the dynamic-children kind: `render` runs per child of the children prop, with
    // the child's position.
    template <class Source, class F>
    Self&& children_each(const Source&, F render) && {
        detail::children_each(
            detail::node_of(*this),
            std::make_shared<const std::function<AnyElement(const AnyElement&, const Position&)>>(
                [render = std::move(render)](const AnyElement& c, const Position& p) mutable {
                    return into_element(render(c, p));
                }));
        return detail::moved(*this);
    }
    // A slot element of the name (kept as its own copy); no name records nothing.
    Self&& slot(std::optional<std::string_view> name) && {
        detail::slot(detail::node_of(*this), name);
        return detail::moved(*this);
    }
};

// Decisions taken once, while the element is built (not reactive).
template <class Self>
struct FluentBuilder {
    template <class F>
    Self when(bool condition, F&& f) && {
        if (condition) return std::forward<F>(f)(detail::moved(*this));
        return detail::moved(*this);
    }
    template <class T, class F>
    Self when_some(std::optional<T> value, F&& f) && {
        if (value) return std::forward<F>(f)(detail::moved(*this), std::move(*value));
        return detail::moved(*this);
    }
};

}  // namespace kiv_core::element::builder
