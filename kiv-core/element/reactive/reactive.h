#pragma once
// The inputs builder methods accept: a fixed value or a shared closure that produces the current
// value on every read, and the conversion of any reactive form (a value, a closure, a cell such as
// a signal, memo or prop) into one. Kept apart from the graph so that light headers can take
// reactive arguments.

#include <concepts>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>
#include <variant>

namespace kiv_core::element::reactive {

// A value that is either fixed or produced by a closure on every read.
template <typename T>
class Reactive {
public:
    using Closure = std::shared_ptr<std::function<T()>>;

    Reactive(T value) : m_form(std::move(value)) {}
    explicit Reactive(Closure closure) : m_form(std::move(closure)) {}

    bool is_fixed() const { return std::holds_alternative<T>(m_form); }
    const T* fixed() const { return std::get_if<T>(&m_form); }
    const Closure* closure() const { return std::get_if<Closure>(&m_form); }

    // The current value: the fixed one, or the closure's answer.
    T get() const {
        if (const T* v = fixed()) return *v;
        return (**closure())();
    }

    // A fixed value is mapped at once; a closure is mapped on each of its calls.
    template <typename F>
    auto map(F f) const -> Reactive<std::decay_t<std::invoke_result_t<F&, T>>> {
        using U = std::decay_t<std::invoke_result_t<F&, T>>;
        if (const T* v = fixed()) return Reactive<U>(f(*v));
        Closure g = *closure();
        return Reactive<U>(std::make_shared<std::function<U()>>([g, f]() mutable { return f((*g)()); }));
    }

private:
    std::variant<T, Closure> m_form;
};

namespace detail {
template <typename T>
struct is_reactive : std::false_type {};
template <typename T>
struct is_reactive<Reactive<T>> : std::true_type {};
}  // namespace detail

// A reactive cell handle (signal, memo, prop): read tracked through `get` at every resolution, so
// a prop argument stays live even when the prop holds a plain value.
template <typename A, typename T>
concept ReactiveCell = requires(const A& a) {
    a.handle();
    { a.get() } -> std::convertible_to<T>;
};

// A closure without arguments that gives a T.
template <typename A, typename T>
concept Producer = std::is_invocable_v<A&> && std::is_convertible_v<std::invoke_result_t<A&>, T>;

// What becomes a `Reactive<T>`: a reactive value, a cell, a closure, or a value that converts to T
// (an owned text to a shared text).
template <typename A, typename T>
concept IntoReactive = detail::is_reactive<std::decay_t<A>>::value || ReactiveCell<std::decay_t<A>, T> ||
    Producer<std::decay_t<A>, T> || std::is_constructible_v<T, A>;

template <typename T, typename A>
requires IntoReactive<A, T> Reactive<T> reactive_of(A&& arg) {
    using D = std::decay_t<A>;
    if constexpr (std::is_same_v<D, Reactive<T>>) {
        return std::forward<A>(arg);
    } else if constexpr (detail::is_reactive<D>::value) {
        return std::forward<A>(arg).map([](auto v) { return T(std::move(v)); });
    } else if constexpr (ReactiveCell<D, T>) {
        D cell = arg;
        return Reactive<T>(std::make_shared<std::function<T()>>([cell] { return T(cell.get()); }));
    } else if constexpr (Producer<D, T>) {
        return Reactive<T>(
            std::make_shared<std::function<T()>>([f = D(std::forward<A>(arg))]() mutable { return T(f()); }));
    } else {
        return Reactive<T>(T(std::forward<A>(arg)));
    }
}

}  // namespace kiv_core::element::reactive
