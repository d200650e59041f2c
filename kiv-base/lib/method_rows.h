#pragma once
// What a methods list expands to: the argument declarations of a method and its call, which
// decodes the arguments in order and runs the body on the method object the view registered.

#include "kiv-core/element/call.h"
#include "kiv-core/element/class.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/thrown.h"

#include <tl/expected.hpp>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

namespace kiv_base::method_rows {

using kiv_core::element::Thrown;
using kiv_core::element::component::MethodArgDecl;
using kiv_core::element::component::MethodOp;
using kiv_core::element::component::MethodResult;
using kiv_core::element::component::TypeText;

// A body's parts: the method object it runs on, what it gives and its arguments' native types.
template <class F>
struct Body;
template <class R, class Api, class... A>
struct Body<R (*)(const Api&, A...)> {
    using Object = Api;
    using Result = R;
    using Args = std::tuple<std::decay_t<A>...>;
};

template <class T>
inline constexpr bool optional_v = false;
template <class T>
inline constexpr bool optional_v<std::optional<T>> = true;

template <class T>
inline constexpr bool expected_v = false;
template <class V, class E>
inline constexpr bool expected_v<tl::expected<V, E>> = true;

// The argument declarations: the list's names and type texts, optional when the type is.
template <auto F, size_t N, size_t... I>
constexpr std::array<MethodArgDecl, N> declared_of(const std::array<std::string_view, N>& names,
                                                   const std::array<TypeText, N>& types,
                                                   std::index_sequence<I...>) {
    using Args = typename Body<decltype(F)>::Args;
    return {MethodArgDecl{names[I], types[I], optional_v<std::tuple_element_t<I, Args>>}...};
}
template <auto F, size_t N>
constexpr std::array<MethodArgDecl, N> declared(const std::array<std::string_view, N>& names,
                                                const std::array<TypeText, N>& types) {
    static_assert(N == std::tuple_size_v<typename Body<decltype(F)>::Args>,
                  "a methods list row names one argument per parameter of its body");
    return declared_of<F>(names, types, std::make_index_sequence<N>());
}

// What a body gave, as a method result.
template <class R>
MethodResult answered(R&& given) {
    using T = std::decay_t<R>;
    if constexpr (expected_v<T>) {
        if (!given) return tl::make_unexpected(Thrown(std::string_view(given.error())));
        if constexpr (std::is_void_v<typename T::value_type>)
            return kiv_core::element::call::to_js_nothing();
        else
            return kiv_core::element::call::to_js_box(std::move(*given));
    } else {
        return kiv_core::element::call::to_js_box(std::forward<R>(given));
    }
}

template <class... A, size_t N>
tl::expected<std::tuple<A...>, Thrown> decoded(std::tuple<A...>*, const kiv_core::element::js::JsHost& host,
                                               std::string_view name,
                                               const std::array<std::string_view, N>& names) {
    return kiv_core::element::class_::detail::decode_args<A...>(host, name, names,
                                                                std::index_sequence_for<A...>());
}

// The call of a row's method: its arguments decoded, then an operation that runs the body once
// against the method object.
template <class Row>
tl::expected<MethodOp, Thrown> call(const kiv_core::element::js::JsHost& host) {
    using B = Body<std::remove_const_t<decltype(Row::BODY)>>;
    auto args = decoded(static_cast<typename B::Args*>(nullptr), host, Row::NAME, Row::NAMES);
    if (!args) return tl::make_unexpected(std::move(args.error()));
    return kiv_core::element::component::method_op<typename B::Object>(
        [args = std::move(*args)](const typename B::Object& api) mutable -> MethodResult {
            return std::apply(
                [&](auto&... a) -> MethodResult {
                    if constexpr (std::is_void_v<typename B::Result>) {
                        Row::BODY(api, std::move(a)...);
                        return kiv_core::element::call::to_js_nothing();
                    } else {
                        return answered(Row::BODY(api, std::move(a)...));
                    }
                },
                args);
        });
}

}  // namespace kiv_base::method_rows
