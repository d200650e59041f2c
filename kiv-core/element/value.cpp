#include "kiv-core/element/value.h"

#include "kiv-core/element/value_writer.h"

#include <cmath>
#include <limits>
#include <vector>

namespace kiv_core::element::value {

Result<void> put_field(const JsHost& host, JsRaw object, std::string_view name, Result<JsOwned> made) {
    if (!made) return tl::make_unexpected(std::move(made.error()));
    return host.set_field(object, name, std::move(*made).into_raw());
}

Result<JsOwned> object_with(const JsHost& host, std::string_view name, Result<JsRaw> value) {
    if (!value) return tl::make_unexpected(std::move(value.error()));
    auto object = host.new_object();
    if (!object) return tl::make_unexpected(std::move(object.error()));
    JsOwned owned = host.own(*object);
    auto set = host.set_field(owned.raw(), name, *value);
    if (!set) return tl::make_unexpected(std::move(set.error()));
    return owned;
}

std::optional<double> whole_in_range(double number, double low, double high) {
    if (!std::isfinite(number) || std::trunc(number) != number) return std::nullopt;
    if (number < low || number >= high) return std::nullopt;
    return number == 0 ? 0.0 : number;  // −0 gives 0
}

Decoded<double> decode_integer(JsIn value, std::string_view phrase, double low, double high) {
    auto number = value.as_number();
    if (!number) return tl::make_unexpected(value.expected("a number"));
    auto whole = whole_in_range(*number, low, high);
    if (!whole) return tl::make_unexpected(value.expected(phrase));
    return *whole;
}

namespace {

// Every whole number below 2^53 is exact as a 64-bit float: there the number is the integer itself.
constexpr double FLOAT_EXACT_BELOW = 9007199254740992.0;
constexpr double TWO_TO_64 = 18446744073709551616.0;

// An unsigned 64-bit integer, exact where the host keeps the digits it was given: a JSON document
// holds each integer of its text exactly, while a script number is a 64-bit float, decoded by the
// range rule (2^64 − 1 is the float 2^64 there, out of range).
Decoded<uint64_t> decode_u64(JsIn value, std::string_view phrase) {
    auto number = value.as_number();
    if (!number) return tl::make_unexpected(value.expected("a number"));
    if (*number >= FLOAT_EXACT_BELOW && *number <= TWO_TO_64) {
        auto exact = value.to_json();
        if (exact && exact->is_number_unsigned()) return exact->get<uint64_t>();
        if (exact && exact->is_number_integer() && exact->get<int64_t>() >= 0) return uint64_t(exact->get<int64_t>());
    }
    auto whole = whole_in_range(*number, 0, TWO_TO_64);
    if (!whole) return tl::make_unexpected(value.expected(phrase));
    return static_cast<uint64_t>(*whole);
}

}  // namespace

Decoded<bool> JsValue<bool>::from_js(JsIn v) {
    if (auto b = v.as_bool()) return *b;
    return tl::make_unexpected(v.expected("a boolean"));
}

Decoded<double> JsValue<double>::from_js(JsIn v) {
    if (auto n = v.as_number()) return *n;
    return tl::make_unexpected(v.expected("a number"));
}

Decoded<float> JsValue<float>::from_js(JsIn v) {
    if (auto n = v.as_number()) return static_cast<float>(*n);
    return tl::make_unexpected(v.expected("a number"));
}

Decoded<int32_t> JsValue<int32_t>::from_js(JsIn v) {
    return decode_integer(v, "an integer that fits i32", -2147483648.0, 2147483648.0).map([](double d) {
        return static_cast<int32_t>(d);
    });
}

Decoded<uint32_t> JsValue<uint32_t>::from_js(JsIn v) {
    return decode_integer(v, "an integer that fits u32", 0, 4294967296.0).map([](double d) {
        return static_cast<uint32_t>(d);
    });
}

Decoded<uint16_t> JsValue<uint16_t>::from_js(JsIn v) {
    return decode_integer(v, "an integer that fits u16", 0, 65536.0).map([](double d) {
        return static_cast<uint16_t>(d);
    });
}

Decoded<uint64_t> JsValue<uint64_t>::from_js(JsIn v) { return decode_u64(v, "an integer that fits u64"); }

Decoded<Usize> JsValue<Usize>::from_js(JsIn v) {
    auto n = decode_u64(v, "an integer that fits usize");
    if (!n) return tl::make_unexpected(std::move(n.error()));
    if (*n > std::numeric_limits<size_t>::max()) return tl::make_unexpected(v.expected("an integer that fits usize"));
    return Usize{static_cast<size_t>(*n)};
}

Decoded<std::string> JsValue<std::string>::from_js(JsIn v) {
    if (auto s = v.as_string()) return std::move(*s);
    return tl::make_unexpected(v.expected("a string"));
}

Result<JsOwned> JsValue<std::string>::to_js(std::string_view v, const JsHost& host) {
    return host.new_string(v).map([&](JsRaw r) { return host.own(r); });
}

Decoded<SharedString> JsValue<SharedString>::from_js(JsIn v) {
    if (auto s = v.as_string()) return SharedString(*s);
    return tl::make_unexpected(v.expected("a string"));
}

Result<JsOwned> JsValue<SharedString>::to_js(const SharedString& v, const JsHost& host) {
    return host.new_string(v.view()).map([&](JsRaw r) { return host.own(r); });
}

Decoded<Json> JsValue<Json>::from_js(JsIn v) {
    if (v.kind() == JsKind::Undefined) return Json(nullptr);
    auto j = v.to_json();
    if (!j) return tl::make_unexpected(PropError(std::move(j.error())));
    return std::move(*j);
}

Result<JsOwned> JsValue<Json>::to_js(const Json& v, const JsHost& host) {
    return host.json(v).map([&](JsRaw r) { return host.own(r); });
}

Result<JsOwned> JsValue<Bytes>::to_js(const Bytes& v, const JsHost& host) {
    return host.new_bytes(v.bytes).map([&](JsRaw r) { return host.own(r); });
}

Decoded<std::map<std::string, std::string>> JsValue<std::map<std::string, std::string>>::from_js(JsIn v) {
    if (v.kind() != JsKind::Object) return tl::make_unexpected(v.expected("an object of strings"));
    auto j = v.to_json();
    if (!j) return tl::make_unexpected(PropError(std::move(j.error())));
    if (!j->is_object()) return tl::make_unexpected(v.expected("an object of strings"));
    std::map<std::string, std::string> out;
    for (auto it = j->begin(); it != j->end(); ++it) {
        if (!it->is_string()) return tl::make_unexpected(PropError::expected("a string", *it));
        out.emplace(it.key(), it->get<std::string>());
    }
    return out;
}

Result<JsOwned> JsValue<std::map<std::string, std::string>>::to_js(const std::map<std::string, std::string>& v,
                                                                   const JsHost& host) {
    auto object = host.new_object();
    if (!object) return tl::make_unexpected(std::move(object.error()));
    JsOwned owned = host.own(*object);
    for (const auto& [key, text] : v) {
        auto s = host.new_string(text);
        if (!s) return tl::make_unexpected(std::move(s.error()));
        auto set = host.set_field(owned.raw(), key, *s);
        if (!set) return tl::make_unexpected(std::move(set.error()));
    }
    return owned;
}

Decoded<NodeRef> JsValue<NodeRef>::from_js(JsIn v) {
    if (auto id = v.host.node(v.raw)) return NodeRef{*id};
    return tl::make_unexpected(v.expected("a node"));
}

PropError missing_field(std::string_view name) { return PropError(fmt::format("`{}` is missing", name)); }

}  // namespace kiv_core::element::value

namespace kiv_core::element::js {

namespace {

// The parts as a JSON value: containers are filled in place, each under the key written last.
class JsonValueWriter final : public ValueWriter {
public:
    void begin_object() override { open(Json::object()); }
    void key(std::string_view name) override { m_key.assign(name); }
    void begin_array() override { open(Json::array()); }
    void end() override {
        if (!m_open.empty()) m_open.pop_back();
    }
    void string(std::string_view text) override { put(Json(std::string(text))); }
    void integer(int64_t value) override { put(Json(value)); }
    void unsigned_integer(uint64_t value) override { put(Json(value)); }
    void number(double value) override { put(Json(value)); }
    void boolean(bool value) override { put(Json(value)); }
    void null() override { put(Json(nullptr)); }
    void json(const Json& value) override { put(value); }

    Json take() { return std::move(m_out); }

private:
    Json* put(Json value) {
        if (m_open.empty()) {
            m_out = std::move(value);
            return &m_out;
        }
        Json& top = *m_open.back();
        if (top.is_array()) {
            top.push_back(std::move(value));
            return &top.back();
        }
        Json& slot = top[m_key];
        slot = std::move(value);
        return &slot;
    }
    void open(Json empty) { m_open.push_back(put(std::move(empty))); }

    Json m_out;
    std::vector<Json*> m_open;
    std::string m_key;
};

}  // namespace

Json written_json(const ValueSource& source) {
    JsonValueWriter writer;
    source(writer);
    return writer.take();
}

Result<JsRaw> write_value(const JsHost& host, const ValueSource& source) {
    if (const auto* writes = dynamic_cast<const WritesValues*>(&host)) return writes->write_value(source);
    return host.json(written_json(source));
}

}  // namespace kiv_core::element::js
