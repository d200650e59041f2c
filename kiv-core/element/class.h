#pragma once
// Native classes offered to scripts: a class description (`ClassDef`) with its members, the cell of
// one live instance (`InstanceCell<T>`, shared by every script object that wraps it and every
// `Instance<T>`), and the glue pieces a member call is made of: decoding arguments before `this`,
// resolving `this`, refusing re-entrant use and disposed instances with exact messages, and turning
// results into script values.

#include <tl/expected.hpp>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <typeindex>
#include <utility>
#include <vector>

#include "kiv-core/element/callback.h"
#include "kiv-core/element/module.h"
#include "kiv-core/element/thrown.h"
#include "kiv-core/element/value.h"

namespace kiv_core::element::class_ {

using js::JsHost;
using js::JsIn;
using js::JsOwned;
using js::JsRaw;

enum class MemberKind : uint8_t { Constructor = 0, Method = 1, Getter = 2, Setter = 3, Static = 4 };

// A member: the fields of a module function, with its member kind in place of the getter flag.
struct Member {
    module::Call call;
    std::string_view name;
    std::string_view doc;
    std::span<const module::ArgDecl> args;
    void (*classes)(std::vector<const ClassDef*>&) = nullptr;
    std::span<const module::Overload> overloads;
    module::TypeText result = nullptr;
    MemberKind member_kind = MemberKind::Method;
};

struct ClassDef {
    std::string_view name;
    std::string_view doc;
    std::type_index (*type_id)();
    std::string_view (*type_name)();
    std::span<const Member> members;
    // A plain record class (such as `Stats`): each new script object carries its getters' values
    // as own properties, so enumeration and JSON see them.
    bool data_class = false;

    // The first constructor member, in declaration order.
    const Member* constructor() const;
};

// How the value host sees any instance cell.
class ClassInstance {
public:
    virtual ~ClassInstance() = default;
    virtual std::type_index type_id() const = 0;
    virtual const ClassDef& def() const = 0;
    // Nothing, or the refusal "{} used re-entrantly" while the instance is in use.
    virtual std::optional<std::string> dispose() = 0;
    virtual bool disposed() const = 0;
    // Shows the visitor every script callback the instance keeps.
    virtual void trace(const std::function<void(const callback::CallbackHandle&)>& visitor) const = 0;
};

// The error texts of misuse.
std::string not_an_instance(JsIn value, std::string_view class_name);
Thrown disposed_error(std::string_view class_name);
std::string reentrant(std::string_view class_name);
Thrown illegal_invocation(std::string_view label, std::string_view class_name);

// The cell of one native instance: the T from construction until disposal, and a borrow state that
// refuses re-entrant use (a callback the member runs calling back into the same instance).
template <class T>
class InstanceCell final : public ClassInstance {
public:
    explicit InstanceCell(T value) : m_value(std::move(value)) {}

    std::type_index type_id() const override { return typeid(InstanceCell<T>); }
    const ClassDef& def() const override { return T::DEF; }
    std::optional<std::string> dispose() override {
        if (m_readers != 0 || m_writer) return reentrant(T::DEF.name);
        [[maybe_unused]] std::optional<T> gone = std::move(m_value);  // dropped last, with the cell already empty
        m_value.reset();
        return std::nullopt;
    }
    bool disposed() const override { return !m_writer && !m_value.has_value(); }
    void trace(const std::function<void(const callback::CallbackHandle&)>&) const override {}

    // Runs `f` with the instance borrowed for reading; refuses a cell held by a writer or disposed.
    template <class F>
    auto read(F&& f) -> tl::expected<std::invoke_result_t<F&, T&>, Thrown> {
        using R = std::invoke_result_t<F&, T&>;
        if (m_writer) return tl::make_unexpected(Thrown::type_error(reentrant(T::DEF.name)));
        if (!m_value) return tl::make_unexpected(disposed_error(T::DEF.name));
        ++m_readers;
        struct Release {
            int& readers;
            ~Release() { --readers; }
        } release{m_readers};
        if constexpr (std::is_void_v<R>) {
            f(*m_value);
            return {};
        } else {
            return f(*m_value);
        }
    }

    // Runs `f` with the instance borrowed for writing: no other use of it (a read, a write or a
    // disposal) is possible until `f` returns.
    template <class F>
    auto write(F&& f) -> tl::expected<std::invoke_result_t<F&, T&>, Thrown> {
        using R = std::invoke_result_t<F&, T&>;
        if (m_writer || m_readers != 0) return tl::make_unexpected(Thrown::type_error(reentrant(T::DEF.name)));
        if (!m_value) return tl::make_unexpected(disposed_error(T::DEF.name));
        m_writer = true;
        struct Release {
            bool& writer;
            ~Release() { writer = false; }
        } release{m_writer};
        if constexpr (std::is_void_v<R>) {
            f(*m_value);
            return {};
        } else {
            return f(*m_value);
        }
    }

private:
    std::optional<T> m_value;
    int m_readers = 0;
    bool m_writer = false;
};

// A typed handle on an existing instance cell.
template <class T>
class Instance {
public:
    explicit Instance(std::shared_ptr<InstanceCell<T>> cell) : m_cell(std::move(cell)) {}
    const std::shared_ptr<InstanceCell<T>>& cell() const { return m_cell; }

private:
    std::shared_ptr<InstanceCell<T>> m_cell;
};

// Argument decoding: the value decoding of the type, or the instance check for `Instance<T>`.
template <class T>
struct Arg {
    static value::Decoded<T> from_js(JsIn v) { return value::JsValue<T>::from_js(v); }
};
template <class T>
struct Arg<Instance<T>> {
    static value::Decoded<Instance<T>> from_js(JsIn v) {
        auto instance = v.host.instance(v.raw);
        if (!instance || instance->type_id() != std::type_index(typeid(InstanceCell<T>)))
            return tl::make_unexpected(PropError(not_an_instance(v, T::DEF.name)));
        return Instance<T>(std::static_pointer_cast<InstanceCell<T>>(instance));
    }
};
template <class A, class R>
struct Arg<callback::Callback<A, R>> {
    static value::Decoded<callback::Callback<A, R>> from_js(JsIn v) { return callback::Callback<A, R>::from_js(v); }
};

// Decodes argument `position` of the current call; the first failure becomes the bad-argument error.
template <class T>
tl::expected<T, Thrown> arg(const JsHost& host, size_t position, std::string_view label, std::string_view name) {
    JsOwned value = host.own(host.arg(position));
    auto decoded = Arg<T>::from_js(value.in());
    if (!decoded) return tl::make_unexpected(bad_arg(std::move(decoded.error()), label, name));
    return std::move(*decoded);
}

// Result conversion: nothing is undefined; an instance is wrapped; a value encodes itself.
template <class T>
struct Ret {
    static js::Result<JsOwned> into_js(T value, const JsHost& host) { return value::JsValue<T>::to_js(value, host); }
};
template <>
struct Ret<callback::Nothing> {
    static js::Result<JsOwned> into_js(callback::Nothing, const JsHost& host) { return host.own(host.undefined()); }
};
template <class T>
struct Ret<Instance<T>> {
    static js::Result<JsOwned> into_js(Instance<T> value, const JsHost& host) {
        return host.wrap(value.cell()).map([&](JsRaw r) { return host.own(r); });
    }
};
template <class T>
struct Ret<std::vector<Instance<T>>> {
    static js::Result<JsOwned> into_js(std::vector<Instance<T>> values, const JsHost& host) {
        std::vector<JsOwned> made;
        for (auto& v : values) {
            auto w = host.wrap(v.cell());
            if (!w) return tl::make_unexpected(std::move(w.error()));
            made.push_back(host.own(*w));
        }
        std::vector<JsRaw> raws;
        for (auto& m : made) raws.push_back(std::move(m).into_raw());
        return host.new_array(std::move(raws)).map([&](JsRaw r) { return host.own(r); });
    }
};
template <>
struct Ret<system::Stop> {
    // A script function that runs the unsubscribe action at most once: when called, or when the
    // script scope that received it is cleaned up, whichever comes first.
    static js::Result<JsOwned> into_js(system::Stop stop, const JsHost& host);
};

// Resolves the instance behind the call's `this`.
template <class T>
tl::expected<std::shared_ptr<InstanceCell<T>>, Thrown> this_of(const JsHost& host, std::string_view label) {
    JsOwned self = host.own(host.this_());
    auto instance = host.instance(self.raw());
    if (!instance || instance->type_id() != std::type_index(typeid(InstanceCell<T>)))
        return tl::make_unexpected(illegal_invocation(label, T::DEF.name));
    return std::static_pointer_cast<InstanceCell<T>>(instance);
}

// A new T in a new cell, wrapped by the host.
template <class T>
js::Result<JsOwned> class_into_js(T value, const JsHost& host) {
    auto cell = std::make_shared<InstanceCell<T>>(std::move(value));
    return host.wrap(std::move(cell)).map([&](JsRaw r) { return host.own(r); });
}

// The result of a constructor: an error unchanged; a T bound to the object under construction.
template <class T>
tl::expected<JsOwned, Thrown> construct_result(tl::expected<T, system::JsError> result, const JsHost& host) {
    if (!result) return tl::make_unexpected(Thrown(std::move(result.error())));
    auto made = host.construct(std::make_shared<InstanceCell<T>>(std::move(*result)));
    if (!made) return tl::make_unexpected(Thrown(made.error()));
    return host.own(*made);
}

// The result of a synchronous member or function: an error becomes a `Thrown`; a value is converted.
template <class R, class E>
tl::expected<JsOwned, Thrown> ret_result(tl::expected<R, E> result, const JsHost& host) {
    if (!result) {
        if constexpr (std::is_convertible_v<E, std::string_view>)
            return tl::make_unexpected(Thrown(std::string_view(result.error())));
        else
            return tl::make_unexpected(Thrown(std::move(result.error())));
    }
    auto converted = Ret<R>::into_js(std::move(*result), host);
    if (!converted) return tl::make_unexpected(Thrown(converted.error()));
    return std::move(*converted);
}

namespace detail {

// Decodes the arguments in declaration order; the first failure ends the decoding.
template <class... A, size_t... I>
tl::expected<std::tuple<A...>, Thrown> decode_args([[maybe_unused]] const JsHost& host,
                                                   [[maybe_unused]] std::string_view label,
                                                   [[maybe_unused]] const std::array<std::string_view, sizeof...(A)>& names,
                                                   std::index_sequence<I...>) {
    std::tuple<std::optional<A>...> slots;
    std::optional<Thrown> failure;
    (
        [&] {
            if (failure) return;
            auto decoded = arg<A>(host, I, label, names[I]);
            if (decoded)
                std::get<I>(slots).emplace(std::move(*decoded));
            else
                failure.emplace(std::move(decoded.error()));
        }(),
        ...);
    if (failure) return tl::make_unexpected(std::move(*failure));
    return std::tuple<A...>(std::move(*std::get<I>(slots))...);
}

template <class R>
struct is_expected : std::false_type {};
template <class V, class E>
struct is_expected<tl::expected<V, E>> : std::true_type {};

// A native member's result as a script value: nothing is undefined, an error becomes a `Thrown`,
// anything else converts with its `Ret`.
template <class R>
tl::expected<JsRaw, Thrown> raw_result(R result, const JsHost& host) {
    tl::expected<JsOwned, Thrown> converted = [&] {
        if constexpr (is_expected<R>::value)
            return ret_result(std::move(result), host);
        else
            return ret_result(tl::expected<R, system::JsError>(std::move(result)), host);
    }();
    if (!converted) return tl::make_unexpected(std::move(converted.error()));
    return std::move(*converted).into_raw();
}

template <class F, class... A>
auto invoke_unpacked(F& f, std::tuple<A...>& args) {
    return std::apply([&](A&... a) { return f(std::move(a)...); }, args);
}

}  // namespace detail

// The glue of one member call (a method, a getter or a setter), assembled in the order scripts can
// rely on: the arguments, each decoded by its `Arg` (the first failure is reported as that
// argument's error, even when `this` is wrong too); then `this`, which must be an instance of T;
// then the borrow of the instance (for reading when `member` takes a `const T&`, else for writing),
// refused while the instance is in use or after it was disposed; the call; and, with the borrow
// given back, the conversion of the result. `label` is "Class.member"; `names` are the argument
// names in order; `member` takes the instance and then the decoded arguments:
//     call_member<Counter, int32_t>(host, "Counter.add", {"amount"}, [](Counter& c, int32_t n) { … })
template <class T, class... A, class F>
tl::expected<JsRaw, Thrown> call_member(const JsHost& host, std::string_view label,
                                        const std::array<std::string_view, sizeof...(A)>& names, F member) {
    auto args = detail::decode_args<A...>(host, label, names, std::index_sequence_for<A...>());
    if (!args) return tl::make_unexpected(std::move(args.error()));
    auto cell = this_of<T>(host, label);
    if (!cell) return tl::make_unexpected(std::move(cell.error()));
    auto call = [&](auto& value) {
        return std::apply([&](A&... a) { return member(value, std::move(a)...); }, *args);
    };
    if constexpr (std::is_invocable_v<F&, const T&, A...>) {
        auto result = (*cell)->read([&](T& value) {
            const T& shown = value;
            return call(shown);
        });
        if (!result) return tl::make_unexpected(std::move(result.error()));
        if constexpr (std::is_void_v<typename decltype(result)::value_type>)
            return host.undefined();
        else
            return detail::raw_result(std::move(*result), host);
    } else {
        auto result = (*cell)->write([&](T& value) { return call(value); });
        if (!result) return tl::make_unexpected(std::move(result.error()));
        if constexpr (std::is_void_v<typename decltype(result)::value_type>)
            return host.undefined();
        else
            return detail::raw_result(std::move(*result), host);
    }
}

// The glue of a static function: the arguments, the call, the conversion.
template <class... A, class F>
tl::expected<JsRaw, Thrown> call_static(const JsHost& host, std::string_view label,
                                        const std::array<std::string_view, sizeof...(A)>& names, F function) {
    auto args = detail::decode_args<A...>(host, label, names, std::index_sequence_for<A...>());
    if (!args) return tl::make_unexpected(std::move(args.error()));
    using R = decltype(detail::invoke_unpacked(function, *args));
    if constexpr (std::is_void_v<R>) {
        detail::invoke_unpacked(function, *args);
        return host.undefined();
    } else {
        return detail::raw_result(detail::invoke_unpacked(function, *args), host);
    }
}

// The glue of a constructor: the arguments, the native constructor (a T or a `JsError`), and the
// new instance bound to the object under construction.
template <class T, class... A, class F>
tl::expected<JsRaw, Thrown> call_constructor(const JsHost& host, std::string_view label,
                                             const std::array<std::string_view, sizeof...(A)>& names, F make) {
    auto args = detail::decode_args<A...>(host, label, names, std::index_sequence_for<A...>());
    if (!args) return tl::make_unexpected(std::move(args.error()));
    tl::expected<T, system::JsError> made = detail::invoke_unpacked(make, *args);
    auto bound = construct_result<T>(std::move(made), host);
    if (!bound) return tl::make_unexpected(std::move(bound.error()));
    return std::move(*bound).into_raw();
}

// A JSON result handed on for later conversion.
inline tl::expected<call::BoxedToJs, Thrown> boxed_result(tl::expected<Json, system::JsError> result) {
    if (!result) return tl::make_unexpected(Thrown(std::move(result.error())));
    return call::to_js_box(std::move(*result));
}

}  // namespace kiv_core::element::class_
