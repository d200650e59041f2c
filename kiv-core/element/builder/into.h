#pragma once
// The conversions every builder method leans on: an argument of any reactive form into a
// `Reactive<T>` (a fixed value, or a shared function read at each resolution), and any value that
// stands for an element into the `ElNode` it describes.

#include "kiv-core/element/builder/el_node.h"
#include "kiv-core/element/reactive/reactive.h"

#include <concepts>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace kiv_core::element::builder {

using reactive::Reactive;

using reactive::IntoReactive;
using reactive::Producer;
using reactive::reactive_of;
using reactive::ReactiveCell;

// What stands for one element: a description, or a value that gives one (`into_element() &&`).
template <typename A>
concept IntoElement = std::is_same_v<std::decay_t<A>, ElNode> || requires(std::decay_t<A>&& a) {
    { std::move(a).into_element() } -> std::same_as<ElNode>;
};

template <typename A>
requires IntoElement<A> ElNode into_element(A&& a) {
    if constexpr (std::is_same_v<std::decay_t<A>, ElNode>) {
        return std::forward<A>(a);
    } else {
        std::decay_t<A> moved = std::forward<A>(a);
        return std::move(moved).into_element();
    }
}

// What stands for a list of elements: anything iterable whose items are elements, including an
// optional element (zero or one).
template <typename A>
concept IntoElements =
    !IntoElement<A> &&
    (
        requires(std::decay_t<A> & a) {
            requires IntoElement<decltype(*a.begin())>;
            a.end();
        } ||
        requires(std::decay_t<A> & a) {
            typename std::decay_t<A>::value_type;
            requires std::is_same_v<std::decay_t<A>, std::optional<typename std::decay_t<A>::value_type>>;
            requires IntoElement<typename std::decay_t<A>::value_type>;
        });

// Calls `sink` with each element of `items`, in order.
template <typename A, typename F>
requires IntoElements<A>
void for_each_element(A&& items, F&& sink) {
    using D = std::decay_t<A>;
    if constexpr (requires { typename D::value_type; } &&
                  std::is_same_v<D, std::optional<typename D::value_type>>) {
        if (items) sink(into_element(std::move(*items)));
    } else {
        for (auto&& item : items) {
            if constexpr (std::is_lvalue_reference_v<A> &&
                          std::is_copy_constructible_v<std::decay_t<decltype(item)>>) {
                auto copy = item;
                sink(into_element(std::move(copy)));
            } else {
                sink(into_element(std::move(item)));
            }
        }
    }
}

}  // namespace kiv_core::element::builder
