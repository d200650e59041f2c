#include "kiv-js/classes/call_host.h"

#include "kiv-core/text/unicode.h"

#include "kiv-core/element/system.h"
#include "kiv-core/image/data.h"
#include "kiv-core/style/patch.h"
#include "kiv-js/dom/dom.h"
#include "kiv-js/host/payload.h"
#include "kiv-js/host_channel/host_channel.h"
#include "kiv-js/hot/hot.h"
#include "kiv-js/modules/table.h"
#include "kiv-js/protocol/style.h"
#include "kiv-js/state/state.h"
#include "kiv-js/web/blob.h"

#include <fmt/core.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>

// The named fields of a plain object whose properties are plain data, in one call (our addition to
// the engine, see deps/quickjs).
extern "C" int JS_GetPlainFields(JSContext* ctx, JSValueConst value, const JSAtom* atoms, int count, JSValue* out);
// Whether two plain objects of one shape hold the same primitive data (our addition too).
extern "C" int JS_SamePlainData(JSContext* ctx, JSValueConst a, JSValueConst b);

namespace kiv_js::classes {

namespace wjs = kiv_js::web::js;
using kiv_core::element::Json;
using kiv_core::element::js::JsClassKind;
using kiv_core::element::SharedString;

namespace {

// Calls a captured brand check with `value` as its receiver: whether the engine took the value as
// one of its own (a thrown TypeError says no and is discarded).
std::optional<V> branded(JSContext* ctx, const V& check, JSValueConst value) {
    if (!check.is_object()) return std::nullopt;
    JSValue out = JS_Call(ctx, check.get(), value, 0, nullptr);
    if (JS_IsException(out)) {
        JS_FreeValue(ctx, JS_GetException(ctx));
        return std::nullopt;
    }
    return V::take(ctx, out);
}

// The text of a string value; none when the engine cannot convert it.
std::optional<std::string> string_text(JSContext* ctx, JSValueConst value) {
    size_t len = 0;
    const char* text = JS_ToCStringLen(ctx, &len, value);
    if (!text) {
        JS_FreeValue(ctx, JS_GetException(ctx));
        return std::nullopt;
    }
    std::string out = wjs::from_wtf8(std::string_view(text, len));
    JS_FreeCString(ctx, text);
    return out;
}

double number_value(JSValueConst value) {
    return JS_VALUE_GET_TAG(value) == JS_TAG_INT ? double(JS_VALUE_GET_INT(value)) : JS_VALUE_GET_FLOAT64(value);
}

bool is_number_tag(JSValueConst value) {
    const int tag = JS_VALUE_GET_TAG(value);
    return tag == JS_TAG_INT || tag == JS_TAG_FLOAT64;
}

JSAtom atom_of(JSContext* ctx, std::string_view name) { return JS_NewAtomLen(ctx, name.data(), name.size()); }

// The shortest decimal that reads back to the same number, written out without an exponent.
std::string number_words(double n) {
    if (std::isnan(n)) return "NaN";
    if (std::isinf(n)) return n > 0 ? "Infinity" : "-Infinity";
    char buffer[400];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, n, std::chars_format::fixed);
    if (ec != std::errc()) return "NaN";
    return std::string(buffer, end);
}

// Decodes one scalar value of UTF-8 at `i` (the text is valid UTF-8), advancing `i`.
uint32_t next_scalar(std::string_view text, size_t& i) {
    const auto b = static_cast<unsigned char>(text[i]);
    int extra = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
    uint32_t c = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
    ++i;
    for (int k = 0; k < extra && i < text.size(); ++k, ++i) c = (c << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
    return c;
}

// A string as the "got" part of an error: at most 40 characters, quoted, with escapes.
std::string quoted_text(std::string_view text) {
    constexpr size_t shown = 40;
    std::string out = "\"";
    size_t i = 0, count = 0;
    while (i < text.size()) {
        if (count == shown) {
            out += "\u2026";
            break;
        }
        const uint32_t c = next_scalar(text, i);
        ++count;
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n"; break;
        case 0: out += "\\0"; break;
        default:
            if (c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0x2028 || c == 0x2029 || c == 0xFEFF)
                out += fmt::format("\\u{{{:x}}}", c);
            else
                kiv_core::text::append_utf8(out, char32_t(c));
        }
    }
    out += "\"";
    return out;
}

}  // namespace

std::string budget_text(uint64_t budget) { return fmt::format("the value has more than {} entries", budget); }

void CallHost::clear_pending() const {
    if (m_thrown) JS_FreeValue(m_ctx, JS_GetException(m_ctx));
    m_thrown = false;
}

tl::unexpected<std::string> CallHost::exception() const {
    m_thrown = true;
    return tl::unexpected(std::string(EXCEPTION_TEXT));
}

void CallHost::widen_read_budget(uint64_t entries) const { m_budget = std::max(m_budget, entries); }

uint64_t CallHost::heap_limit() const {
    const modules::ModuleTable* table = modules::table_of(m_ctx);
    return table ? table->heap_limit() : 0;
}

// As `protocol::json` takes an object's members.
bool CallHost::left_out_of_json(JsRaw raw) const {
    JSValue value = value_of(raw);
    if (JS_IsUndefined(value) || JS_IsSymbol(value)) return true;
    return JS_IsFunction(m_ctx, value) && !JS_IsConstructor(m_ctx, value);
}

HostResult<void> CallHost::count(uint64_t entries) const {
    const uint64_t top = std::numeric_limits<uint64_t>::max();
    m_entries = entries > top - m_entries ? top : m_entries + entries;
    if (m_entries > m_budget) return tl::unexpected(budget_text(m_budget));
    return {};
}

// --- 1-10 ---

JsKind CallHost::kind(JsRaw raw) const {
    JSValue value = value_of(raw);
    switch (JS_VALUE_GET_TAG(value)) {
    case JS_TAG_UNDEFINED: return JsKind::Undefined;
    case JS_TAG_NULL: return JsKind::Null;
    case JS_TAG_BOOL: return JsKind::Bool;
    case JS_TAG_INT:
    case JS_TAG_FLOAT64: return JsKind::Number;
    case JS_TAG_STRING: return JsKind::String;
    case JS_TAG_OBJECT: {
        const int array = JS_IsArray(m_ctx, value);
        if (array < 0) JS_FreeValue(m_ctx, JS_GetException(m_ctx));
        if (array > 0) return JsKind::Array;
        if (JS_IsFunction(m_ctx, value)) return JsKind::Function;
        return JsKind::Object;
    }
    default: return JsKind::Other;
    }
}

std::optional<bool> CallHost::bool_(JsRaw raw) const {
    JSValue value = value_of(raw);
    if (JS_VALUE_GET_TAG(value) != JS_TAG_BOOL) return std::nullopt;
    return JS_VALUE_GET_BOOL(value) != 0;
}

std::optional<double> CallHost::number(JsRaw raw) const {
    JSValue value = value_of(raw);
    if (!is_number_tag(value)) return std::nullopt;
    return number_value(value);
}

std::optional<std::string> CallHost::string(JsRaw raw) const {
    JSValue value = value_of(raw);
    if (!JS_IsString(value)) return std::nullopt;
    return string_text(m_ctx, value);
}

std::optional<std::vector<uint8_t>> CallHost::bytes(JsRaw raw) const {
    JSValue value = value_of(raw);
    std::optional<wjs::View> view = wjs::view(m_ctx, value);
    if (!view || view->kind != wjs::ViewKind::Uint8) return std::nullopt;
    std::optional<std::span<uint8_t>> viewed = wjs::bytes_of(m_ctx, value);
    if (!viewed) return std::nullopt;
    return std::vector<uint8_t>(viewed->begin(), viewed->end());
}

HostResult<std::optional<size_t>> CallHost::len(JsRaw raw) const {
    JSValue value = value_of(raw);
    if (!JS_IsObject(value)) return std::optional<size_t>();
    const int array = JS_IsArray(m_ctx, value);
    if (array < 0) return exception();
    if (array == 0) return std::optional<size_t>();
    V length = V::take(m_ctx, JS_GetPropertyStr(m_ctx, value, "length"));
    if (length.is_exception()) return exception();
    int64_t n = 0;
    if (JS_ToInt64(m_ctx, &n, length.get()) < 0) return exception();
    const uint64_t counted = n < 0 ? 0 : uint64_t(n);
    if (auto budget = count(counted); !budget) return tl::unexpected(std::move(budget.error()));
    return std::optional<size_t>(size_t(counted));
}

HostResult<JsRaw> CallHost::index(JsRaw raw, size_t position) const {
    JSValue value = value_of(raw);
    JSValue out = JS_GetPropertyUint32(m_ctx, value, uint32_t(position));
    if (JS_IsException(out)) return exception();
    return raw_of(out);
}

HostResult<JsRaw> CallHost::field(JsRaw raw, std::string_view name) const {
    if (auto budget = count(1); !budget) return tl::unexpected(std::move(budget.error()));
    JSValue value = value_of(raw);
    if (JS_IsUndefined(value) || JS_IsNull(value)) return raw_of(JS_UNDEFINED);
    bool owned = false;
    JSAtom atom = m_field_atoms.get(name, owned);
    if (atom == JS_ATOM_NULL) return exception();
    JSValue out = JS_GetProperty(m_ctx, value, atom);
    if (owned) JS_FreeAtom(m_ctx, atom);
    if (JS_IsException(out)) return exception();
    return raw_of(out);
}

CallHost::~CallHost() {
    for (size_t i = 0; i < m_fields_count; ++i) JS_FreeAtom(m_ctx, m_fields_atoms[i]);
}

HostResult<bool> CallHost::fields(JsRaw raw, std::span<const std::string_view> names, std::span<JsRaw> out) const {
    // A record's few fields: more are read one by one.
    if (names.size() > FIELDS_AT_ONCE || out.size() < names.size()) return false;
    if (!std::equal(names.begin(), names.end(), m_fields_names.begin(), m_fields_names.end())) {
        for (size_t i = 0; i < m_fields_count; ++i) JS_FreeAtom(m_ctx, m_fields_atoms[i]);
        m_fields_names.clear();
        m_fields_count = 0;
        for (const std::string_view name : names) {
            const JSAtom atom = JS_NewAtomLen(m_ctx, name.data(), name.size());
            if (atom == JS_ATOM_NULL) return exception();
            m_fields_atoms[m_fields_count++] = atom;
        }
        m_fields_names.assign(names.begin(), names.end());
    }
    JSValue values[FIELDS_AT_ONCE];
    if (JS_GetPlainFields(m_ctx, value_of(raw), m_fields_atoms, int(names.size()), values) != 1) return false;
    if (auto budget = count(names.size()); !budget) {
        for (size_t i = 0; i < names.size(); ++i) JS_FreeValue(m_ctx, values[i]);
        return tl::unexpected(std::move(budget.error()));
    }
    for (size_t i = 0; i < names.size(); ++i) out[i] = raw_of(values[i]);
    return true;
}

bool CallHost::same_data(JsRaw a, JsRaw b) const { return JS_SamePlainData(m_ctx, value_of(a), value_of(b)) == 1; }

HostResult<std::vector<std::string>> CallHost::keys(JsRaw raw) const {
    JSValue value = value_of(raw);
    if (!JS_IsObject(value)) return std::vector<std::string>();
    JSPropertyEnum* table = nullptr;
    uint32_t count_of = 0;
    if (JS_GetOwnPropertyNames(m_ctx, &table, &count_of, value, JS_GPN_STRING_MASK | JS_GPN_ENUM_ONLY) < 0)
        return exception();
    auto release = [&] {
        for (uint32_t i = 0; i < count_of; ++i) JS_FreeAtom(m_ctx, table[i].atom);
        js_free(m_ctx, table);
    };
    if (auto budget = count(count_of); !budget) {
        release();
        return tl::unexpected(std::move(budget.error()));
    }
    std::vector<std::string> out;
    out.reserve(count_of);
    for (uint32_t i = 0; i < count_of; ++i) {
        V name = V::take(m_ctx, JS_AtomToString(m_ctx, table[i].atom));
        if (name.is_exception()) {
            release();
            return exception();
        }
        std::optional<std::string> text = string_text(m_ctx, name.get());
        out.push_back(text ? std::move(*text) : std::string());
    }
    release();
    return out;
}

std::optional<double> CallHost::date(JsRaw raw) const {
    JSValue value = value_of(raw);
    if (!JS_IsObject(value)) return std::nullopt;
    Classes* classes = of(m_ctx);
    if (!classes) return std::nullopt;
    std::optional<V> time = branded(m_ctx, classes->date_time, value);
    if (!time || !is_number_tag(time->get())) return std::nullopt;
    return number_value(time->get());
}

// --- 11-16 ---

HostResult<std::optional<std::vector<JsPrimitive>>> CallHost::primitives(JsRaw raw) const {
    auto length = len(raw);
    if (!length) return tl::unexpected(std::move(length.error()));
    if (!*length) return std::optional<std::vector<JsPrimitive>>();
    std::vector<JsPrimitive> out;
    out.reserve(**length);
    // A text that is whole UTF-8 waits as a view of the engine's own bytes until every item is read,
    // then the texts are copied out together into a few shared blocks: one copy of the bytes and one
    // allocation for a row of cells. Only such a waiting text has the static form.
    auto waiting = [](const JsPrimitive& item) {
        return item.kind == JsPrimitive::Kind::String && item.text.is_static() && !item.text.empty();
    };
    struct Release {
        JSContext* ctx;
        const std::vector<JsPrimitive>& items;
        decltype(waiting)& waits;
        ~Release() {
            for (const JsPrimitive& item : items)
                if (waits(item)) JS_FreeCString(ctx, item.text.data());
        }
    };
    constexpr size_t GROUP = 64;
    auto copy_out = [&](SharedString* const* texts, size_t count) {
        const char* bytes[GROUP];
        for (size_t i = 0; i < count; ++i) bytes[i] = texts[i]->data();
        struct Free {
            JSContext* ctx;
            const char* const* bytes;
            SharedString* const* texts;
            size_t count;
            ~Free() {
                for (size_t i = 0; i < count; ++i) {
                    JS_FreeCString(ctx, bytes[i]);
                    // A copy cut short leaves no view of freed bytes behind.
                    if (texts[i]->is_static()) *texts[i] = SharedString();
                }
            }
        } const engine_copies{m_ctx, bytes, texts, count};
        SharedString::pack(texts, count);
    };
    const JSValue array = value_of(raw);
    {
        const Release release{m_ctx, out, waiting};
        for (size_t i = 0; i < **length; ++i) {
            // What `primitive_of` makes of each item, read from its tag without a round through the
            // host's interface for the plain kinds.
            const JSValue v = JS_GetPropertyUint32(m_ctx, array, uint32_t(i));
            JsPrimitive& item = out.emplace_back();
            switch (JS_VALUE_GET_TAG(v)) {
            case JS_TAG_BOOL:
                item.kind = JsPrimitive::Kind::Bool;
                item.boolean = JS_VALUE_GET_BOOL(v) != 0;
                break;
            case JS_TAG_INT:
            case JS_TAG_FLOAT64:
                item.kind = JsPrimitive::Kind::Number;
                item.number = number_value(v);
                break;
            case JS_TAG_STRING: {
                size_t size = 0;
                const char* text = JS_ToCStringLen(m_ctx, &size, v);
                if (!text) {
                    JS_FreeValue(m_ctx, JS_GetException(m_ctx));
                    break;
                }
                item.kind = JsPrimitive::Kind::String;
                const std::string_view bytes(text, size);
                if (size > 0 && wjs::valid_utf8(bytes)) {
                    item.text = SharedString::from_static(bytes);
                } else {
                    item.text = SharedString(wjs::from_wtf8(bytes));
                    JS_FreeCString(m_ctx, text);
                }
                break;
            }
            case JS_TAG_OBJECT: item = kiv_core::element::js::primitive_of(*this, raw_of(v)); break;
            case JS_TAG_EXCEPTION: return exception();
            default: break;
            }
            JS_FreeValue(m_ctx, v);
        }
        // The waiting texts copied out, a few dozen at a time.
        SharedString* texts[GROUP];
        size_t held = 0;
        for (JsPrimitive& item : out) {
            if (!waiting(item)) continue;
            texts[held++] = &item.text;
            if (held == GROUP) {
                copy_out(texts, held);
                held = 0;
            }
        }
        copy_out(texts, held);
    }
    return std::optional<std::vector<JsPrimitive>>(std::move(out));
}

HostResult<std::vector<std::pair<std::string, JsPrimitive>>> CallHost::primitive_entries(JsRaw raw) const {
    auto names = keys(raw);
    if (!names) return tl::unexpected(std::move(names.error()));
    std::vector<std::pair<std::string, JsPrimitive>> out;
    out.reserve(names->size());
    for (std::string& name : *names) {
        auto item = field(raw, name);
        if (!item) return tl::unexpected(std::move(item.error()));
        JsPrimitive primitive = kiv_core::element::js::primitive_of(*this, *item);
        free(*item);
        out.emplace_back(std::move(name), std::move(primitive));
    }
    return out;
}

std::optional<JsClass> CallHost::class_(JsRaw raw) const {
    JSValue value = value_of(raw);
    if (!JS_IsObject(value)) return std::nullopt;
    const int array = JS_IsArray(m_ctx, value);
    if (array < 0) JS_FreeValue(m_ctx, JS_GetException(m_ctx));
    if (array > 0) return JsClass{JsClassKind::Array, {}};
    if (JS_IsFunction(m_ctx, value)) return JsClass{JsClassKind::Function, {}};
    Classes* classes = of(m_ctx);
    if (classes) {
        if (branded(m_ctx, classes->date_time, value)) return JsClass{JsClassKind::Date, {}};
        if (JS_VALUE_GET_PTR(value) != JS_VALUE_GET_PTR(classes->regexp_proto.get()) &&
            branded(m_ctx, classes->regexp_source, value))
            return JsClass{JsClassKind::RegExp, {}};
        if (branded(m_ctx, classes->map_size, value)) return JsClass{JsClassKind::Map, {}};
        if (branded(m_ctx, classes->set_size, value)) return JsClass{JsClassKind::Set, {}};
    }
    if (JS_IsError(m_ctx, value)) return JsClass{JsClassKind::Error, {}};
    if (classes && branded(m_ctx, classes->buffer_length, value)) return JsClass{JsClassKind::ArrayBuffer, {}};
    if (std::optional<wjs::View> view = wjs::view(m_ctx, value)) {
        if (view->kind == wjs::ViewKind::DataView) return JsClass{JsClassKind::Named, "DataView"};
        static constexpr std::pair<wjs::ViewKind, int> TYPES[] = {
            {wjs::ViewKind::Uint8Clamped, 0}, {wjs::ViewKind::Int8, 1},      {wjs::ViewKind::Uint8, 2},
            {wjs::ViewKind::Int16, 3},        {wjs::ViewKind::Uint16, 4},    {wjs::ViewKind::Int32, 5},
            {wjs::ViewKind::Uint32, 6},       {wjs::ViewKind::BigInt64, 7},  {wjs::ViewKind::BigUint64, 8},
            {wjs::ViewKind::Float32, 10},     {wjs::ViewKind::Float64, 11},
        };
        for (const auto& [kind, type] : TYPES)
            if (kind == view->kind)
                if (auto name = typed_array_name(type)) return JsClass{JsClassKind::Named, *name};
    }
    return JsClass{JsClassKind::Object, {}};
}

bool CallHost::same_value(JsRaw a_raw, JsRaw b_raw) const {
    JSValue a = value_of(a_raw), b = value_of(b_raw);
    if (is_number_tag(a) && is_number_tag(b)) {
        const double x = number_value(a), y = number_value(b);
        if (std::isnan(x) && std::isnan(y)) return true;
        return x == y && std::signbit(x) == std::signbit(y);
    }
    const int ta = JS_VALUE_GET_TAG(a), tb = JS_VALUE_GET_TAG(b);
    if (ta != tb) return false;
    switch (ta) {
    case JS_TAG_UNDEFINED:
    case JS_TAG_NULL: return true;
    case JS_TAG_BOOL: return JS_VALUE_GET_BOOL(a) == JS_VALUE_GET_BOOL(b);
    case JS_TAG_STRING:
    case JS_TAG_BIG_INT: {
        if (JS_VALUE_GET_PTR(a) == JS_VALUE_GET_PTR(b)) return true;
        size_t la = 0, lb = 0;
        const char* sa = JS_ToCStringLen(m_ctx, &la, a);
        const char* sb = JS_ToCStringLen(m_ctx, &lb, b);
        const bool same = sa && sb && std::string_view(sa, la) == std::string_view(sb, lb);
        if (!sa || !sb) JS_FreeValue(m_ctx, JS_GetException(m_ctx));
        JS_FreeCString(m_ctx, sa);
        JS_FreeCString(m_ctx, sb);
        return same;
    }
    default: return JS_VALUE_GET_PTR(a) == JS_VALUE_GET_PTR(b);
    }
}

std::optional<std::vector<uint8_t>> CallHost::buffer(JsRaw raw) const {
    std::optional<std::span<uint8_t>> viewed = wjs::bytes_of(m_ctx, value_of(raw));
    if (!viewed) return std::nullopt;
    return std::vector<uint8_t>(viewed->begin(), viewed->end());
}

HostResult<std::optional<std::vector<JsRaw>>> CallHost::iterate(JsRaw raw) const {
    JSValue value = value_of(raw);
    if (!JS_IsObject(value)) return std::optional<std::vector<JsRaw>>();
    Classes* classes = of(m_ctx);
    if (!classes) return std::optional<std::vector<JsRaw>>();
    JSAtom atom = JS_ValueToAtom(m_ctx, classes->iterator_symbol.get());
    V method = V::take(m_ctx, JS_GetProperty(m_ctx, value, atom));
    JS_FreeAtom(m_ctx, atom);
    if (method.is_exception()) return exception();
    if (!JS_IsFunction(m_ctx, method.get())) return std::optional<std::vector<JsRaw>>();
    // An iterator may never end: collecting stops as soon as the budget cannot hold one more value.
    const uint64_t room = m_entries >= m_budget ? 0 : m_budget - m_entries;
    std::vector<V> collected;
    bool over = false;
    auto walked = wjs::for_each(m_ctx, value, [&](JSContext* c, V item) -> wjs::Result<void> {
        if (collected.size() >= room) {
            over = true;
            return tl::unexpected(wjs::range_error(c, budget_text(m_budget)));
        }
        collected.push_back(std::move(item));
        return {};
    });
    if (over) {
        JS_FreeValue(m_ctx, JS_GetException(m_ctx));
        collected.clear();
        (void)count(room + 1);
        return tl::unexpected(budget_text(m_budget));
    }
    if (!walked) return exception();
    if (auto budget = count(collected.size()); !budget) return tl::unexpected(std::move(budget.error()));
    std::vector<JsRaw> out;
    out.reserve(collected.size());
    for (V& item : collected) out.push_back(raw_of(item.release()));
    return std::optional<std::vector<JsRaw>>(std::move(out));
}

// --- 17-20 ---

HostResult<JsRaw> CallHost::invoke(JsRaw raw, std::string_view method, std::span<const JsRaw> args) const {
    JSValue value = value_of(raw);
    JSAtom atom = atom_of(m_ctx, method);
    V function = V::take(m_ctx, JS_GetProperty(m_ctx, value, atom));
    JS_FreeAtom(m_ctx, atom);
    if (function.is_exception()) return exception();
    std::vector<JSValue> values;
    values.reserve(args.size());
    for (JsRaw a : args) values.push_back(value_of(a));
    JSValue out = JS_Call(m_ctx, function.get(), value, int(values.size()), values.data());
    if (JS_IsException(out)) return exception();
    return raw_of(out);
}

HostResult<Json> CallHost::to_json(JsRaw raw) const {
    auto out = kiv_js::protocol::json(m_ctx, value_of(raw));
    if (!out) return exception();
    return std::move(*out);
}

std::string CallHost::describe(JsRaw raw) const {
    JSValue value = value_of(raw);
    switch (JS_VALUE_GET_TAG(value)) {
    case JS_TAG_INT:
    case JS_TAG_FLOAT64: return number_words(number_value(value));
    case JS_TAG_BOOL: return JS_VALUE_GET_BOOL(value) ? "true" : "false";
    case JS_TAG_NULL: return "null";
    case JS_TAG_UNDEFINED: return "undefined";
    case JS_TAG_STRING: return quoted_text(string_text(m_ctx, value).value_or(std::string()));
    case JS_TAG_OBJECT: {
        switch (kind(raw)) {
        case JsKind::Array: return "an array";
        case JsKind::Function: return "a function";
        default: break;
        }
        if (auto instance = instance_of(m_ctx, value)) return "a " + std::string(instance->def().name);
        return "an object";
    }
    default: return "a symbol or bigint";
    }
}

HostResult<std::shared_ptr<const kiv_core::style::StylePatch>> CallHost::style(JsRaw raw) const {
    kiv_js::protocol::Warnings collected;
    auto patch = kiv_js::protocol::style_declarations(m_ctx, value_of(raw), collected);
    if (Classes* classes = of(m_ctx)) classes->warnings.merge(std::move(collected));
    if (!patch) return exception();
    return std::shared_ptr<const kiv_core::style::StylePatch>(
        std::make_shared<kiv_core::style::StylePatch>(std::move(*patch)));
}

// --- 21-26 ---

std::optional<uint32_t> CallHost::node(JsRaw raw) const {
    const dom::NodeData* data = dom::data_of(value_of(raw));
    if (!data) return std::nullopt;
    return data->id;
}

JsRaw CallHost::node_value(uint32_t node) const { return raw_of(dom::node_value(m_ctx, node).release()); }

std::shared_ptr<ClassInstance> CallHost::instance(JsRaw raw) const { return instance_of(m_ctx, value_of(raw)); }

std::shared_ptr<kiv_core::element::callback::CallbackHandle> CallHost::callback(JsRaw raw) const {
    JSValue value = value_of(raw);
    if (!JS_IsFunction(m_ctx, value)) return nullptr;
    return new_callback(m_ctx, value);
}

std::shared_ptr<kiv_core::element::callback::CallbackHandle> CallHost::retain(JsRaw raw) const {
    JSValue value = value_of(raw);
    if (wjs::is_promise(m_ctx, value)) {
        // A handler on the promise marks its rejection handled; the derived promise never rejects.
        auto marked = wjs::upon(
            m_ctx, value, {}, [](JSContext*, std::span<V>, JSValueConst) -> wjs::Result<V> { return V(); },
            [](JSContext*, std::span<V>, JSValueConst) -> wjs::Result<V> { return V(); });
        if (!marked) JS_FreeValue(m_ctx, JS_GetException(m_ctx));
    }
    return new_callback(m_ctx, value);
}

void CallHost::free(JsRaw raw) const {
    if (!is_borrowed(raw)) JS_FreeValue(m_ctx, value_of(raw));
}

// --- 27-40 ---

JsRaw CallHost::undefined() const { return raw_of(JS_UNDEFINED); }
JsRaw CallHost::null() const { return raw_of(JS_NULL); }
JsRaw CallHost::new_bool(bool value) const { return raw_of(JS_NewBool(m_ctx, value)); }

JsRaw CallHost::new_number(double value) const {
    if (value >= -2147483648.0 && value <= 2147483647.0) {
        const auto whole = static_cast<int32_t>(value);
        const double back = whole;
        if (std::memcmp(&back, &value, sizeof value) == 0) return raw_of(JS_NewInt32(m_ctx, whole));
    }
    return raw_of(JS_NewFloat64(m_ctx, value));
}

HostResult<JsRaw> CallHost::new_string(std::string_view text) const {
    JSValue out = JS_NewStringLen(m_ctx, text.data(), text.size());
    if (JS_IsException(out)) return exception();
    return raw_of(out);
}

HostResult<JsRaw> CallHost::new_bytes(std::span<const uint8_t> bytes) const {
    auto buffer = wjs::array_buffer(m_ctx, bytes);
    if (!buffer) return exception();
    auto view = wjs::new_view(m_ctx, wjs::ViewKind::Uint8, buffer->get(), 0, bytes.size());
    if (!view) return exception();
    return raw_of(view->release());
}

HostResult<JsRaw> CallHost::new_date(double ms) const {
    Classes* classes = of(m_ctx);
    if (!classes || !classes->date_ctor.is_object()) {
        JS_ThrowInternalError(m_ctx, "the engine's Date is not available");
        return exception();
    }
    JSValue time = JS_NewFloat64(m_ctx, ms);
    JSValue out = JS_CallConstructor(m_ctx, classes->date_ctor.get(), 1, &time);
    if (JS_IsException(out)) return exception();
    return raw_of(out);
}

HostResult<JsRaw> CallHost::new_array(std::vector<JsRaw> values) const {
    JSValue array = JS_NewArray(m_ctx);
    if (JS_IsException(array)) {
        for (JsRaw v : values) free(v);
        return exception();
    }
    for (size_t i = 0; i < values.size(); ++i) {
        if (JS_DefinePropertyValueUint32(m_ctx, array, uint32_t(i), owned_value(values[i]), JS_PROP_C_W_E) < 0) {
            for (size_t j = i + 1; j < values.size(); ++j) free(values[j]);
            JS_FreeValue(m_ctx, array);
            return exception();
        }
    }
    return raw_of(array);
}

HostResult<JsRaw> CallHost::new_object() const {
    JSValue out = JS_NewObject(m_ctx);
    if (JS_IsException(out)) return exception();
    return raw_of(out);
}

HostResult<void> CallHost::set_field(JsRaw object, std::string_view name, JsRaw value) const {
    JSAtom atom = atom_of(m_ctx, name);
    if (atom == JS_ATOM_NULL) {
        free(value);
        return exception();
    }
    const int done = JS_DefinePropertyValue(m_ctx, value_of(object), atom, owned_value(value),
                                            JS_PROP_C_W_E | JS_PROP_THROW);
    JS_FreeAtom(m_ctx, atom);
    if (done < 0) return exception();
    return {};
}

HostResult<JsRaw> CallHost::json(const Json& value) const {
    return raw_of(kiv_js::host_channel::json_to_js(m_ctx, value));
}

HostResult<JsRaw> CallHost::write_value(const kiv_core::element::js::ValueSource& source) const {
    auto out = kiv_js::host::written_value(m_ctx, source);
    if (!out) return exception();
    return raw_of(out->release());
}

HostResult<JsRaw> CallHost::new_file(const kiv_core::image::ImageData& content, std::string_view media_type,
                                     std::string_view file_name, std::optional<double> last_modified) const {
    // The modification time in whole milliseconds; none, or one before 1970, is now.
    double ms = 0;
    if (last_modified && *last_modified >= 0) {
        ms = std::floor(*last_modified);
    } else {
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        ms = double(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
    }
    V global = V::take(m_ctx, JS_GetGlobalObject(m_ctx));
    V file = V::take(m_ctx, JS_GetPropertyStr(m_ctx, global.get(), "File"));
    if (file.is_exception()) return exception();
    if (!JS_IsConstructor(m_ctx, file.get())) {
        wjs::type_error(m_ctx, "File is not available in this runtime");
        return exception();
    }
    auto bytes = new_bytes(content.bytes());
    if (!bytes) return tl::unexpected(std::move(bytes.error()));
    V parts = V::take(m_ctx, JS_NewArray(m_ctx));
    if (parts.is_exception()) {
        free(*bytes);
        return exception();
    }
    JS_DefinePropertyValueUint32(m_ctx, parts.get(), 0, value_of(*bytes), JS_PROP_C_W_E);
    auto name = wjs::string(m_ctx, file_name);
    if (!name) return exception();
    V options = V::take(m_ctx, JS_NewObject(m_ctx));
    if (options.is_exception()) return exception();
    auto type = wjs::string(m_ctx, media_type);
    if (!type) return exception();
    if (!wjs::define_property(m_ctx, options.get(), "type", std::move(*type), true) ||
        !wjs::define_property(m_ctx, options.get(), "lastModified", V::take(m_ctx, JS_NewFloat64(m_ctx, ms)), true))
        return exception();
    JSValue args[3] = {parts.get(), name->get(), options.get()};
    JSValue out = JS_CallConstructor(m_ctx, file.get(), 3, args);
    if (JS_IsException(out)) return exception();
    return raw_of(out);
}

HostResult<JsRaw> CallHost::new_function(kiv_core::element::js::NativeFunction callback) const {
    auto action = std::make_shared<kiv_core::element::js::NativeFunction>(std::move(callback));
    auto made = wjs::closure(
        m_ctx, {},
        [action](JSContext*, std::span<V>, wjs::Args) -> wjs::Result<V> {
            if (*action) (*action)();
            return V();
        },
        "", 0);
    if (!made) return exception();
    return raw_of(made->release());
}

HostResult<JsRaw> CallHost::wrap(std::shared_ptr<ClassInstance> instance) const {
    if (!instance) {
        wjs::type_error(m_ctx, "no native instance to wrap");
        return exception();
    }
    Classes* classes = of(m_ctx);
    if (!classes) {
        JS_ThrowInternalError(m_ctx, "native classes are not installed in this context");
        return exception();
    }
    {
        InstanceTable& table = *classes->instances;
        if (table.borrowed) broken("the instance table is borrowed");
        auto found = table.objects.find(instance.get());
        if (found != table.objects.end()) return raw_of(JS_DupValue(m_ctx, found->second));
    }
    auto made = built(m_ctx, instance->def());
    if (!made) return exception();
    auto object = new_object(made->first.get(), std::move(instance));
    if (!object) return tl::unexpected(std::move(object.error()));
    return raw_of(*object);
}

// --- 41-47 ---

JsRaw CallHost::arg(size_t position) const {
    return position < m_args.size() ? borrowed_raw(m_args[position]) : raw_of(JS_UNDEFINED);
}

JsRaw CallHost::this_() const { return borrowed_raw(m_this); }

HostResult<JsRaw> CallHost::construct(std::shared_ptr<ClassInstance> instance) const {
    if (!instance) {
        wjs::type_error(m_ctx, "no native instance to construct");
        return exception();
    }
    auto made = built(m_ctx, instance->def());
    if (!made) return exception();
    V prototype = std::move(made->first);
    if (JS_IsObject(m_new_target)) {
        V own = V::take(m_ctx, JS_GetPropertyStr(m_ctx, m_new_target, "prototype"));
        if (own.is_exception()) return exception();
        if (own.is_object()) prototype = std::move(own);
    }
    auto object = new_object(prototype.get(), std::move(instance));
    if (!object) return tl::unexpected(std::move(object.error()));
    return raw_of(*object);
}

kiv_core::element::system::System CallHost::system() const {
    namespace system = kiv_core::element::system;
    state::State* st = state::of(m_ctx);
    if (!st || !st->shared) broken("the host record of a running VM");
    const host::Shared& shared = *st->shared;
    auto access = shared.access ? shared.access : std::make_shared<const kiv_core::access::Access>();
    system::System out(access, shared.data_dir, shared.system_paths, shared.quotas);
    Classes* classes = of(m_ctx);
    if (classes) out = std::move(out).with_locals(classes->locals);
    if (shared.exit) out = std::move(out).with_exit(std::make_shared<const std::function<void(int32_t)>>(shared.exit));
    if (shared.websocket) out = std::move(out).with_websocket(shared.websocket);
    if (shared.refuse_connections) out = std::move(out).with_refuse_connections(shared.refuse_connections);
    if (shared.filesystem) out = std::move(out).with_filesystem(shared.filesystem);
    if (shared.updater) out = std::move(out).with_updater(shared.updater);
    out = std::move(out).with_app_url(shared.app_url);
    if (st->base_url) out = std::move(out).with_base_url(std::make_shared<const std::string>(*st->base_url));
    return out;
}

void CallHost::start_task(kiv_core::element::js::NativeTask task) const {
    namespace task_ = kiv_core::element::task;
    using kiv_core::element::module::CallResult;
    auto shared_task = std::make_shared<kiv_core::element::js::NativeTask>(std::move(task));
    kiv_core::element::module::Starter start = [shared_task]() -> task_::BoxFuture<CallResult> {
        return task_::poll_fn<CallResult>([shared_task](task_::Context& cx) -> std::optional<CallResult> {
            if (!*shared_task) return CallResult(kiv_core::element::call::to_js_nothing());
            if (!(*shared_task)->poll(cx)) return std::nullopt;
            return CallResult(kiv_core::element::call::to_js_nothing());
        });
    };
    kiv_core::element::call::NativeOp op{0, kiv_core::element::call::NativeOp::Async{std::move(start)}};
    auto queued = push_op(m_ctx, kiv_core::ops::op::NativeCall{std::make_shared<kiv_core::ops::NativeCall>(std::move(op))});
    if (!queued) JS_FreeValue(m_ctx, JS_GetException(m_ctx));
}

std::optional<kiv_core::image::ImageData> CallHost::image_blob(std::string_view url) const {
    std::optional<kiv_core::ops::ImageSource> image = web::blob::resolve_image_url(m_ctx, url);
    if (!image) return std::nullopt;
    return image->data;
}

kiv_core::element::js::OnceClosure CallHost::on_cleanup(kiv_core::element::js::OnceClosure closure) const {
    return cleanup_registration(m_ctx, std::move(closure));
}

}  // namespace kiv_js::classes
