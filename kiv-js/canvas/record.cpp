#include "kiv-js/canvas/record.h"

#include "kiv-js/canvas/canvas.h"
#include "kiv-js/state/state.h"

#include "kiv-core/js/canvas/tables.h"
#include "kiv-core/log/log.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace kiv_js::canvas {

namespace {

// Nested lists let go of their items one level at a time, from a loop rather than by recursion:
// a path added into a path into a path ... nests without bound, and its release must not take the
// stack with it.
void release_items(RecItems* items) {
    thread_local std::vector<Rec::List>* pending = nullptr;
    std::vector<Rec::List> mine;
    const bool outermost = pending == nullptr;
    if (outermost) pending = &mine;
    for (Rec& rec : *items)
        if (auto* list = std::get_if<Rec::List>(&rec.value); list && *list) pending->push_back(std::move(*list));
    delete items;
    if (!outermost) return;
    while (!mine.empty()) {
        Rec::List last = std::move(mine.back());
        mine.pop_back();
        last.reset();
    }
    pending = nullptr;
}

// Uses the host's default when the VM has no host state (a bare runtime).
constexpr uint64_t DEFAULT_RECORD_LIMIT = 1'000'000;

}  // namespace

Rec Rec::string(std::string_view text) { return string(std::make_shared<const std::string>(text)); }

Rec Rec::list(RecItems items) {
    return Rec{decltype(value)(std::in_place_index<4>, Rec::List(new RecItems(std::move(items)), release_items))};
}

std::vector<Rec> Rec::items() const {
    if (auto* list = std::get_if<List>(&value); list && *list) return **list;
    return {};
}

std::optional<std::string_view> Rec::as_string() const {
    if (auto* text = std::get_if<Text>(&value); text && *text) return std::string_view(**text);
    return std::nullopt;
}

std::optional<double> Rec::as_number() const {
    if (auto* n = std::get_if<double>(&value)) return *n;
    return std::nullopt;
}

std::optional<bool> Rec::as_bool() const {
    if (auto* b = std::get_if<bool>(&value)) return *b;
    return std::nullopt;
}

std::optional<uint32_t> Rec::animated_node() const {
    if (auto* id = std::get_if<uint32_t>(&value)) return *id;
    return std::nullopt;
}

size_t Rec::size() const {
    if (auto* list = std::get_if<List>(&value); list && *list) return (*list)->size();
    return 0;
}

std::optional<Rec> Rec::item(size_t i) const {
    auto* list = std::get_if<List>(&value);
    if (!list || !*list || i >= (*list)->size()) return std::nullopt;
    return (**list)[i];
}

const Specs& specs() {
    static const Specs table = [] {
        Specs s;
        auto add = [&](const kiv_core::js::ops::OpMethod& m) {
            MethodSpec spec{m.name, m.code, {}};
            for (const auto& p : m.params)
                spec.params.emplace_back(p.name, p.default_literal ? std::optional<Rec>(literal(*p.default_literal)) : std::nullopt);
            s.methods.push_back(std::move(spec));
        };
        for (const auto& m : kiv_core::js::ops::path_methods()) add(m);
        s.path_methods = s.methods.size();
        for (const auto& m : kiv_core::js::ops::canvas_methods()) add(m);
        for (const auto& p : kiv_core::js::ops::canvas_properties()) s.properties.push_back({p.name, literal(p.default_literal), p.code});
        return s;
    }();
    return table;
}

Rec literal(std::string_view text) {
    const auto json = nlohmann::json::parse(std::string(text), nullptr, false);
    if (json.is_string()) return Rec::string(json.get<std::string>());
    if (json.is_boolean()) return Rec::boolean(json.get<bool>());
    if (json.is_number()) return Rec::number(json.get<double>());
    return Rec::undefined();
}

Rec::Text rc_str(JSContext* ctx, JSValueConst value) {
    auto text = web::js::to_string(ctx, value);
    if (!text) {
        JS_FreeValue(ctx, JS_GetException(ctx));
        return std::make_shared<const std::string>();
    }
    return std::make_shared<const std::string>(std::move(*text));
}

namespace {

// An array's length, or none when it is no array or its length cannot be read (cleared).
std::optional<uint64_t> array_length(JSContext* ctx, JSValueConst value) {
    if (JS_IsArray(ctx, value) <= 0) {
        JS_FreeValue(ctx, JS_GetException(ctx));
        return std::nullopt;
    }
    V length = V::take(ctx, JS_GetPropertyStr(ctx, value, "length"));
    if (length.is_exception()) {
        JS_FreeValue(ctx, JS_GetException(ctx));
        return std::nullopt;
    }
    auto [failed, n] = web::js::to_index(ctx, length.get());
    if (failed) {
        JS_FreeValue(ctx, JS_GetException(ctx));
        return std::nullopt;
    }
    return n;
}

// An element, undefined when reading it throws (cleared).
V element(JSContext* ctx, JSValueConst array, uint64_t i) {
    V v = V::take(ctx, JS_GetPropertyUint32(ctx, array, uint32_t(i)));
    if (v.is_exception()) {
        JS_FreeValue(ctx, JS_GetException(ctx));
        return V::undefined();
    }
    return v;
}

double number_or_nan(JSContext* ctx, JSValueConst value) {
    auto [failed, n] = web::js::to_number(ctx, value);
    if (failed) {
        JS_FreeValue(ctx, JS_GetException(ctx));
        return std::numeric_limits<double>::quiet_NaN();
    }
    return n;
}

}  // namespace

std::vector<double> numbers(JSContext* ctx, JSValueConst value) {
    std::vector<double> out;
    auto length = array_length(ctx, value);
    if (!length) return out;
    const uint64_t n = std::min<uint64_t>(*length, ARRAY_RESERVE);
    out.reserve(n);
    for (uint64_t i = 0; i < n; ++i) {
        V item = element(ctx, value, i);
        out.push_back(number_or_nan(ctx, item.get()));
    }
    return out;
}

Rec to_rec(JSContext* ctx, JSValueConst value, std::vector<V>& kept, int depth, ArrayBudget& budget, size_t& weight) {
    ++weight;
    switch (JS_VALUE_GET_NORM_TAG(value)) {
    case JS_TAG_BOOL: return Rec::boolean(JS_ToBool(ctx, value) != 0);
    case JS_TAG_INT: return Rec::number(JS_VALUE_GET_INT(value));
    case JS_TAG_FLOAT64: return Rec::number(JS_VALUE_GET_FLOAT64(value));
    case JS_TAG_STRING: return Rec::string(rc_str(ctx, value));
    case JS_TAG_OBJECT: break;
    default: return Rec::undefined();
    }
    if (depth >= MAX_DEPTH) return Rec::undefined();
    if (Recording* r = recording_of(ctx, value)) {
        for (const V& v : r->kept) kept.push_back(v.copy());
        weight += r->weight;
        return Rec::list(r->records);
    }
    if (JS_IsFunction(ctx, value)) return Rec::undefined();
    {
        V av = V::take(ctx, JS_GetPropertyStr(ctx, value, "__av"));
        if (av.is_exception()) {
            JS_FreeValue(ctx, JS_GetException(ctx));
        } else if (JS_IsNumber(av.get())) {
            uint32_t id = 0;
            if (JS_ToUint32(ctx, &id, av.get()) < 0) {
                JS_FreeValue(ctx, JS_GetException(ctx));
                return Rec::undefined();
            }
            kept.push_back(V::dup(ctx, value));
            return Rec::animated(id);
        }
    }
    if (JS_IsArray(ctx, value) <= 0) {
        JS_FreeValue(ctx, JS_GetException(ctx));
        return Rec::undefined();
    }
    if (budget.refused) return Rec::undefined();
    auto length = array_length(ctx, value);
    if (!length) return Rec::undefined();
    if (*length > budget.remaining) {
        budget.refused = true;
        kiv_core::log::warn("js", "canvas: an array of {} items was ignored (more than {} in all)", *length, ARRAY_BUDGET);
        return Rec::undefined();
    }
    budget.remaining -= *length;
    RecItems items;
    items.reserve(std::min<uint64_t>(*length, ARRAY_RESERVE));
    for (uint64_t i = 0; i < *length; ++i) {
        V item = element(ctx, value, i);
        items.push_back(to_rec(ctx, item.get(), kept, depth + 1, budget, weight));
    }
    return Rec::list(std::move(items));
}

JSValue rec_value(JSContext* ctx, const Rec& rec) {
    if (auto s = rec.as_string()) return JS_NewStringLen(ctx, s->data(), s->size());
    if (auto n = rec.as_number()) return JS_NewFloat64(ctx, *n);
    if (auto b = rec.as_bool()) return JS_NewBool(ctx, *b);
    return JS_UNDEFINED;
}

void keep(Recording& recording, std::string_view name, V value) {
    for (auto& [key, v] : recording.state)
        if (key == name) {
            v = std::move(value);
            return;
        }
    recording.state.emplace_back(std::string(name), std::move(value));
}

const V* stored(const Recording& recording, std::string_view name) {
    for (const auto& [key, v] : recording.state)
        if (key == name) return &v;
    return nullptr;
}

uint64_t record_limit(JSContext* ctx) {
    if (state::State* s = state::of(ctx); s && s->shared) return s->shared->limits.canvas_limit;
    return DEFAULT_RECORD_LIMIT;
}

web::js::Throw over_limit(JSContext* ctx, size_t count, uint64_t limit) {
    const std::string message = fmt::format("a canvas drawing recorded {} values (limit {}) and the app was stopped", count, limit);
    if (state::State* s = state::of(ctx); s && s->shared) s->shared->record_stop(message);
    return web::js::range_error(ctx, message);
}

namespace {

web::js::Result<void> within_limit(JSContext* ctx, Recording& recording, size_t more) {
    const uint64_t limit = record_limit(ctx);
    const size_t held = recording.weight + recording.saved_entries;
    if (!recording.overflow && held + more <= limit) return {};
    if (!recording.overflow) recording.overflow = held + more;
    over_limit(ctx, *recording.overflow, limit);
    return web::js::thrown();
}

}  // namespace

web::js::Result<void> append(JSContext* ctx, Recording& recording, RecItems records, size_t weight, std::vector<V> kept) {
    if (auto ok = within_limit(ctx, recording, weight); !ok) return ok;
    recording.weight += weight;
    if (recording.records.empty())
        recording.records = std::move(records);
    else
        recording.records.insert(recording.records.end(), std::make_move_iterator(records.begin()),
                                 std::make_move_iterator(records.end()));
    for (V& v : kept) recording.kept.push_back(std::move(v));
    return {};
}

web::js::Result<void> hold_saved(JSContext* ctx, Recording& recording, size_t entries) {
    if (auto ok = within_limit(ctx, recording, entries); !ok) return ok;
    recording.saved_entries += entries;
    return {};
}

}  // namespace kiv_js::canvas
