#include "kiv-js/protocol/read.h"

#include "kiv-core/log/log.h"

#include <fmt/format.h>

#include <atomic>
#include <cmath>
#include <limits>

// Whether a value is a plain object, of the ordinary class with Object.prototype as its prototype
// (our addition to the engine, see deps/quickjs).
extern "C" int JS_IsPlainObject(JSContext* ctx, JSValueConst value);

namespace kiv_js::dom {

namespace js = kiv_js::web::js;

js::Result<uint32_t> take_len(JSContext* ctx, JSValueConst array, uint32_t& budget) {
    JSValue raw = JS_GetPropertyStr(ctx, array, "length");
    if (JS_IsException(raw)) return js::thrown();
    int64_t length = 0;
    const int failed = JS_ToInt64(ctx, &length, raw);
    JS_FreeValue(ctx, raw);
    if (failed < 0) return js::thrown();
    if (length < 0) length = 0;
    if (static_cast<uint64_t>(length) <= budget) {
        budget -= static_cast<uint32_t>(length);
        return static_cast<uint32_t>(length);
    }
    return tl::unexpected(js::range_error(
        ctx, fmt::format("kiv: arrays of more than {} items in all cannot be read (one says it has {})",
                         kiv_js::protocol::item_budget, length)));
}

}  // namespace kiv_js::dom

namespace kiv_js::protocol {

namespace js = kiv_js::web::js;
namespace log = kiv_core::log;
using kiv_core::element::Json;

namespace {

// Drops a pending exception a lenient read does not report.
void drop_exception(JSContext* ctx) { JS_FreeValue(ctx, JS_GetException(ctx)); }

// The engine exports no test for proxies, and a conversion must not run a proxy's traps. Its class
// ids are fixed when it is built, so the id of proxies is found once, from a proxy made for it.
JSClassID proxy_class_id(JSContext* ctx) {
    // Kept only once found: a probe that could not run (the heap full, the time budget spent) is
    // tried again at the next read rather than leaving proxies unknown for the process's life.
    static std::atomic<JSClassID> known{0};
    if (const JSClassID id = known.load(std::memory_order_relaxed)) return id;
    JSValue proxy = JS_Eval(ctx, "new Proxy({}, {})", 17, "<proxy>", JS_EVAL_TYPE_GLOBAL);
    JSClassID found = 0;
    if (JS_IsObject(proxy)) {
        for (JSClassID probe = 1; probe < 256 && found == 0; ++probe)
            if (JS_GetOpaque(proxy, probe) != nullptr) found = probe;
    } else {
        drop_exception(ctx);
    }
    JS_FreeValue(ctx, proxy);
    if (found != 0) known.store(found, std::memory_order_relaxed);
    return found;
}

bool is_proxy(JSContext* ctx, JSValueConst value) {
    const JSClassID id = proxy_class_id(ctx);
    return JS_IsObject(value) && id != 0 && JS_GetOpaque(value, id) != nullptr;
}

bool is_array(JSContext* ctx, JSValueConst value) {
    if (!JS_IsObject(value)) return false;
    const int array = JS_IsArray(ctx, value);
    if (array < 0) {
        drop_exception(ctx);
        return false;
    }
    return array != 0;
}

std::optional<std::string> text_of(JSContext* ctx, JSValueConst value) {
    size_t size = 0;
    const char* text = JS_ToCStringLen(ctx, &size, value);
    if (!text) {
        drop_exception(ctx);
        return std::nullopt;
    }
    std::string out = js::from_wtf8(std::string_view(text, size));
    JS_FreeCString(ctx, text);
    return out;
}

// The own enumerable text-keyed property names in enumeration order; false when listing throws.
bool own_names(JSContext* ctx, JSValueConst object, std::vector<JSAtom>& names) {
    JSPropertyEnum* table = nullptr;
    uint32_t count = 0;
    if (JS_GetOwnPropertyNames(ctx, &table, &count, object, JS_GPN_STRING_MASK | JS_GPN_ENUM_ONLY) < 0) return false;
    names.reserve(count);
    for (uint32_t i = 0; i < count; ++i) names.push_back(table[i].atom);
    js_free(ctx, table);
    return true;
}

void free_names(JSContext* ctx, const std::vector<JSAtom>& names) {
    for (JSAtom atom : names) JS_FreeAtom(ctx, atom);
}

std::optional<std::string> atom_text(JSContext* ctx, JSAtom atom) {
    JSValue key = JS_AtomToString(ctx, atom);
    if (JS_IsException(key)) {
        drop_exception(ctx);
        return std::nullopt;
    }
    auto text = text_of(ctx, key);
    JS_FreeValue(ctx, key);
    return text;
}

uint32_t clamp_id(double number) {
    if (std::isnan(number)) return 0;
    const double truncated = std::trunc(number);
    if (truncated <= 0) return 0;
    if (truncated >= 4294967295.0) return std::numeric_limits<uint32_t>::max();
    return static_cast<uint32_t>(truncated);
}

// A number that is a whole unsigned 32-bit value, as an id; anything else is none.
std::optional<uint32_t> whole_id(JSValueConst value) {
    if (!is_number(value)) return std::nullopt;
    const double d = number_of(value);
    if (d >= 0 && d <= 4294967295.0 && std::trunc(d) == d) return static_cast<uint32_t>(d);
    return std::nullopt;
}

Throw nesting_error(JSContext* ctx) {
    return js::range_error(ctx, fmt::format("a native component value is nested deeper than {} or has more than {} entries",
                                            json_depth, json_entries));
}

// One array or object of the value being converted, with the place its JSON goes and how far its
// items or properties have been read.
struct Level {
    Level(JSContext* ctx, JSValueConst holder, Json* out) : ctx(ctx), holder(V::dup(ctx, holder)), out(out) {}
    Level(Level&& other) noexcept
        : ctx(other.ctx), holder(std::move(other.holder)), out(other.out), array(other.array), count(other.count),
          next(other.next), names(std::exchange(other.names, nullptr)) {}
    Level(const Level&) = delete;
    Level& operator=(const Level&) = delete;
    Level& operator=(Level&&) = delete;
    ~Level() {
        if (!names) return;
        for (uint32_t i = 0; i < count; ++i) JS_FreeAtom(ctx, names[i].atom);
        js_free(ctx, names);
    }

    JSContext* ctx;
    V holder;
    Json* out;
    bool array = false;
    uint32_t count = 0;
    uint32_t next = 0;
    JSPropertyEnum* names = nullptr;  // an object's own enumerable text keys
};

// The conversion, in a loop over a stack of the arrays and objects open around the value being
// read: a value as deep as the limit allows costs no call per level, so the limit can sit above the
// nesting every component accepts and a component's own limit is what a script meets.
class JsonConversion {
public:
    explicit JsonConversion(JSContext* ctx) : m_ctx(ctx) {}

    Result<Json> run(JSValueConst value) {
        Json root;
        if (auto opened = open(value, root, 0); !opened) return tl::unexpected(opened.error());
        while (!m_open.empty()) {
            Level& top = m_open.back();
            if (top.next == top.count) {
                m_open.pop_back();
                continue;
            }
            const uint32_t i = top.next++;
            const size_t depth = m_open.size();
            Json* out = top.out;
            if (top.array) {
                V item = V::take(m_ctx, JS_GetPropertyUint32(m_ctx, top.holder.get(), i));
                if (item.is_exception()) return js::thrown();
                if (item.is_undefined() || JS_IsFunction(m_ctx, item.get()) || JS_IsSymbol(item.get())) {
                    out->push_back(nullptr);
                    continue;
                }
                out->push_back(Json());
                // `open` may grow the stack, which `top` is a place in: only `out` is used after it.
                if (auto opened = open(item.get(), out->back(), depth); !opened) return tl::unexpected(opened.error());
                continue;
            }
            const JSAtom atom = top.names[i].atom;
            if (++m_counter > json_entries) return tl::unexpected(nesting_error(m_ctx));
            V item = V::take(m_ctx, JS_GetProperty(m_ctx, top.holder.get(), atom));
            if (item.is_exception()) return js::thrown();
            if (item.is_undefined() || JS_IsSymbol(item.get())) continue;
            if (JS_IsFunction(m_ctx, item.get()) && !JS_IsConstructor(m_ctx, item.get())) continue;
            auto key = atom_text(m_ctx, atom);
            if (!key) continue;
            Json& slot = (*out)[*key];
            slot = Json();
            if (auto opened = open(item.get(), slot, depth); !opened) return tl::unexpected(opened.error());
        }
        return root;
    }

private:
    // Writes a scalar into `into`, or makes `into` an empty array or object and opens it.
    Result<void> open(JSValueConst value, Json& into, size_t depth) {
        if (depth > json_depth) return tl::unexpected(nesting_error(m_ctx));
        const int tag = JS_VALUE_GET_NORM_TAG(value);
        switch (tag) {
            case JS_TAG_UNDEFINED:
            case JS_TAG_NULL:
                into = nullptr;
                return {};
            case JS_TAG_BOOL:
                into = JS_VALUE_GET_BOOL(value) != 0;
                return {};
            case JS_TAG_INT:
                into = static_cast<int64_t>(JS_VALUE_GET_INT(value));
                return {};
            case JS_TAG_FLOAT64: {
                const double d = JS_VALUE_GET_FLOAT64(value);
                if (!std::isfinite(d))
                    into = nullptr;
                else if (std::fabs(d) < 9e15 && std::trunc(d) == d)
                    into = static_cast<int64_t>(d);
                else
                    into = d;
                return {};
            }
            case JS_TAG_STRING: {
                auto text = js::to_string(m_ctx, value);
                if (!text) return tl::unexpected(text.error());
                into = std::move(*text);
                return {};
            }
            case JS_TAG_OBJECT:
                break;
            default:
                into = nullptr;
                return {};
        }
        // Most objects read as data are plain: one test tells them from the kinds below.
        if (JS_IsPlainObject(m_ctx, value)) return open_object(value, into);
        if (is_proxy(m_ctx, value)) {
            into = nullptr;
            return {};
        }
        const int array = JS_IsArray(m_ctx, value);
        if (array < 0) return js::thrown();
        if (array) return open_array(value, into);
        if (JS_IsFunction(m_ctx, value) || JS_IsError(m_ctx, value) || js::is_promise(m_ctx, value)) {
            into = nullptr;
            return {};
        }
        return open_object(value, into);
    }

    Result<void> open_array(JSValueConst value, Json& into) {
        auto len = length(m_ctx, value);
        if (!len) return tl::unexpected(len.error());
        if (*len > json_entries - m_counter) return tl::unexpected(nesting_error(m_ctx));
        m_counter += *len;
        into = Json::array();
        Level level(m_ctx, value, &into);
        level.array = true;
        level.count = *len;
        m_open.push_back(std::move(level));
        return {};
    }

    Result<void> open_object(JSValueConst value, Json& into) {
        Level level(m_ctx, value, &into);
        if (JS_GetOwnPropertyNames(m_ctx, &level.names, &level.count, value, JS_GPN_STRING_MASK | JS_GPN_ENUM_ONLY) < 0)
            return js::thrown();
        into = Json::object();
        m_open.push_back(std::move(level));
        return {};
    }

    JSContext* m_ctx;
    size_t m_counter = 0;
    std::vector<Level> m_open;
};

}  // namespace

// --- Reads ---

uint32_t Reads::take(JSValueConst array) {
    if (m_failure) return 0;
    uint32_t budget = m_budget;
    auto len = dom::take_len(m_ctx, array, budget);
    if (!len) {
        m_failure = js::take_exception(m_ctx);
        return 0;
    }
    m_budget = budget;
    return *len;
}

Result<void> Reads::checked() {
    if (!m_failure) return {};
    V failure = std::move(*m_failure);
    m_failure.reset();
    JS_Throw(m_ctx, failure.release());
    return js::thrown();
}

void Reads::logged() {
    if (!m_failure) return;
    V failure = std::move(*m_failure);
    m_failure.reset();
    std::string text;
    if (JS_IsError(m_ctx, failure.get())) {
        V message = V::take(m_ctx, JS_GetPropertyStr(m_ctx, failure.get(), "message"));
        if (message.is_exception()) drop_exception(m_ctx);
        else if (JS_IsString(message.get())) text = text_of(m_ctx, message.get()).value_or("");
    } else {
        text = text_of(m_ctx, failure.get()).value_or("a value that cannot be shown");
    }
    log::warn("js", "{}", text);
}

std::string_view Reads::keep(std::string text) { return m_texts.emplace_back(std::move(text)); }

// --- Js ---

Js Js::borrow(Reads& reads, JSValueConst value) { return Js(reads, V::dup(reads.context(), value)); }

std::optional<Js> Js::field(std::string_view name) const {
    if (!m_value.is_object()) return std::nullopt;
    JSContext* ctx = context();
    V item = V::take(ctx, JS_GetPropertyStr(ctx, m_value.get(), js::cstr(name).c_str()));
    if (item.is_exception()) {
        drop_exception(ctx);
        return std::nullopt;
    }
    if (item.is_undefined()) return std::nullopt;
    return Js(*m_reads, std::move(item));
}

std::vector<std::pair<std::string, Js>> Js::entries() const {
    std::vector<std::pair<std::string, Js>> out;
    if (!m_value.is_object()) return out;
    JSContext* ctx = context();
    std::vector<JSAtom> names;
    if (!own_names(ctx, m_value.get(), names)) {
        drop_exception(ctx);
        return out;
    }
    out.reserve(names.size());
    for (JSAtom atom : names) {
        auto key = atom_text(ctx, atom);
        if (!key) continue;
        V item = V::take(ctx, JS_GetProperty(ctx, m_value.get(), atom));
        if (item.is_exception()) {
            drop_exception(ctx);
            continue;
        }
        out.emplace_back(std::move(*key), Js(*m_reads, std::move(item)));
    }
    free_names(ctx, names);
    return out;
}

std::vector<Js> Js::items() const {
    std::vector<Js> out;
    JSContext* ctx = context();
    if (!is_array(ctx, m_value.get())) return out;
    const uint32_t count = m_reads->take(m_value.get());
    out.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        V item = V::take(ctx, JS_GetPropertyUint32(ctx, m_value.get(), i));
        if (item.is_exception()) {
            drop_exception(ctx);
            item = V::undefined();
        }
        out.emplace_back(*m_reads, std::move(item));
    }
    return out;
}

std::optional<std::string_view> Js::as_string() const {
    if (!JS_IsString(m_value.get())) return std::nullopt;
    auto text = text_of(context(), m_value.get());
    if (!text) return std::nullopt;
    return m_reads->keep(std::move(*text));
}

std::optional<double> Js::as_number() const {
    if (!is_number(m_value.get())) return std::nullopt;
    return number_of(m_value.get());
}

std::optional<bool> Js::as_bool() const {
    if (!JS_IsBool(m_value.get())) return std::nullopt;
    return JS_VALUE_GET_BOOL(m_value.get()) != 0;
}

std::optional<uint32_t> Js::animated_node() const {
    auto id = field("__av");
    if (!id || !is_number(id->value())) return std::nullopt;
    return clamp_id(number_of(id->value()));
}

bool Js::is_list() const { return is_array(context(), m_value.get()); }

bool Js::is_object() const { return m_value.is_object(); }

// --- Reader ---

Result<V> Reader::next() {
    V item = V::take(m_ctx, JS_GetPropertyUint32(m_ctx, m_record, m_position));
    ++m_position;
    if (item.is_exception()) return js::thrown();
    return item;
}

Result<int32_t> Reader::int_() {
    auto item = next();
    if (!item) return tl::unexpected(item.error());
    if (!is_number(item->get())) return tl::unexpected(js::type_error(m_ctx, "kiv/animated: expected an integer"));
    const double d = number_of(item->get());
    if (std::isnan(d)) return 0;
    if (d <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    if (d >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(std::trunc(d));
}

Result<float> Reader::number() {
    auto item = next();
    if (!item) return tl::unexpected(item.error());
    if (!is_number(item->get())) return tl::unexpected(js::type_error(m_ctx, "kiv/animated: expected a number"));
    return static_cast<float>(number_of(item->get()));
}

Result<std::string> Reader::string() {
    auto item = next();
    if (!item) return tl::unexpected(item.error());
    if (!JS_IsString(item->get())) return tl::unexpected(js::type_error(m_ctx, "kiv/animated: expected a string"));
    return js::to_string(m_ctx, item->get());
}

Result<std::vector<float>> Reader::numbers() {
    auto item = next();
    if (!item) return tl::unexpected(item.error());
    if (!is_array(m_ctx, item->get())) return tl::unexpected(js::type_error(m_ctx, "kiv/animated: expected an array"));
    auto len = dom::take_len(m_ctx, item->get(), m_budget);
    if (!len) return tl::unexpected(len.error());
    std::vector<float> out;
    out.reserve(*len);
    for (uint32_t i = 0; i < *len; ++i) {
        V number = V::take(m_ctx, JS_GetPropertyUint32(m_ctx, item->get(), i));
        if (number.is_exception()) return js::thrown();
        if (!is_number(number.get()))
            return tl::unexpected(js::type_error(m_ctx, fmt::format("kiv/animated: item {} of a number list is not a number", i)));
        out.push_back(static_cast<float>(number_of(number.get())));
    }
    return out;
}

Result<Operand> Reader::operand() {
    auto item = next();
    if (!item) return tl::unexpected(item.error());
    if (is_number(item->get())) return Operand(Constant{static_cast<float>(number_of(item->get()))});
    if (item->is_object()) {
        V id = V::take(m_ctx, JS_GetPropertyStr(m_ctx, item->get(), "__av"));
        if (id.is_exception()) return js::thrown();
        if (auto whole = whole_id(id.get())) return Operand(Animated{*whole});
    }
    return tl::unexpected(js::type_error(m_ctx, "kiv/animated: expected a number or animated value"));
}

Result<V> Reader::value() { return next(); }

// --- Warnings ---

void Warnings::warn(std::string text) {
    if (m_mode == Mode::Collecting) {
        m_collected.push_back(std::move(text));
        return;
    }
    if (m_seen.size() >= remembered_warnings || m_seen_bytes + text.size() > remembered_warning_bytes ||
        m_seen.contains(text))
        return;
    log::warn("kiv_js::protocol", "{}", text);
    m_seen_bytes += text.size();
    m_seen.insert(std::move(text));
}

void Warnings::merge(Warnings&& other) {
    for (std::string& text : other.m_collected) warn(std::move(text));
    other.m_collected.clear();
}

// --- Conversions ---

Result<Json> json(JSContext* ctx, JSValueConst value) { return JsonConversion(ctx).run(value); }

Result<std::string> string(JSContext* ctx, JSValueConst value) {
    if (!JS_IsString(value)) return std::string();
    return js::to_string(ctx, value);
}

bool truthy(JSContext* ctx, JSValueConst value) {
    switch (JS_VALUE_GET_NORM_TAG(value)) {
        case JS_TAG_INT:
            return JS_VALUE_GET_INT(value) != 0;
        case JS_TAG_FLOAT64: {
            const double d = JS_VALUE_GET_FLOAT64(value);
            return d > 0 || d < 0;
        }
        case JS_TAG_BOOL:
            return JS_VALUE_GET_BOOL(value) != 0;
        case JS_TAG_STRING: {
            auto text = text_of(ctx, value);
            return text && !text->empty();
        }
        case JS_TAG_NULL:
        case JS_TAG_UNDEFINED:
            return false;
        default:
            return true;
    }
}

std::optional<uint32_t> animated_value(JSContext* ctx, JSValueConst value) {
    if (!JS_IsObject(value)) return std::nullopt;
    V id = V::take(ctx, JS_GetPropertyStr(ctx, value, "__av"));
    if (id.is_exception()) {
        drop_exception(ctx);
        return std::nullopt;
    }
    return whole_id(id.get());
}

Result<uint32_t> take_len(JSContext* ctx, JSValueConst array, uint32_t& budget) { return dom::take_len(ctx, array, budget); }

Result<uint32_t> length(JSContext* ctx, JSValueConst array) {
    uint32_t unlimited = std::numeric_limits<uint32_t>::max();
    return dom::take_len(ctx, array, unlimited);
}

}  // namespace kiv_js::protocol
