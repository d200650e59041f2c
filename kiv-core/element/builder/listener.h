#pragma once
// Typed listeners: a component's closure over the value it wants (a press, bounds, a text,
// nothing), shared so that it can run any number of times, together with the owner that was
// current when it was made, under which the engine runs it. An extractor turns a listener over one
// type into a listener over the raw value the engine delivers.

#include "kiv-core/element/builder/any_event.h"
#include "kiv-core/element/reactive/owner.h"

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <typeinfo>
#include <utility>

namespace kiv_core::ops {
class EventPayload;
}

namespace kiv_core::element::builder {

// How a closure is called: with the event value, or without it.
struct OfEvent {};
struct WithoutEvent {};
// The value of a listener that wants nothing.
struct Unit {
    bool operator==(const Unit&) const = default;
};

namespace detail {
// An extractor's result that may hold nothing: an optional, or a value borrowed or built.
template <typename R>
concept maybe_value = requires(const R& r) {
    static_cast<bool>(r);
    *r;
};
}  // namespace detail

// The owner current now: none without a reactive runtime, else the current owner or detached.
std::optional<reactive::Owner> listener_owner();

template <typename T>
class Listener {
public:
    using Fn = std::function<void(const T&)>;

    Listener() = default;
    Listener(std::shared_ptr<const Fn> callback, std::optional<reactive::Owner> owner)
        : m_callback(std::move(callback)), m_owner(owner) {}

    // A closure taking the value.
    template <typename F>
    static Listener of_event(F f) {
        return Listener(std::make_shared<const Fn>(std::move(f)), listener_owner());
    }
    // A closure taking nothing; the value is ignored.
    template <typename F>
    static Listener without_event(F f) {
        return Listener(std::make_shared<const Fn>([f = std::move(f)](const T&) mutable { f(); }),
                        listener_owner());
    }
    static Listener noop() {
        return Listener(std::make_shared<const Fn>([](const T&) {}), listener_owner());
    }

    // A listener over `P` with the same owner: `extract` gives a pointer into the value or an
    // optional value (null or none: the listener does not run), or a plain value it always runs with.
    template <typename P, typename X>
    Listener<P> wrap(X extract) const {
        auto callback = m_callback;
        auto fn = std::make_shared<const std::function<void(const P&)>>([callback, extract](const P& raw) {
            auto got = extract(raw);
            using Got = decltype(got);
            if constexpr (std::is_pointer_v<Got> || detail::maybe_value<Got>) {
                if (got) (*callback)(*got);
            } else {
                (*callback)(got);
            }
        });
        return Listener<P>(std::move(fn), m_owner);
    }

    // The call holds its own reference: a closure may replace the element (and with it this
    // listener) that holds it, and must not be destroyed while it runs.
    void operator()(const T& value) const {
        if (std::shared_ptr<const Fn> held = m_callback) (*held)(value);
    }
    const std::shared_ptr<const Fn>& callback() const { return m_callback; }
    const std::optional<reactive::Owner>& owner() const { return m_owner; }
    explicit operator bool() const { return m_callback != nullptr; }

private:
    std::shared_ptr<const Fn> m_callback;
    std::optional<reactive::Owner> m_owner;
};

// What a closure becomes: chooses the call form from the closure's parameters.
template <typename T, typename F>
Listener<T> into_listener(F f) {
    if constexpr (std::is_invocable_v<F&, const T&>)
        return Listener<T>::of_event(std::move(f));
    else
        return Listener<T>::without_event(std::move(f));
}

// A component's typed event listener over the dynamically typed events components emit: runs only
// for an event of exactly type E.
template <typename E>
Listener<AnyEvent> component_listener(const Listener<E>& typed) {
    return typed.template wrap<AnyEvent>([](const AnyEvent& e) -> const E* {
        return typeid(e) == typeid(E) ? static_cast<const E*>(&e) : nullptr;
    });
}

// Runs `f` only when `extract` finds the payload of one variant of E.
template <typename E, typename X, typename F>
Listener<AnyEvent> component_variant_listener(X extract, F f) {
    auto typed = Listener<E>::of_event([extract, f](const E& e) mutable {
        auto got = extract(e);
        if (got) f(*got);
    });
    return component_listener(typed);
}

}  // namespace kiv_core::element::builder
