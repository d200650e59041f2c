#include "kiv-core/element/json_host.h"

#include <cmath>

#include "kiv-core/fatal.h"

namespace kiv_core::element::json_host {

namespace {

JsRaw handle_of(size_t index) { return JsRaw{static_cast<uint64_t>(index), 0}; }

// The document an entry holds, its own or a borrowed one; none for undefined and functions.
const Json* json_in(const JsonHost::Val& val) {
    if (auto* j = std::get_if<Json>(&val)) return j;
    if (auto* b = std::get_if<JsonHost::Borrowed>(&val)) return b->json;
    return nullptr;
}

// A copy of an entry as JSON: undefined and functions have no JSON form and become null.
Json as_json(const JsonHost::Val& val) {
    if (const Json* j = json_in(val)) return *j;
    return Json(nullptr);
}

}  // namespace

template <class F>
auto JsonHost::with_table(F&& f) const {
    if (m_held) fatal("The JSON host's value table was used while it was held for writing.");
    m_held = true;
    struct Release {
        bool& held;
        ~Release() { held = false; }
    } release{m_held};
    return f(m_vals);
}

size_t JsonHost::checked(JsRaw handle, const std::vector<Val>& table) const {
    if (handle.b != 0 || handle.a >= table.size())
        fatal("A value handle was given to a JSON host that did not make it.");
    return size_t(handle.a);
}

const Json* JsonHost::json_of(JsRaw handle, std::vector<Val>& table) const {
    return json_in(table[checked(handle, table)]);
}

JsRaw JsonHost::put(Val val) const {
    return with_table([&](std::vector<Val>& table) {
        table.push_back(std::move(val));
        return handle_of(table.size() - 1);
    });
}

JsonHost::Val JsonHost::val(JsRaw handle) const {
    return with_table([&](std::vector<Val>& table) -> Val {
        json_of(handle, table);  // checks the handle
        return table[handle.a];
    });
}

size_t JsonHost::entry_count() const { return m_vals.size(); }

// Decoding reads a part, decodes it and drops it before reading the next, so the part dropped is
// almost always the newest entry: giving that one back keeps the table as deep as the document
// instead of as long as it, and a long array never makes the table grow. Older entries stay until
// the host goes.
void JsonHost::free(JsRaw value) const {
    with_table([&](std::vector<Val>& t) {
        if (value.b == 0 && value.a + 1 == t.size()) t.pop_back();
    });
}

JsKind JsonHost::kind(JsRaw value) const {
    return with_table([&](std::vector<Val>& t) { return kind_of(t[checked(value, t)]); });
}

JsKind JsonHost::kind_of(const Val& v) {
    if (std::holds_alternative<Undefined>(v)) return JsKind::Undefined;
    if (std::holds_alternative<Function>(v) || std::holds_alternative<Held>(v)) return JsKind::Function;
    const Json& j = *json_in(v);
    switch (j.type()) {
    case Json::value_t::null: return JsKind::Null;
    case Json::value_t::boolean: return JsKind::Bool;
    case Json::value_t::string: return JsKind::String;
    case Json::value_t::array: return JsKind::Array;
    case Json::value_t::object: return JsKind::Object;
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: return JsKind::Number;
    default: return JsKind::Object;
    }
}

std::optional<bool> JsonHost::bool_(JsRaw value) const {
    return with_table([&](std::vector<Val>& t) -> std::optional<bool> {
        const Json* j = json_of(value, t);
        if (j && j->is_boolean()) return j->get<bool>();
        return std::nullopt;
    });
}

std::optional<double> JsonHost::number(JsRaw value) const {
    return with_table([&](std::vector<Val>& t) -> std::optional<double> {
        const Json* j = json_of(value, t);
        if (j && j->is_number()) return j->get<double>();
        return std::nullopt;
    });
}

std::optional<std::string> JsonHost::string(JsRaw value) const {
    return with_table([&](std::vector<Val>& t) -> std::optional<std::string> {
        const Json* j = json_of(value, t);
        if (j && j->is_string()) return j->get<std::string>();
        return std::nullopt;
    });
}

std::optional<std::vector<uint8_t>> JsonHost::bytes(JsRaw value) const {
    return with_table([&](std::vector<Val>& t) -> std::optional<std::vector<uint8_t>> {
        const Json* j = json_of(value, t);
        if (!j || !j->is_array()) return std::nullopt;
        std::vector<uint8_t> out;
        out.reserve(j->size());
        for (const Json& e : *j) {
            // Only numbers written as integers count as bytes: 2.0 is not a byte.
            if (e.is_number_unsigned()) {
                if (e.get<uint64_t>() > 255) return std::nullopt;
                out.push_back(static_cast<uint8_t>(e.get<uint64_t>()));
            } else if (e.is_number_integer()) {
                int64_t n = e.get<int64_t>();
                if (n < 0 || n > 255) return std::nullopt;
                out.push_back(static_cast<uint8_t>(n));
            } else {
                return std::nullopt;
            }
        }
        return out;
    });
}

Result<std::optional<size_t>> JsonHost::len(JsRaw value) const {
    return with_table([&](std::vector<Val>& t) -> std::optional<size_t> {
        const Json* j = json_of(value, t);
        if (j && j->is_array()) return j->size();
        return std::nullopt;
    });
}

// Reads borrow the entry they look at and hand out the part they find: a part of a borrowed
// document is borrowed in turn (it lives as long as the document), a part of an owned entry is
// copied (the entry may still be written to). Decoding a borrowed document thus copies none of it,
// and decoding an owned one costs its size, not its size times its number of parts.
namespace {
using PartRead = std::variant<std::monostate, Json, const Json*>;
JsRaw put_part(const JsonHost& host, PartRead part) {
    if (auto* lent = std::get_if<const Json*>(&part)) return host.borrow(**lent);
    if (auto* own = std::get_if<Json>(&part)) return host.value(std::move(*own));
    return host.undefined();
}
PartRead part_of(const JsonHost::Val& entry, const Json* part) {
    if (!part) return std::monostate{};
    if (std::holds_alternative<JsonHost::Borrowed>(entry)) return part;
    return Json(*part);
}
}  // namespace

Result<JsRaw> JsonHost::index(JsRaw value, size_t position) const {
    PartRead part = with_table([&](std::vector<Val>& t) -> PartRead {
        const Json* j = json_of(value, t);
        if (!j || !j->is_array() || position >= j->size()) return std::monostate{};
        return part_of(t[size_t(value.a)], &(*j)[position]);
    });
    return put_part(*this, std::move(part));
}

Result<JsRaw> JsonHost::field(JsRaw value, std::string_view name) const {
    PartRead part = with_table([&](std::vector<Val>& t) -> PartRead {
        const Json* j = json_of(value, t);
        if (!j || !j->is_object()) return std::monostate{};
        auto it = j->find(name);
        if (it == j->end()) return std::monostate{};
        return part_of(t[size_t(value.a)], &*it);
    });
    return put_part(*this, std::move(part));
}

Result<std::vector<std::string>> JsonHost::keys(JsRaw value) const {
    return with_table([&](std::vector<Val>& t) {
        std::vector<std::string> out;
        const Json* j = json_of(value, t);
        if (j && j->is_object())
            for (auto it = j->begin(); it != j->end(); ++it) out.push_back(it.key());
        return out;
    });
}

std::optional<double> JsonHost::date(JsRaw value) const {
    return with_table([&](std::vector<Val>& t) -> std::optional<double> {
        const Json* j = json_of(value, t);
        if (!j || !j->is_object()) return std::nullopt;
        auto it = j->find("$date");
        if (it == j->end() || !it->is_number()) return std::nullopt;
        return it->get<double>();
    });
}

// A part of a document as the primitive it stands for: dates are objects holding "$date".
static js::JsPrimitive json_host_primitive(const Json& j) {
    switch (j.type()) {
    case Json::value_t::boolean: return js::JsPrimitive::of_bool(j.get<bool>());
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: return js::JsPrimitive::of_number(j.get<double>());
    case Json::value_t::string: return js::JsPrimitive::of_string(j.get<std::string>());
    case Json::value_t::object: {
        const auto it = j.find("$date");
        if (it != j.end() && it->is_number()) return js::JsPrimitive::of_date(it->get<double>());
        return js::JsPrimitive::empty();
    }
    default: return js::JsPrimitive::empty();
    }
}

// The primitives of an array or object read in place: no part is copied into the table first.
Result<std::optional<std::vector<js::JsPrimitive>>> JsonHost::primitives(JsRaw value) const {
    return with_table([&](std::vector<Val>& t) -> std::optional<std::vector<js::JsPrimitive>> {
        const Json* j = json_of(value, t);
        if (!j || !j->is_array()) return std::nullopt;
        std::vector<js::JsPrimitive> out;
        out.reserve(j->size());
        for (const Json& e : *j) out.push_back(json_host_primitive(e));
        return out;
    });
}

Result<std::vector<std::pair<std::string, js::JsPrimitive>>> JsonHost::primitive_entries(JsRaw value) const {
    return with_table([&](std::vector<Val>& t) {
        std::vector<std::pair<std::string, js::JsPrimitive>> out;
        const Json* j = json_of(value, t);
        if (j && j->is_object()) {
            out.reserve(j->size());
            for (auto it = j->begin(); it != j->end(); ++it) out.emplace_back(it.key(), json_host_primitive(it.value()));
        }
        return out;
    });
}

Result<Json> JsonHost::to_json(JsRaw value) const {
    return with_table([&](std::vector<Val>& t) { return as_json(t[checked(value, t)]); });
}

std::string JsonHost::describe(JsRaw value) const {
    return with_table([&](std::vector<Val>& t) -> std::string {
        const Val& v = t[checked(value, t)];
        if (std::holds_alternative<Undefined>(v)) return "undefined";
        if (std::holds_alternative<Function>(v) || std::holds_alternative<Held>(v)) return "[Function]";
        return json_text(*json_in(v));
    });
}

JsRaw JsonHost::node_value(uint32_t) const { return put(Val(Json(nullptr))); }
JsRaw JsonHost::undefined() const { return put(Val(Undefined{})); }
JsRaw JsonHost::null() const { return put(Val(Json(nullptr))); }
JsRaw JsonHost::new_bool(bool value) const { return put(Val(Json(value))); }
JsRaw JsonHost::new_number(double value) const { return put(Val(number_json(value))); }

Result<JsRaw> JsonHost::new_string(std::string_view text) const { return put(Val(Json(std::string(text)))); }

Result<JsRaw> JsonHost::new_bytes(std::span<const uint8_t> bytes) const {
    Json arr = Json::array();
    for (uint8_t b : bytes) arr.push_back(static_cast<uint64_t>(b));
    return put(Val(std::move(arr)));
}

Result<JsRaw> JsonHost::new_date(double ms) const {
    Json obj = Json::object();
    obj["$date"] = std::isfinite(ms) ? Json(ms) : Json(nullptr);
    return put(Val(std::move(obj)));
}

Result<JsRaw> JsonHost::new_array(std::vector<JsRaw> values) const {
    Json arr = Json::array();
    with_table([&](std::vector<Val>& t) {
        for (JsRaw r : values) arr.push_back(as_json(t[checked(r, t)]));
    });
    return put(Val(std::move(arr)));
}

Result<JsRaw> JsonHost::new_object() const { return put(Val(Json::object())); }

Result<void> JsonHost::set_field(JsRaw object, std::string_view name, JsRaw value) const {
    with_table([&](std::vector<Val>& t) {
        const Json* j = json_of(value, t);
        Json* target = std::get_if<Json>(&t[checked(object, t)]);
        if (!j || !target || !target->is_object()) return;
        Json copy = *j;  // taken first: the value may be the object itself
        (*target)[std::string(name)] = std::move(copy);  // an existing key keeps its place
    });
    return {};
}

Result<JsRaw> JsonHost::json(const Json& value) const { return put(Val(value)); }

std::shared_ptr<callback::CallbackHandle> JsonHost::callback(JsRaw value) const {
    return with_table([&](std::vector<Val>& t) -> std::shared_ptr<callback::CallbackHandle> {
        const auto* held = std::get_if<Held>(&t[checked(value, t)]);
        return held ? held->handle : nullptr;
    });
}

std::shared_ptr<callback::CallbackHandle> JsonHost::retain(JsRaw value) const { return callback(value); }

Result<JsRaw> JsonHost::new_function(js::NativeFunction callback) const {
    return put(Val(std::make_shared<const js::NativeFunction>(std::move(callback))));
}

Result<JsRaw> JsonHost::wrap(std::shared_ptr<class_::ClassInstance> instance) const {
    instance.reset();
    return tl::make_unexpected(std::string("the JSON host has no classes"));
}

JsRaw JsonHost::arg(size_t position) const {
    if (position < m_args.size()) return put(Val(m_args[position]));
    return undefined();
}

JsRaw JsonHost::this_() const { return undefined(); }

Result<JsRaw> JsonHost::construct(std::shared_ptr<class_::ClassInstance> instance) const {
    return wrap(std::move(instance));
}

Json number_json(double x) {
    if (std::isnan(x) || std::isinf(x)) return Json(nullptr);
    if (std::fabs(x) < 9007199254740992.0 && std::trunc(x) == x) {
        if (x < 0) return Json(static_cast<int64_t>(x));
        return Json(static_cast<uint64_t>(x));
    }
    return Json(x);
}

}  // namespace kiv_core::element::json_host
