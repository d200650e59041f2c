#include "kiv-js/web/headers.h"

#include "kiv-js/web/iterator.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <string_view>

namespace kiv_js::web::fetch {

namespace {

using js::Result;
using js::V;

constexpr std::string_view HEADERS_LABEL = "Headers";

JSValueConst headers_arg(int argc, JSValueConst* argv, int index) { return index < argc ? argv[index] : JS_UNDEFINED; }

std::string headers_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

js::Throw headers_bad_name(JSContext* ctx, std::string_view name) {
    return js::type_error(ctx, fmt::format("Invalid header name: \"{}\"", name));
}

js::Throw headers_too_large(JSContext* ctx) {
    return js::range_error(ctx, fmt::format("Headers holds at most {} pairs and {} bytes of text", MAX_HEADER_PAIRS,
                                            MAX_HEADER_TEXT));
}

size_t headers_text_bytes(const HeaderList& list) {
    size_t bytes = 0;
    for (const auto& [name, value] : list) bytes += name.size() + value.size();
    return bytes;
}

// The checks append and set share: the name, the value, then the guard. The lower-case name and the
// normalised value.
Result<std::pair<std::string, std::string>> headers_checked_pair(JSContext* ctx, const Headers& headers,
                                                                 std::string_view name, std::string_view value) {
    if (!is_token(name)) return tl::unexpected(headers_bad_name(ctx, name));
    std::optional<std::string> normalized = header_value(value);
    if (!normalized) return tl::unexpected(js::type_error(ctx, fmt::format("Invalid header value for \"{}\"", name)));
    if (headers.immutable) return tl::unexpected(js::type_error(ctx, "the headers are immutable"));
    return std::make_pair(headers_lower(name), std::move(*normalized));
}

// --- The script members ---

Result<std::pair<std::string, std::string>> headers_read_pair(JSContext* ctx, int argc, JSValueConst* argv) {
    Result<std::string> name = byte_string(ctx, headers_arg(argc, argv, 0));
    if (!name) return js::thrown();
    Result<std::string> value = byte_string(ctx, headers_arg(argc, argv, 1));
    if (!value) return js::thrown();
    return std::make_pair(std::move(*name), std::move(*value));
}

// A name argument converted and checked, then lower-cased.
Result<std::string> headers_read_name(JSContext* ctx, int argc, JSValueConst* argv) {
    Result<std::string> name = byte_string(ctx, headers_arg(argc, argv, 0));
    if (!name) return js::thrown();
    if (!is_token(*name)) return tl::unexpected(headers_bad_name(ctx, *name));
    return headers_lower(*name);
}

JSValue headers_constructor(JSContext* ctx, JSValueConst new_target, int argc, JSValueConst* argv) {
    Result<V> made = instance(ctx, new_target, ClassIndex::Headers, std::make_unique<Headers>());
    if (!made) return JS_EXCEPTION;
    if (!fill_headers(ctx, made->get(), headers_arg(argc, argv, 0))) return JS_EXCEPTION;
    return made->release();
}

template <bool SET>
JSValue headers_add(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) {
    Result<std::pair<std::string, std::string>> pair = headers_read_pair(ctx, argc, argv);
    if (!pair) return JS_EXCEPTION;
    auto headers = data<Headers>(ctx, this_value, HEADERS_LABEL);
    if (!headers) return JS_EXCEPTION;
    Result<void> done = SET ? Headers::set(ctx, **headers, pair->first, pair->second)
                            : Headers::append(ctx, **headers, pair->first, pair->second);
    return done ? JS_UNDEFINED : JS_EXCEPTION;
}

JSValue headers_delete(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) {
    Result<std::string> name = headers_read_name(ctx, argc, argv);
    if (!name) return JS_EXCEPTION;
    auto headers = data<Headers>(ctx, this_value, HEADERS_LABEL);
    if (!headers) return JS_EXCEPTION;
    if ((*headers)->immutable) {
        headers->release();
        return js::type_error(ctx, "the headers are immutable"), JS_EXCEPTION;
    }
    std::erase_if((*headers)->list, [&](const auto& pair) { return pair.first == *name; });
    (*headers)->text_bytes = headers_text_bytes((*headers)->list);
    ++(*headers)->version;
    return JS_UNDEFINED;
}

JSValue headers_get(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) {
    Result<std::string> name = headers_read_name(ctx, argc, argv);
    if (!name) return JS_EXCEPTION;
    std::optional<std::string> found;
    {
        auto headers = data<Headers>(ctx, this_value, HEADERS_LABEL);
        if (!headers) return JS_EXCEPTION;
        found = Headers::get((*headers)->list, *name);
    }
    if (!found) return JS_NULL;
    Result<V> text = js::string(ctx, *found);
    return text ? text->release() : JS_EXCEPTION;
}

JSValue headers_has(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) {
    Result<std::string> name = headers_read_name(ctx, argc, argv);
    if (!name) return JS_EXCEPTION;
    auto headers = data<Headers>(ctx, this_value, HEADERS_LABEL);
    if (!headers) return JS_EXCEPTION;
    return JS_NewBool(ctx, Headers::has((*headers)->list, *name));
}

JSValue headers_get_set_cookie(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) {
    std::vector<std::string> values;
    {
        auto headers = data<Headers>(ctx, this_value, HEADERS_LABEL);
        if (!headers) return JS_EXCEPTION;
        for (const auto& [name, value] : (*headers)->list)
            if (name == "set-cookie") values.push_back(value);
    }
    std::vector<V> items;
    items.reserve(values.size());
    for (const std::string& value : values) {
        Result<V> item = js::string(ctx, value);
        if (!item) return JS_EXCEPTION;
        items.push_back(std::move(*item));
    }
    Result<V> array = js::new_array(ctx, std::move(items));
    return array ? array->release() : JS_EXCEPTION;
}

JSValue headers_for_each(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) {
    JSValueConst callback = headers_arg(argc, argv, 0);
    if (!JS_IsFunction(ctx, callback)) return js::type_error(ctx, "the callback is not a function"), JS_EXCEPTION;
    JSValueConst this_arg = headers_arg(argc, argv, 1);
    // The sorted view is made again only when the list changed since the last step: the steps see
    // every change the callback makes, without a sort per element of an unchanged list.
    uint64_t seen_version = 0;
    HeaderList view;
    bool have_view = false;
    for (size_t index = 0;; ++index) {
        std::pair<std::string, std::string> pair;
        {
            auto headers = data<Headers>(ctx, this_value, HEADERS_LABEL);
            if (!headers) return JS_EXCEPTION;
            if (!have_view || (*headers)->version != seen_version) {
                seen_version = (*headers)->version;
                view = Headers::sorted((*headers)->list);
                have_view = true;
            }
            if (index >= view.size()) break;
            pair = view[index];
        }
        Result<V> value = js::string(ctx, pair.second);
        if (!value) return JS_EXCEPTION;
        Result<V> name = js::string(ctx, pair.first);
        if (!name) return JS_EXCEPTION;
        const std::array<JSValueConst, 3> call_args{value->get(), name->get(), this_value};
        if (!js::call(ctx, callback, this_arg, call_args)) return JS_EXCEPTION;
    }
    return JS_UNDEFINED;
}

template <iterator::PairKind KIND>
JSValue headers_iterate(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) {
    HeaderList view;
    {
        auto headers = data<Headers>(ctx, this_value, HEADERS_LABEL);
        if (!headers) return JS_EXCEPTION;
        view = Headers::sorted((*headers)->list);
    }
    std::vector<std::pair<std::string, V>> pairs;
    pairs.reserve(view.size());
    for (auto& [name, value] : view) {
        V item;
        if (KIND != iterator::PairKind::Keys) {
            Result<V> text = js::string(ctx, value);
            if (!text) return JS_EXCEPTION;
            item = std::move(*text);
        }
        pairs.emplace_back(std::move(name), std::move(item));
    }
    Result<V> made = iterator::make(ctx, std::move(pairs), KIND);
    return made ? made->release() : JS_EXCEPTION;
}

// --- Filling from an initialiser ---

// Runs an iterator's `return`, keeping the pending exception and dropping any of its own.
void headers_close_iterator(JSContext* ctx, JSValueConst iterator) {
    V pending = js::take_exception(ctx);
    Result<std::optional<V>> method = js::get_method(ctx, iterator, "return");
    if (!method)
        js::take_exception(ctx);
    else if (*method && !js::call(ctx, (*method)->get(), iterator))
        js::take_exception(ctx);
    JS_Throw(ctx, pending.release());
}

Result<V> headers_iterator_symbol(JSContext* ctx, JSValueConst value) {
    Web* state = web(ctx);
    if (!state) return js::thrown();
    JSAtom atom = JS_ValueToAtom(ctx, state->iterator_symbol.get());
    if (atom == JS_ATOM_NULL) return js::thrown();
    V method = V::take(ctx, JS_GetProperty(ctx, value, atom));
    JS_FreeAtom(ctx, atom);
    if (method.is_exception()) return js::thrown();
    return method;
}

// One pair of a sequence initialiser: every item converted, then exactly two required.
Result<std::pair<std::string, std::string>> headers_read_sequence_pair(JSContext* ctx, JSValueConst pair) {
    V method;
    if (JS_IsObject(pair)) {
        Result<V> found = headers_iterator_symbol(ctx, pair);
        if (!found) return js::thrown();
        method = std::move(*found);
    }
    if (!JS_IsFunction(ctx, method.get())) return tl::unexpected(js::type_error(ctx, "value is not iterable"));
    Result<V> iterator = js::call(ctx, method.get(), pair);
    if (!iterator) return js::thrown();
    if (!iterator->is_object()) return tl::unexpected(js::type_error(ctx, "iterator is not an object"));
    Result<V> next = js::get(ctx, iterator->get(), "next");
    if (!next) return js::thrown();
    std::string items[2];
    size_t count = 0;
    for (;;) {
        Result<V> step = js::call(ctx, next->get(), iterator->get());
        if (!step) return js::thrown();
        if (!step->is_object()) return tl::unexpected(js::type_error(ctx, "iterator result is not an object"));
        Result<V> done = js::get(ctx, step->get(), "done");
        if (!done) return js::thrown();
        if (JS_ToBool(ctx, done->get())) break;
        Result<V> value = js::get(ctx, step->get(), "value");
        if (!value) return js::thrown();
        Result<std::string> text = byte_string(ctx, value->get());
        if (!text) {
            headers_close_iterator(ctx, iterator->get());
            return js::thrown();
        }
        // Items past the second are converted (a script may watch that) but not kept.
        if (count < 2) items[count] = std::move(*text);
        ++count;
    }
    if (count != 2) return tl::unexpected(js::type_error(ctx, "Each header pair must have two items"));
    return std::make_pair(std::move(items[0]), std::move(items[1]));
}

Result<void> headers_append_to(JSContext* ctx, JSValueConst target, std::string_view name, std::string_view value) {
    auto headers = data<Headers>(ctx, target, HEADERS_LABEL);
    if (!headers) return js::thrown();
    return Headers::append(ctx, **headers, name, value);
}

const std::array<Method, 11> HEADERS_METHODS{{
    {"append", headers_add<false>, 2},
    {"delete", headers_delete, 1},
    {"get", headers_get, 1},
    {"getSetCookie", headers_get_set_cookie, 0},
    {"has", headers_has, 1},
    {"set", headers_add<true>, 2},
    {"forEach", headers_for_each, 1, true},
    {"entries", headers_iterate<iterator::PairKind::Entries>, 0, true},
    {"keys", headers_iterate<iterator::PairKind::Keys>, 0, true},
    {"values", headers_iterate<iterator::PairKind::Values>, 0, true},
    {WellKnown::Iterator, headers_iterate<iterator::PairKind::Entries>, 0},
}};

}  // namespace

std::span<const Spec> header_classes() {
    static const std::array<Spec, 1> specs{{
        {ClassIndex::Headers, std::nullopt, "Headers", HEADERS_METHODS, {}, {}, {}, headers_constructor, 0, true},
    }};
    return specs;
}

Result<void> Headers::append(JSContext* ctx, Headers& headers, std::string_view name, std::string_view value) {
    Result<std::pair<std::string, std::string>> pair = headers_checked_pair(ctx, headers, name, value);
    if (!pair) return js::thrown();
    const size_t bytes = pair->first.size() + pair->second.size();
    if (headers.list.size() >= MAX_HEADER_PAIRS || headers.text_bytes + bytes > MAX_HEADER_TEXT)
        return tl::unexpected(headers_too_large(ctx));
    headers.text_bytes += bytes;
    headers.list.push_back(std::move(*pair));
    ++headers.version;
    return {};
}

Result<void> Headers::set(JSContext* ctx, Headers& headers, std::string_view name, std::string_view value) {
    Result<std::pair<std::string, std::string>> pair = headers_checked_pair(ctx, headers, name, value);
    if (!pair) return js::thrown();
    HeaderList& list = headers.list;
    auto first = std::find_if(list.begin(), list.end(), [&](const auto& p) { return p.first == pair->first; });
    if (first == list.end()) {
        const size_t bytes = pair->first.size() + pair->second.size();
        if (list.size() >= MAX_HEADER_PAIRS || headers.text_bytes + bytes > MAX_HEADER_TEXT)
            return tl::unexpected(headers_too_large(ctx));
        headers.text_bytes += bytes;
        list.push_back(std::move(*pair));
        ++headers.version;
        return {};
    }
    if (headers.text_bytes - first->second.size() + pair->second.size() > MAX_HEADER_TEXT)
        return tl::unexpected(headers_too_large(ctx));
    first->second = std::move(pair->second);
    list.erase(std::remove_if(first + 1, list.end(), [&](const auto& p) { return p.first == pair->first; }), list.end());
    headers.text_bytes = headers_text_bytes(list);
    ++headers.version;
    return {};
}

std::optional<std::string> Headers::get(const HeaderList& list, std::string_view name) {
    std::optional<std::string> out;
    for (const auto& [key, value] : list) {
        if (key != name) continue;
        if (out)
            out->append(", ").append(value);
        else
            out = value;
    }
    return out;
}

bool Headers::has(const HeaderList& list, std::string_view name) {
    return std::any_of(list.begin(), list.end(), [&](const auto& pair) { return pair.first == name; });
}

HeaderList Headers::sorted(const HeaderList& list) {
    // One sort of the pairs, keeping each name's values in list order, then one pass that joins
    // them: a list of many names costs n log n, not a scan of the list per name.
    std::vector<const std::pair<std::string, std::string>*> order;
    order.reserve(list.size());
    for (const auto& pair : list) order.push_back(&pair);
    std::stable_sort(order.begin(), order.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
    HeaderList out;
    out.reserve(order.size());
    for (const auto* pair : order) {
        if (!out.empty() && out.back().first == pair->first && pair->first != "set-cookie")
            out.back().second.append(", ").append(pair->second);
        else
            out.emplace_back(pair->first, pair->second);
    }
    return out;
}

Result<V> new_headers(JSContext* ctx, HeaderList list, bool immutable) {
    auto record = std::make_unique<Headers>();
    record->text_bytes = headers_text_bytes(list);
    record->list = std::move(list);
    record->immutable = immutable;
    return instance(ctx, JS_UNDEFINED, ClassIndex::Headers, std::move(record));
}

Result<void> fill_headers(JSContext* ctx, JSValueConst target, JSValueConst init) {
    if (JS_IsUndefined(init)) return {};
    if (is<Headers>(ctx, init)) {
        HeaderList copied;
        {
            auto source = data<Headers>(ctx, init, HEADERS_LABEL);
            if (!source) return js::thrown();
            copied = (*source)->list;
        }
        auto headers = data<Headers>(ctx, target, HEADERS_LABEL);
        if (!headers) return js::thrown();
        (*headers)->list.insert((*headers)->list.end(), copied.begin(), copied.end());
        (*headers)->text_bytes = headers_text_bytes((*headers)->list);
        ++(*headers)->version;
        return {};
    }
    if (!JS_IsObject(init)) return tl::unexpected(js::type_error(ctx, "HeadersInit must be an object"));
    Result<V> method = headers_iterator_symbol(ctx, init);
    if (!method) return js::thrown();
    // An iterator member that is neither absent nor callable is refused rather than read past.
    if (!JS_IsFunction(ctx, method->get()) && !method->is_undefined() && !JS_IsNull(method->get()))
        return tl::unexpected(js::type_error(ctx, "the init's Symbol.iterator is not a function"));
    if (JS_IsFunction(ctx, method->get())) {
        HeaderList pairs;
        Result<void> walked = js::for_each(ctx, init, [&](JSContext* c, V element) -> Result<void> {
            Result<std::pair<std::string, std::string>> pair = headers_read_sequence_pair(c, element.get());
            if (!pair) return js::thrown();
            if (pairs.size() >= MAX_HEADER_PAIRS) return tl::unexpected(headers_too_large(c));
            pairs.push_back(std::move(*pair));
            return {};
        });
        if (!walked) return js::thrown();
        for (const auto& [name, value] : pairs)
            if (!headers_append_to(ctx, target, name, value)) return js::thrown();
        return {};
    }
    size_t pairs = 0;
    Result<js::TextPairs> record = js::idl_record(
        ctx, init, [&](JSContext* c, std::string_view, JSValueConst value) -> Result<std::string> {
            if (pairs++ >= MAX_HEADER_PAIRS) return tl::unexpected(headers_too_large(c));
            return byte_string(c, value);
        });
    if (!record) return js::thrown();
    for (const auto& [key, value] : *record)
        if (!headers_append_to(ctx, target, key, value)) return js::thrown();
    return {};
}

Result<std::string> byte_string(JSContext* ctx, JSValueConst value) {
    Result<std::string> text = js::to_string(ctx, value);
    if (!text) return js::thrown();
    // The text is valid UTF-8: every character above U+00FF starts with a lead byte above 0xC3.
    for (char c : *text)
        if (uint8_t(c) >= 0xC4) return tl::unexpected(js::type_error(ctx, "a header must be a ByteString"));
    return text;
}

bool is_token(std::string_view text) {
    if (text.empty()) return false;
    constexpr std::string_view SYMBOLS = "!#$%&'*+-.^_`|~";
    return std::all_of(text.begin(), text.end(), [&](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               SYMBOLS.find(c) != std::string_view::npos;
    });
}

std::optional<std::string> header_value(std::string_view text) {
    auto space = [](char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; };
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    if (text.find_first_of(std::string_view("\0\r\n", 3)) != std::string_view::npos) return std::nullopt;
    return std::string(text);
}

}  // namespace kiv_js::web::fetch
