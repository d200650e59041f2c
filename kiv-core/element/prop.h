#pragma once
// A component's prop cell: a small copyable handle on one reactive row that holds the prop's
// current value, in one of three modes: a plain value the parent passed (a signal), a binding the
// parent gave (a memo over its closure), or held by the component instance (a signal the view
// reads; fed by a render effect when it was held from a binding). Copying a cell never copies the
// value, and a cell owns nothing: its rows belong to the owner current when they were made.

#include <tl/expected.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "kiv-core/element/call.h"
#include "kiv-core/element/prop_error.h"
#include "kiv-core/element/reactive/memo.h"

namespace kiv_core::element::prop {

using reactive::Handle;
using reactive::Reactive;

enum class PropMode : uint8_t { Plain = 0, Binding = 1, Held = 2 };

// The error of a value set by name that is of another type than the prop's: "`{name}`: a value of
// another type".
PropError of_another_type(std::string_view name);
// Logs that a binding was offered to a held prop (only a value can be set once the view exists).
void refuse_binding_for_held();

template <class T>
class Prop {
public:
    // A plain value becomes a new signal; a closure a memo over it.
    Prop(Reactive<T> input) { make(std::move(input)); }
    Prop(T value) : Prop(Reactive<T>(std::move(value))) {}

    PropMode mode() const { return m_mode; }
    Handle handle() const { return m_node; }

    // Writes an input; true when the cell changed.
    bool set(Reactive<T> input) {
        if (auto closure = input.closure()) {
            if (m_mode == PropMode::Held) {
                refuse_binding_for_held();
                return false;
            }
            make_binding(*closure);
            return true;
        }
        T value = std::move(*const_cast<T*>(input.fixed()));
        if (m_mode == PropMode::Binding) {
            make_plain(std::move(value));
            return true;
        }
        bool same = with_untracked([&](const T& current) { return current == value; });
        if (same) return false;
        reactive::Node(m_node).set(std::move(value));
        return true;
    }

    // The cell the component instance keeps: a plain cell shares its row; a binding gets a signal
    // of its own fed by a render effect; a held cell stays as it is.
    Prop hold() const {
        if (m_mode != PropMode::Binding) return Prop(m_node, PropMode::Held);
        T current = get_untracked();
        auto [row, generation] = reactive::owned_signal(reactive::make_value(std::move(current)),
                                                        reactive::Comparator::Custom, &reactive::compare<T>);
        Handle held{row, generation};
        Handle binding = m_node;
        reactive::render_effect([held, binding] {
            if (!binding.live()) return;  // the binding's owner is gone: keep the last value
            T value = reactive::Node(binding).with<T>("a prop", [](const T& v) { return v; });
            reactive::Node(held).set(std::move(value));
        });
        return Prop(held, PropMode::Held);
    }

    // Takes the input of the same prop of a newer props record; true when the cell changed.
    bool update_from(const Prop& other) {
        if (other.m_mode != PropMode::Plain) {
            if (other.m_node == m_node) return false;
            m_node = other.m_node;
            m_mode = other.m_mode;
            return true;
        }
        return set(Reactive<T>(other.get_untracked()));
    }

    template <class F>
    decltype(auto) with_untracked(F&& f) const {
        return reactive::untracked([&]() -> decltype(auto) {
            return reactive::Node(m_node).with<T>("a prop", std::forward<F>(f));
        });
    }
    T get_untracked() const {
        return with_untracked([](const T& v) { return v; });
    }
    // A tracked read: the running computation follows the prop.
    T get() const {
        return reactive::Node(m_node).with<T>("a prop", [](const T& v) { return v; });
    }

    bool operator==(const Prop&) const = default;

private:
    Prop(Handle node, PropMode mode) : m_node(node), m_mode(mode) {}

    void make(Reactive<T> input) {
        if (auto closure = input.closure())
            make_binding(*closure);
        else
            make_plain(std::move(*const_cast<T*>(input.fixed())));
    }
    void make_plain(T value) {
        auto [row, generation] = reactive::owned_signal(reactive::make_value(std::move(value)),
                                                        reactive::Comparator::Custom, &reactive::compare<T>);
        m_node = Handle{row, generation};
        m_mode = PropMode::Plain;
    }
    void make_binding(typename Reactive<T>::Closure closure) {
        auto memo = reactive::computed([closure]() -> T { return (*closure)(); });
        m_node = memo.handle();
        m_mode = PropMode::Binding;
    }

    Handle m_node;
    PropMode m_mode = PropMode::Plain;
};

// A prop handed to a builder binds the receiver to it: each call checks the handle and reads it
// tracked.
template <class T>
Reactive<T> into_reactive(const Prop<T>& prop) {
    Handle node = prop.handle();
    return Reactive<T>(std::make_shared<std::function<T()>>(
        [node] { return reactive::Node(node.expect("a prop")).with<T>("a prop", [](const T& v) { return v; }); }));
}

namespace detail {
template <class T, class D>
tl::expected<T, PropError> by_name(std::optional<call::AnyValue> value, std::string_view name, D&& make_default) {
    if (!value) return T(make_default());
    auto taken = std::move(*value).take<T>();
    if (!taken) return tl::make_unexpected(of_another_type(name));
    return std::move(*taken);
}
}  // namespace detail

// Sets a held prop from a value passed by name (none: the prop's declared default).
template <class T, class D>
tl::expected<bool, PropError> set_held(Prop<T>& prop, std::optional<call::AnyValue> value, std::string_view name,
                                       D&& make_default) {
    auto v = detail::by_name<T>(std::move(value), name, std::forward<D>(make_default));
    if (!v) return tl::make_unexpected(std::move(v.error()));
    return prop.set(Reactive<T>(std::move(*v)));
}

// The same for a prop kept as a plain field rather than a cell: the field is overwritten, and the
// result tells whether it changed.
template <class T, class D>
tl::expected<bool, PropError> set_plain(T& field, std::optional<call::AnyValue> value, std::string_view name,
                                        D&& make_default) {
    auto v = detail::by_name<T>(std::move(value), name, std::forward<D>(make_default));
    if (!v) return tl::make_unexpected(std::move(v.error()));
    bool changed = !(field == *v);
    field = std::move(*v);
    return changed;
}

}  // namespace kiv_core::element::prop

namespace kiv_core::element {
using prop::PropMode;
}
