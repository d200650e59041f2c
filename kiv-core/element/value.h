#pragma once
// The two-way contract through which native types cross into and out of the script (or JSON) world:
// `JsValue<T>::from_js` decodes a T from a host value and reports a `PropError`; `JsValue<T>::to_js`
// encodes a T as a new host value owned by the caller. Every prop type, option record, class
// argument and result implements it, mostly by composing the implementations here: numbers,
// booleans, texts, shared strings, byte lists, lists, optional values, JSON values, maps of texts and
// node references. Decoders never coerce: integers only from finite whole numbers within range,
// texts only from strings, booleans only from booleans; null and undefined both decode as absent.

#include <tl/expected.hpp>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kiv-core/element/js.h"
#include "kiv-core/element/prop_error.h"
#include "kiv-core/element/shared_string.h"

namespace kiv_core::element::value {

using js::JsHost;
using js::JsIn;
using js::JsKind;
using js::JsOwned;
using js::JsRaw;
using js::Result;

template <class T>
using Decoded = tl::expected<T, PropError>;

// Specialised for every type that crosses the boundary. A specialisation provides
//   static Decoded<T> from_js(JsIn value);                       (when the type decodes)
//   static Result<JsOwned> to_js(const T& value, const JsHost&); (when the type encodes)
template <class T, class Enable = void>
struct JsValue;

template <class T>
Decoded<T> from_js(JsIn value) {
    return JsValue<T>::from_js(value);
}
template <class T>
Result<JsOwned> to_js(const T& value, const JsHost& host) {
    return JsValue<T>::to_js(value, host);
}

// Sets `name` on `object`, an object being made, to a value just made: the field takes it over. A
// value that could not be made gives its error.
Result<void> put_field(const JsHost& host, JsRaw object, std::string_view name, Result<JsOwned> made);
// A new object whose one field `name` takes `value` over.
Result<JsOwned> object_with(const JsHost& host, std::string_view name, Result<JsRaw> value);

// The integer range rule: finite, whole, at least `low` and below `high`; −0 gives 0.
std::optional<double> whole_in_range(double number, double low, double high);
// Decodes a number by the range rule with its phrase ("an integer that fits u32").
Decoded<double> decode_integer(JsIn value, std::string_view phrase, double low, double high);

template <>
struct JsValue<bool> {
    static Decoded<bool> from_js(JsIn v);
    static Result<JsOwned> to_js(bool v, const JsHost& host) { return host.own(host.new_bool(v)); }
};
template <>
struct JsValue<double> {
    static Decoded<double> from_js(JsIn v);
    static Result<JsOwned> to_js(double v, const JsHost& host) { return host.own(host.new_number(v)); }
};
template <>
struct JsValue<float> {
    static Decoded<float> from_js(JsIn v);
};
template <>
struct JsValue<int32_t> {
    static Decoded<int32_t> from_js(JsIn v);
    static Result<JsOwned> to_js(int32_t v, const JsHost& host) { return host.own(host.new_number(v)); }
};
template <>
struct JsValue<uint32_t> {
    static Decoded<uint32_t> from_js(JsIn v);
    static Result<JsOwned> to_js(uint32_t v, const JsHost& host) { return host.own(host.new_number(v)); }
};
template <>
struct JsValue<uint16_t> {
    static Decoded<uint16_t> from_js(JsIn v);
};
template <>
struct JsValue<uint64_t> {
    static Decoded<uint64_t> from_js(JsIn v);
    static Result<JsOwned> to_js(uint64_t v, const JsHost& host) {
        return host.own(host.new_number(static_cast<double>(v)));
    }
};

// A word-sized count: decodes with its own phrase, "an integer that fits usize".
struct Usize {
    size_t value = 0;
    bool operator==(const Usize&) const = default;
};
template <>
struct JsValue<Usize> {
    static Decoded<Usize> from_js(JsIn v);
};

template <>
struct JsValue<std::string> {
    static Decoded<std::string> from_js(JsIn v);
    static Result<JsOwned> to_js(std::string_view v, const JsHost& host);
};
template <>
struct JsValue<SharedString> {
    static Decoded<SharedString> from_js(JsIn v);
    static Result<JsOwned> to_js(const SharedString& v, const JsHost& host);
};
template <>
struct JsValue<Json> {
    static Decoded<Json> from_js(JsIn v);
    static Result<JsOwned> to_js(const Json& v, const JsHost& host);
};

// A byte list encodes as the host's byte array.
struct Bytes {
    std::vector<uint8_t> bytes;
};
template <>
struct JsValue<Bytes> {
    static Result<JsOwned> to_js(const Bytes& v, const JsHost& host);
};

// Lists: element errors carry their position, "[{}]: {}".
template <class T>
struct JsValue<std::vector<T>> {
    static Decoded<std::vector<T>> from_js(JsIn v) {
        auto count = v.array_len();
        if (!count) return tl::make_unexpected(PropError(std::move(count.error())));
        if (!*count) return tl::make_unexpected(v.expected("an array"));
        std::vector<T> out;
        out.reserve(std::min<size_t>(**count, 1024));
        for (size_t i = 0; i < **count; ++i) {
            auto item = v.index(i);
            if (!item) return tl::make_unexpected(PropError(std::move(item.error())));
            auto decoded = JsValue<T>::from_js(item->in());
            if (!decoded) return tl::make_unexpected(std::move(decoded.error()).at_index(i));
            out.push_back(std::move(*decoded));
        }
        return out;
    }
    static Result<JsOwned> to_js(const std::vector<T>& list, const JsHost& host) {
        std::vector<JsOwned> made;
        made.reserve(list.size());
        for (const T& item : list) {
            auto value = JsValue<T>::to_js(item, host);
            if (!value) return tl::make_unexpected(std::move(value.error()));  // `made` frees the rest
            made.push_back(std::move(*value));
        }
        std::vector<JsRaw> raws;
        raws.reserve(made.size());
        for (JsOwned& m : made) raws.push_back(std::move(m).into_raw());
        auto array = host.new_array(std::move(raws));
        if (!array) return tl::make_unexpected(std::move(array.error()));
        return host.own(*array);
    }
};

// Optional values: null and undefined decode as absent; absent encodes as null.
template <class T>
struct JsValue<std::optional<T>> {
    static Decoded<std::optional<T>> from_js(JsIn v) {
        if (v.is_nullish()) return std::optional<T>();
        auto inner = JsValue<T>::from_js(v);
        if (!inner) return tl::make_unexpected(std::move(inner.error()));
        return std::optional<T>(std::move(*inner));
    }
    static Result<JsOwned> to_js(const std::optional<T>& v, const JsHost& host) {
        if (!v) return host.own(host.null());
        return JsValue<T>::to_js(*v, host);
    }
};

// Maps of texts, ordered by key.
template <>
struct JsValue<std::map<std::string, std::string>> {
    static Decoded<std::map<std::string, std::string>> from_js(JsIn v);
    static Result<JsOwned> to_js(const std::map<std::string, std::string>& v, const JsHost& host);
};

// A reference to a mounted node.
struct NodeRef {
    uint32_t id = 0;
    bool operator==(const NodeRef&) const = default;

    // Queues the node command that scrolls this node to (x, y). Engine thread, inside a runtime
    // whose executor is set, like every ambient action.
    void scroll_to(float x, float y, bool animated) const;
};
template <>
struct JsValue<NodeRef> {
    static Decoded<NodeRef> from_js(JsIn v);
};

// The collector of script-facing type text: type name to declaration. Every producer in the system
// returns the empty text and adds nothing.
using TsTypes = std::map<std::string_view, std::string>;

// Reads one named field and decodes it as T: absent when the field is missing, or null while
// `decode_null` is false. A decoding error reads "`name`: inner"; a host error passes unchanged.
template <class T>
Decoded<std::optional<T>> object_field(JsIn object, std::string_view name, bool decode_null) {
    auto field = object.field(name);
    if (!field) return tl::make_unexpected(PropError(std::move(field.error())));
    JsKind kind = field->in().kind();
    if (kind == JsKind::Undefined) return std::optional<T>();
    if (!decode_null && kind == JsKind::Null) return std::optional<T>();
    auto decoded = JsValue<T>::from_js(field->in());
    if (!decoded) return tl::make_unexpected(std::move(decoded.error()).at_field(name));
    return std::optional<T>(std::move(*decoded));
}

// Reads a required field: a missing field decodes as undefined and fails with T's own error.
template <class T>
Decoded<T> field_of(JsIn object, std::string_view name) {
    auto field = object.field(name);
    if (!field) return tl::make_unexpected(PropError(std::move(field.error())));
    auto decoded = JsValue<T>::from_js(field->in());
    if (!decoded) return tl::make_unexpected(std::move(decoded.error()).at_field(name));
    return decoded;
}

// The error of a required record field that is absent: "`name` is missing".
PropError missing_field(std::string_view name);

}  // namespace kiv_core::element::value

namespace kiv_core::element {
using value::Decoded;
using value::JsValue;
}  // namespace kiv_core::element
