#pragma once
// A value a component's owner may control: the owner either gives it through a prop (controlled) or
// leaves it to the component, which then keeps its own, started from a default read once. The
// prop's type says which: a plain `std::optional<T>` holds the owner's value or none; a prop type of
// its own (one that tells "not given" apart from a given null, say) says it through an
// `owner_value` overload next to it, found by argument-dependent lookup, giving the owner's value
// or none when the owner leaves it to the component. The owner's value becomes a `T` explicitly
// (a shared query text the component keeps as its own string, say).
//
// A change the component makes is kept as its own value only while the owner does not control it;
// a controlled component announces the change and waits for the owner's answer through the prop.

#include "kiv-core/element/prop.h"
#include "kiv-core/element/reactive/signal.h"

#include <optional>
#include <utility>

namespace kiv_base {

// A plain optional prop: its value is the owner's, none leaves it to the component.
template <typename T>
std::optional<T> owner_value(std::optional<T> given) {
    return given;
}

template <typename T, typename Given = std::optional<T>>
struct Controlled {
    kiv_core::element::prop::Prop<Given> given;
    kiv_core::element::reactive::Signal<T> own;

    // Under the current owner; `initial` is the component's own value until it changes one.
    static Controlled make(kiv_core::element::prop::Prop<Given> given, T initial) {
        return Controlled{std::move(given), kiv_core::element::reactive::Signal<T>::new_(std::move(initial))};
    }

    // The value in effect: the owner's when it gives one, else the component's own.
    T get() const {
        if (auto value = owner_value(given.get())) return T(std::move(*value));
        return own.get();
    }
    T get_untracked() const {
        if (auto value = owner_value(given.get_untracked())) return T(std::move(*value));
        return own.get_untracked();
    }
    // Whether the owner gives the value now (untracked).
    bool controlled() const { return owner_value(given.get_untracked()).has_value(); }
    // Takes `next` as the component's own value, unless the owner controls it.
    void keep(T next) const {
        if (!controlled()) own.set(std::move(next));
    }
};

}  // namespace kiv_base
