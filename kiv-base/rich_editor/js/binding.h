#pragma once
// The rules every binding of the rich editor's script surface keeps, as helpers the classes and
// modules are written with:
// - arguments are decoded in declaration order; the first failure is the TypeError
//   "{function}: `{argument}`: {reason}" (a member's {function} is "{Class}.{member}");
// - then a method, getter or setter checks `this`: "{Class}.{member}: Illegal invocation: not a {Class}";
// - then the object's cell is used: shared for most members, exclusive for a few; a cell in
//   exclusive use refuses with "{Class} used re-entrantly", a disposed one with "{Class} is disposed";
// - an operation's own failure is one of four kinds: a TypeError, a RangeError or a plain Error
//   with exactly its message, or a service error keeping its own kind, message and fields. A bare
//   message is a plain Error.
// Reasons nest: a field's reason is "`{field}`: {inner}", an element's "[{index}]: {inner}", so a
// failure deep inside an options object names every step on the way.
//
// Everything here runs on the engine thread; the cells' counters guard against re-entrant use
// from within one call, not against threads.

#include "kiv-core/element/class.h"
#include "kiv-core/element/json.h"
#include "kiv-core/element/value.h"

#include <tl/expected.hpp>

#include <array>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

namespace kiv_base::rich_editor::js {

namespace class_ = kiv_core::element::class_;
namespace module = kiv_core::element::module;
using kiv_core::element::Decoded;
using kiv_core::element::Json;
using kiv_core::element::JsHost;
using kiv_core::element::JsIn;
using kiv_core::element::JsKind;
using kiv_core::element::JsOwned;
using kiv_core::element::JsRaw;
using kiv_core::element::PropError;
using kiv_core::element::Thrown;

// A failure of an operation, thrown with its own kind.
using Fail = kiv_core::element::system::JsError;
template <class T>
using Outcome = tl::expected<T, Fail>;

Fail type_error(std::string message);
Fail range_error(std::string message);
Fail plain_error(std::string message);
// A bare message as the failure of an outcome: a plain Error.
inline tl::unexpected<Fail> fail(std::string message) { return tl::make_unexpected(plain_error(std::move(message))); }
inline tl::unexpected<Fail> fail(Fail failure) { return tl::make_unexpected(std::move(failure)); }

// "{Class}.{member}".
std::string member_label(std::string_view class_name, std::string_view member);

// The reason of a value that must be an object of a rich-editor class: "expected a {Class}, got {description}".
PropError expected_class(JsIn value, std::string_view class_name);

// The reason "unknown field `{key}`".
PropError unknown_field(std::string_view key);

// The expected text of a choice among names: "one of \"a\" | \"b\"".
std::string one_of(std::span<const std::string_view> names);

// A record with a fixed set of keys: a value that is not an object fails with
// "expected {what}, got {description}", and the first own key outside `keys` with
// "unknown field `{key}`". Fields are then read by the caller in its own order.
tl::expected<void, PropError> strict_record(JsIn value, std::span<const std::string_view> keys,
                                            std::string_view what = "an object");

// The cell of an object of the class T, or none for any other value.
template <class T>
std::shared_ptr<class_::InstanceCell<T>> cell_of(JsIn value) {
    auto instance = value.host.instance(value.raw);
    if (!instance || instance->type_id() != std::type_index(typeid(class_::InstanceCell<T>))) return nullptr;
    return std::static_pointer_cast<class_::InstanceCell<T>>(instance);
}

// Whether the value is an object of some native class (of any class).
bool is_native_object(JsIn value);

// A class value returned by a binding: a new cell, wrapped as a new script object of its class.
template <class T>
class_::Instance<T> fresh(T value) {
    return class_::Instance<T>(std::make_shared<class_::InstanceCell<T>>(std::move(value)));
}

// Reads a class value's cell for an operation outside a member call (an argument that carries an
// object into an operation): the value, or "{Class} is disposed" / "{Class} used re-entrantly"
// as a plain message.
template <class T, class F>
auto with_value(const std::shared_ptr<class_::InstanceCell<T>>& cell, F&& f)
    -> tl::expected<std::invoke_result_t<F&, const T&>, std::string> {
    auto read = cell->read([&](T& value) {
        const T& shown = value;
        return f(shown);
    });
    if (!read) return tl::make_unexpected(read.error().message());
    if constexpr (std::is_void_v<std::invoke_result_t<F&, const T&>>)
        return {};
    else
        return std::move(*read);
}

// A module function: its arguments decoded in order under the function's own name, then the call,
// then the result converted (an `Outcome`'s failure thrown with its kind).
template <class... A, class F>
tl::expected<JsRaw, Thrown> function(const JsHost& host, std::string_view name,
                                     const std::array<std::string_view, sizeof...(A)>& args, F f) {
    return class_::call_static<A...>(host, name, args, std::move(f));
}

// A method, getter or setter of T that works on its object for its whole length: a shared use
// when `f` takes a `const T&`, an exclusive use when it takes a `T&`.
template <class T, class... A, class F>
tl::expected<JsRaw, Thrown> member(const JsHost& host, std::string_view name,
                                   const std::array<std::string_view, sizeof...(A)>& args, F f) {
    const std::string label = member_label(T::DEF.name, name);
    return class_::call_member<T, A...>(host, label, args, std::move(f));
}

// A member of T that uses its object only to read what it needs (`borrow`, a shared use), gives
// the object back, and then does its work (`work`) with what it read and the arguments, so that
// script callbacks the work reaches may call back into the same object.
template <class T, class... A, class Borrow, class Work>
tl::expected<JsRaw, Thrown> member_then(const JsHost& host, std::string_view name,
                                        const std::array<std::string_view, sizeof...(A)>& args, Borrow borrow,
                                        Work work) {
    const std::string label = member_label(T::DEF.name, name);
    auto decoded = class_::detail::decode_args<A...>(host, label, args, std::index_sequence_for<A...>());
    if (!decoded) return tl::make_unexpected(std::move(decoded.error()));
    auto cell = class_::this_of<T>(host, label);
    if (!cell) return tl::make_unexpected(std::move(cell.error()));
    auto taken = (*cell)->read([&](T& value) {
        const T& shown = value;
        return std::apply([&](A&... a) { return borrow(shown, a...); }, *decoded);
    });
    if (!taken) return tl::make_unexpected(std::move(taken.error()));
    using R = decltype(std::apply([&](A&... a) { return work(std::move(*taken), std::move(a)...); }, *decoded));
    if constexpr (std::is_void_v<R>) {
        std::apply([&](A&... a) { work(std::move(*taken), std::move(a)...); }, *decoded);
        return host.undefined();
    } else {
        return class_::detail::raw_result(
            std::apply([&](A&... a) { return work(std::move(*taken), std::move(a)...); }, *decoded), host);
    }
}

// The type of a class's identity and full name, for its descriptor.
template <class T>
std::type_index type_of() {
    return std::type_index(typeid(T));
}

}  // namespace kiv_base::rich_editor::js
