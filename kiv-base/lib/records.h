#pragma once
// Building blocks for the script forms of plain records: required and optional keys, names from a
// fixed list, and an object written key by key where the first host error ends the writing.

#include "kiv-core/element/value.h"

#include <array>
#include <optional>
#include <string_view>
#include <utility>

namespace kiv_base::lib::records {

using kiv_core::element::value::Decoded;
using kiv_core::element::value::JsHost;
using kiv_core::element::value::JsIn;
using kiv_core::element::value::JsKind;
using kiv_core::element::value::JsOwned;
using kiv_core::element::value::Result;

// A required key: absent, undefined and null fail with "`name` is missing".
template <class T>
Decoded<T> required(JsIn object, std::string_view name) {
    auto field = kiv_core::element::value::object_field<T>(object, name, false);
    if (!field) return tl::make_unexpected(std::move(field.error()));
    if (!*field) return tl::make_unexpected(kiv_core::element::value::missing_field(name));
    return std::move(**field);
}

// An optional key: absent and null leave the member absent.
template <class T>
Decoded<std::optional<T>> optional(JsIn object, std::string_view name) {
    return kiv_core::element::value::object_field<T>(object, name, false);
}

// One of the names, as the enumerator at its index; anything else fails with `expected`.
template <class E, size_t N>
Decoded<E> one_of(JsIn v, const std::array<std::string_view, N>& names, std::string_view expected) {
    if (v.kind() == JsKind::String) {
        const std::optional<std::string> text = v.as_string();
        for (size_t i = 0; text && i < N; ++i)
            if (*text == names[i]) return E(i);
    }
    return tl::make_unexpected(v.expected(expected));
}

// An object built key by key; the first host error ends it and releases the object.
struct Writer {
    const JsHost& host;
    Result<JsOwned> object() const {
        auto made = host.new_object();
        if (!made) return tl::make_unexpected(std::move(made.error()));
        return host.own(*made);
    }
    Result<void> set(const JsOwned& object, std::string_view name, Result<JsOwned> value) const {
        if (!value) return tl::make_unexpected(std::move(value.error()));
        return host.set_field(object.raw(), name, std::move(*value).into_raw());
    }
};

}  // namespace kiv_base::lib::records

// Binds `var` to `expr`, returning its error from the enclosing decoder when it has one.
#define KIV_RECORD_TRY(var, expr) \
    auto var = (expr);            \
    if (!var) return tl::make_unexpected(std::move(var.error()))

// Sets the key on the object being written, returning the first error.
#define KIV_RECORD_SET(w, out, name, value) \
    if (auto r = (w).set(*(out), name, value); !r) return tl::make_unexpected(std::move(r.error()))
