#include "kiv-js/web/url.h"

#include "kiv-js/web/blob.h"
#include "kiv-js/web/iterator.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace kiv_js::web::url {

namespace {

namespace core_url = kiv_core::url;
using js::Result;
using js::V;

constexpr std::string_view URL_LABEL = "URL";
constexpr std::string_view PARAMS_LABEL = "URLSearchParams";

// What one list of pairs may hold: native memory that the script heap's limit does not see, so a
// script appending one long text over and over is stopped here.
constexpr size_t MAX_PARAMS_PAIRS = 1'000'000;
constexpr size_t MAX_PARAMS_TEXT = size_t(64) << 20;

JSValueConst url_arg(int argc, JSValueConst* argv, int index) { return index < argc ? argv[index] : JS_UNDEFINED; }

js::Throw params_too_large(JSContext* ctx) {
    return js::range_error(ctx, fmt::format("URLSearchParams holds at most {} pairs and {} bytes of text",
                                            MAX_PARAMS_PAIRS, MAX_PARAMS_TEXT));
}

size_t params_text_bytes(const core_url::FormList& list) {
    size_t bytes = 0;
    for (const core_url::FormPair& pair : list) bytes += pair.first.size() + pair.second.size();
    return bytes;
}

bool params_fit(const Params& params, size_t more_pairs, size_t more_bytes) {
    return params.list.size() + more_pairs <= MAX_PARAMS_PAIRS && params.text_bytes + more_bytes <= MAX_PARAMS_TEXT;
}

void replace_params_list(Params& params, core_url::FormList list) {
    params.list = std::move(list);
    params.text_bytes = params_text_bytes(params.list);
}

// Form text that would make more pairs or text than a list may hold is refused before it is read.
bool query_fits(std::string_view text) {
    if (text.size() > MAX_PARAMS_TEXT) return false;
    return size_t(std::count(text.begin(), text.end(), '&')) < MAX_PARAMS_PAIRS;
}

// --- Reading the constructor's arguments ---

struct UrlInputs {
    std::string text;
    std::optional<std::string> base;
};

Result<UrlInputs> read_url_inputs(JSContext* ctx, int argc, JSValueConst* argv) {
    Result<std::string> text = js::to_string(ctx, url_arg(argc, argv, 0));
    if (!text) return js::thrown();
    UrlInputs inputs{std::move(*text), std::nullopt};
    if (argc > 1 && !JS_IsUndefined(argv[1])) {
        Result<std::string> base = js::to_string(ctx, argv[1]);
        if (!base) return js::thrown();
        inputs.base = std::move(*base);
    }
    return inputs;
}

std::optional<core_url::Url> parse_url_inputs(const UrlInputs& inputs) {
    std::optional<core_url::Url> base;
    if (inputs.base) {
        auto parsed = core_url::parse(*inputs.base);
        if (!parsed) return std::nullopt;
        base = std::move(*parsed);
    }
    auto parsed = core_url::parse(inputs.text, base ? &*base : nullptr);
    if (!parsed) return std::nullopt;
    return std::move(*parsed);
}

// A URL object and its search parameters, linked both ways.
Result<V> new_url(JSContext* ctx, JSValueConst new_target, core_url::Url parsed) {
    auto params_record = std::make_unique<Params>();
    replace_params_list(*params_record, parse_query(parsed.query.value_or("")));
    Result<V> params = instance(ctx, JS_UNDEFINED, ClassIndex::URLSearchParams, std::move(params_record));
    if (!params) return js::thrown();
    auto url_record = std::make_unique<UrlData>();
    url_record->url = std::move(parsed);
    url_record->params = params->copy();
    Result<V> made = instance(ctx, new_target, ClassIndex::URL, std::move(url_record));
    if (!made) return js::thrown();
    auto linked = data<Params>(ctx, params->get(), PARAMS_LABEL);
    if (!linked) return js::thrown();
    (*linked)->url = made->copy();
    return made;
}

// After the href and search setters: the URL's query read again into its search parameters.
Result<void> reparse(JSContext* ctx, JSValueConst url_value) {
    std::string query;
    V params;
    {
        auto url = data<UrlData>(ctx, url_value, URL_LABEL);
        if (!url) return js::thrown();
        query = (*url)->url.query.value_or("");
        params = (*url)->params.copy();
    }
    core_url::FormList list = parse_query(query);
    auto linked = data<Params>(ctx, params.get(), PARAMS_LABEL);
    if (!linked) return js::thrown();
    replace_params_list(**linked, std::move(list));
    return {};
}

JSValue url_text(JSContext* ctx, const std::string& text) {
    Result<V> out = js::string(ctx, text);
    return out ? out->release() : JS_EXCEPTION;
}

// --- URL ---

JSValue url_constructor(JSContext* ctx, JSValueConst new_target, int argc, JSValueConst* argv) {
    Result<UrlInputs> inputs = read_url_inputs(ctx, argc, argv);
    if (!inputs) return JS_EXCEPTION;
    std::optional<core_url::Url> parsed = parse_url_inputs(*inputs);
    if (!parsed) return js::type_error(ctx, fmt::format("Invalid URL: {}", inputs->text)), JS_EXCEPTION;
    Result<V> made = new_url(ctx, new_target, std::move(*parsed));
    return made ? made->release() : JS_EXCEPTION;
}

JSValue url_can_parse(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    Result<UrlInputs> inputs = read_url_inputs(ctx, argc, argv);
    if (!inputs) return JS_EXCEPTION;
    return JS_NewBool(ctx, parse_url_inputs(*inputs).has_value());
}

JSValue url_parse_static(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    Result<UrlInputs> inputs = read_url_inputs(ctx, argc, argv);
    if (!inputs) return JS_EXCEPTION;
    std::optional<core_url::Url> parsed = parse_url_inputs(*inputs);
    if (!parsed) return JS_NULL;
    Result<V> made = new_url(ctx, JS_UNDEFINED, std::move(*parsed));
    return made ? made->release() : JS_EXCEPTION;
}

// Every getter reads one text from the parsed URL.
template <std::string (*READ)(const core_url::Url&)>
JSValue url_getter(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) {
    auto url = data<UrlData>(ctx, this_value, URL_LABEL);
    if (!url) return JS_EXCEPTION;
    const std::string text = READ((*url)->url);
    url->release();
    return url_text(ctx, text);
}

std::string read_href(const core_url::Url& u) { return u.href(); }
std::string read_origin(const core_url::Url& u) { return u.origin(); }
std::string read_protocol(const core_url::Url& u) { return u.scheme + ":"; }
std::string read_username(const core_url::Url& u) { return u.username; }
std::string read_password(const core_url::Url& u) { return u.password; }
std::string read_host(const core_url::Url& u) { return u.host_and_port(); }
std::string read_hostname(const core_url::Url& u) { return u.host.value_or(""); }
std::string read_port(const core_url::Url& u) { return u.port ? std::to_string(*u.port) : std::string(); }
std::string read_pathname(const core_url::Url& u) { return u.pathname(); }
std::string read_search(const core_url::Url& u) { return u.search(); }
std::string read_hash(const core_url::Url& u) { return u.hash(); }

// Every setter but href's and search's changes one component, or nothing for a refused value.
template <void (*WRITE)(core_url::Url&, std::string_view)>
JSValue url_setter(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) {
    Result<std::string> value = js::to_string(ctx, url_arg(argc, argv, 0));
    if (!value) return JS_EXCEPTION;
    auto url = data<UrlData>(ctx, this_value, URL_LABEL);
    if (!url) return JS_EXCEPTION;
    WRITE((*url)->url, *value);
    return JS_UNDEFINED;
}

JSValue url_set_href(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) {
    Result<std::string> value = js::to_string(ctx, url_arg(argc, argv, 0));
    if (!value) return JS_EXCEPTION;
    {
        auto url = data<UrlData>(ctx, this_value, URL_LABEL);
        if (!url) return JS_EXCEPTION;
        if (!core_url::set_href((*url)->url, *value)) {
            url->release();
            return js::type_error(ctx, fmt::format("Invalid URL: {}", *value)), JS_EXCEPTION;
        }
    }
    return reparse(ctx, this_value) ? JS_UNDEFINED : JS_EXCEPTION;
}

JSValue url_set_search(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) {
    Result<std::string> value = js::to_string(ctx, url_arg(argc, argv, 0));
    if (!value) return JS_EXCEPTION;
    {
        auto url = data<UrlData>(ctx, this_value, URL_LABEL);
        if (!url) return JS_EXCEPTION;
        core_url::set_search((*url)->url, *value);
    }
    return reparse(ctx, this_value) ? JS_UNDEFINED : JS_EXCEPTION;
}

JSValue url_search_params(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) {
    auto url = data<UrlData>(ctx, this_value, URL_LABEL);
    if (!url) return JS_EXCEPTION;
    return JS_DupValue(ctx, (*url)->params.get());
}

// --- URLSearchParams ---

Result<V> iterator_symbol_property(JSContext* ctx, JSValueConst value) {
    Web* state = web(ctx);
    if (!state) return js::thrown();
    JSAtom atom = JS_ValueToAtom(ctx, state->iterator_symbol.get());
    if (atom == JS_ATOM_NULL) return js::thrown();
    V method = V::take(ctx, JS_GetProperty(ctx, value, atom));
    JS_FreeAtom(ctx, atom);
    if (method.is_exception()) return js::thrown();
    return method;
}

// Runs the iterator's `return`, keeping the exception that is pending and dropping any of its own.
void close_params_iterator(JSContext* ctx, JSValueConst iterator) {
    V pending = js::take_exception(ctx);
    Result<V> method = js::get(ctx, iterator, "return");
    if (!method) {
        js::take_exception(ctx);
    } else if (JS_IsFunction(ctx, method->get())) {
        if (!js::call(ctx, method->get(), iterator)) js::take_exception(ctx);
    }
    JS_Throw(ctx, pending.release());
}

// One step of an iterator: the next value, or none at its end.
Result<std::optional<V>> step_params_iterator(JSContext* ctx, JSValueConst iterator, JSValueConst next) {
    Result<V> result = js::call(ctx, next, iterator);
    if (!result) return js::thrown();
    if (!result->is_object()) return tl::unexpected(js::type_error(ctx, "iterator result is not an object"));
    Result<V> done = js::get(ctx, result->get(), "done");
    if (!done) return js::thrown();
    if (JS_ToBool(ctx, done->get())) return std::optional<V>();
    Result<V> value = js::get(ctx, result->get(), "value");
    if (!value) return js::thrown();
    return std::optional<V>(std::move(*value));
}

// An element of a sequence init: exactly two items, converted to text as they arrive.
Result<core_url::FormPair> read_params_pair(JSContext* ctx, JSValueConst element) {
    if (JS_IsUndefined(element) || JS_IsNull(element)) return tl::unexpected(js::type_error(ctx, "value is not iterable"));
    Result<V> method = iterator_symbol_property(ctx, element);
    if (!method) return js::thrown();
    if (!JS_IsFunction(ctx, method->get())) return tl::unexpected(js::type_error(ctx, "value is not iterable"));
    Result<V> iterator = js::call(ctx, method->get(), element);
    if (!iterator) return js::thrown();
    if (!iterator->is_object()) return tl::unexpected(js::type_error(ctx, "iterator is not an object"));
    Result<V> next = js::get(ctx, iterator->get(), "next");
    if (!next) return js::thrown();
    std::string items[2];
    size_t count = 0;
    for (;;) {
        Result<std::optional<V>> item = step_params_iterator(ctx, iterator->get(), next->get());
        if (!item) return js::thrown();
        if (!*item) break;
        Result<std::string> text = js::to_string(ctx, (*item)->get());
        if (!text) {
            close_params_iterator(ctx, iterator->get());
            return js::thrown();
        }
        // Items past the second are converted (a script may watch that) but not kept.
        if (count < 2) items[count] = std::move(*text);
        ++count;
    }
    if (count != 2) return tl::unexpected(js::type_error(ctx, "Each pair must have two items"));
    return core_url::FormPair(std::move(items[0]), std::move(items[1]));
}

Result<core_url::FormList> read_params_sequence(JSContext* ctx, JSValueConst init, JSValueConst method) {
    Result<V> iterator = js::call(ctx, method, init);
    if (!iterator) return js::thrown();
    if (!iterator->is_object()) return tl::unexpected(js::type_error(ctx, "iterator is not an object"));
    Result<V> next = js::get(ctx, iterator->get(), "next");
    if (!next) return js::thrown();
    core_url::FormList list;
    size_t bytes = 0;
    for (;;) {
        Result<std::optional<V>> element = step_params_iterator(ctx, iterator->get(), next->get());
        if (!element) return js::thrown();
        if (!*element) break;
        Result<core_url::FormPair> pair = read_params_pair(ctx, (*element)->get());
        if (pair) {
            bytes += pair->first.size() + pair->second.size();
            if (list.size() >= MAX_PARAMS_PAIRS || bytes > MAX_PARAMS_TEXT) pair = tl::unexpected(params_too_large(ctx));
        }
        if (!pair) {
            close_params_iterator(ctx, iterator->get());
            return js::thrown();
        }
        list.push_back(std::move(*pair));
    }
    return list;
}

Result<core_url::FormList> read_params_record(JSContext* ctx, JSValueConst init) {
    size_t pairs = 0, bytes = 0;
    Result<js::TextPairs> record = js::idl_record(
        ctx, init, [&](JSContext* c, std::string_view key, JSValueConst value) -> Result<std::string> {
            Result<std::string> text = js::to_string(c, value);
            if (!text) return js::thrown();
            bytes += key.size() + text->size();
            if (pairs++ >= MAX_PARAMS_PAIRS || bytes > MAX_PARAMS_TEXT)
                return tl::unexpected(params_too_large(c));
            return text;
        });
    if (!record) return js::thrown();
    return std::move(*record);
}

Result<core_url::FormList> read_params_init(JSContext* ctx, JSValueConst init) {
    if (JS_IsUndefined(init)) return core_url::FormList();
    if (!JS_IsObject(init)) {
        Result<std::string> text = js::to_string(ctx, init);
        if (!text) return js::thrown();
        std::string_view query(*text);
        if (!query.empty() && query.front() == '?') query.remove_prefix(1);
        if (!query_fits(query)) return tl::unexpected(params_too_large(ctx));
        return parse_query(query);
    }
    // Any object that can be iterated is a sequence of pairs, another URLSearchParams included: its
    // own iterator (or one a script gave it) decides what it holds. An iterator member that is
    // neither absent nor callable is refused rather than read past.
    Result<V> method = iterator_symbol_property(ctx, init);
    if (!method) return js::thrown();
    if (JS_IsFunction(ctx, method->get())) return read_params_sequence(ctx, init, method->get());
    if (!method->is_undefined() && !JS_IsNull(method->get()))
        return tl::unexpected(js::type_error(ctx, "the init's Symbol.iterator is not a function"));
    return read_params_record(ctx, init);
}

JSValue params_constructor(JSContext* ctx, JSValueConst new_target, int argc, JSValueConst* argv) {
    Result<core_url::FormList> list = read_params_init(ctx, url_arg(argc, argv, 0));
    if (!list) return JS_EXCEPTION;
    auto record = std::make_unique<Params>();
    replace_params_list(*record, std::move(*list));
    Result<V> made = instance(ctx, new_target, ClassIndex::URLSearchParams, std::move(record));
    return made ? made->release() : JS_EXCEPTION;
}

// A name argument and an optional value argument (absent when missing or undefined).
struct ParamsQuery {
    std::string name;
    std::optional<std::string> value;
};

Result<ParamsQuery> read_params_query(JSContext* ctx, int argc, JSValueConst* argv) {
    Result<std::string> name = js::to_string(ctx, url_arg(argc, argv, 0));
    if (!name) return js::thrown();
    ParamsQuery query{std::move(*name), std::nullopt};
    if (argc > 1 && !JS_IsUndefined(argv[1])) {
        Result<std::string> value = js::to_string(ctx, argv[1]);
        if (!value) return js::thrown();
        query.value = std::move(*value);
    }
    return query;
}

Result<core_url::FormPair> read_params_pair_args(JSContext* ctx, int argc, JSValueConst* argv) {
    Result<std::string> name = js::to_string(ctx, url_arg(argc, argv, 0));
    if (!name) return js::thrown();
    Result<std::string> value = js::to_string(ctx, url_arg(argc, argv, 1));
    if (!value) return js::thrown();
    return core_url::FormPair(std::move(*name), std::move(*value));
}

JSValue params_append(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) {
    Result<core_url::FormPair> pair = read_params_pair_args(ctx, argc, argv);
    if (!pair) return JS_EXCEPTION;
    {
        auto params = data<Params>(ctx, this_value, PARAMS_LABEL);
        if (!params) return JS_EXCEPTION;
        if (!params_fit(**params, 1, pair->first.size() + pair->second.size())) {
            params->release();
            return params_too_large(ctx), JS_EXCEPTION;
        }
        (*params)->text_bytes += pair->first.size() + pair->second.size();
        (*params)->list.push_back(std::move(*pair));
    }
    return update(ctx, this_value) ? JS_UNDEFINED : JS_EXCEPTION;
}

JSValue params_delete(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) {
    Result<ParamsQuery> query = read_params_query(ctx, argc, argv);
    if (!query) return JS_EXCEPTION;
    {
        auto params = data<Params>(ctx, this_value, PARAMS_LABEL);
        if (!params) return JS_EXCEPTION;
        std::erase_if((*params)->list, [&](const core_url::FormPair& pair) {
            return pair.first == query->name && (!query->value || pair.second == *query->value);
        });
        (*params)->text_bytes = params_text_bytes((*params)->list);
    }
    return update(ctx, this_value) ? JS_UNDEFINED : JS_EXCEPTION;
}

JSValue params_get(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) {
    Result<std::string> name = js::to_string(ctx, url_arg(argc, argv, 0));
    if (!name) return JS_EXCEPTION;
    std::optional<std::string> found;
    {
        auto params = data<Params>(ctx, this_value, PARAMS_LABEL);
        if (!params) return JS_EXCEPTION;
        for (const core_url::FormPair& pair : (*params)->list)
            if (pair.first == *name) {
                found = pair.second;
                break;
            }
    }
    return found ? url_text(ctx, *found) : JS_NULL;
}

JSValue params_get_all(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) {
    Result<std::string> name = js::to_string(ctx, url_arg(argc, argv, 0));
    if (!name) return JS_EXCEPTION;
    std::vector<std::string> values;
    {
        auto params = data<Params>(ctx, this_value, PARAMS_LABEL);
        if (!params) return JS_EXCEPTION;
        for (const core_url::FormPair& pair : (*params)->list)
            if (pair.first == *name) values.push_back(pair.second);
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

JSValue params_has(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) {
    Result<ParamsQuery> query = read_params_query(ctx, argc, argv);
    if (!query) return JS_EXCEPTION;
    auto params = data<Params>(ctx, this_value, PARAMS_LABEL);
    if (!params) return JS_EXCEPTION;
    const bool found = std::any_of((*params)->list.begin(), (*params)->list.end(), [&](const core_url::FormPair& pair) {
        return pair.first == query->name && (!query->value || pair.second == *query->value);
    });
    return JS_NewBool(ctx, found);
}

JSValue params_set(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) {
    Result<core_url::FormPair> pair = read_params_pair_args(ctx, argc, argv);
    if (!pair) return JS_EXCEPTION;
    {
        auto params = data<Params>(ctx, this_value, PARAMS_LABEL);
        if (!params) return JS_EXCEPTION;
        core_url::FormList& list = (*params)->list;
        auto first = std::find_if(list.begin(), list.end(), [&](const core_url::FormPair& p) { return p.first == pair->first; });
        if (first == list.end()) {
            if (!params_fit(**params, 1, pair->first.size() + pair->second.size())) {
                params->release();
                return params_too_large(ctx), JS_EXCEPTION;
            }
            list.push_back(std::move(*pair));
        } else {
            if (!params_fit(**params, 0, pair->second.size())) {
                params->release();
                return params_too_large(ctx), JS_EXCEPTION;
            }
            first->second = std::move(pair->second);
            const size_t kept = size_t(first - list.begin()) + 1;
            list.erase(std::remove_if(list.begin() + long(kept), list.end(),
                                      [&](const core_url::FormPair& p) { return p.first == pair->first; }),
                       list.end());
        }
        (*params)->text_bytes = params_text_bytes(list);
    }
    return update(ctx, this_value) ? JS_UNDEFINED : JS_EXCEPTION;
}

JSValue params_sort(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) {
    {
        auto params = data<Params>(ctx, this_value, PARAMS_LABEL);
        if (!params) return JS_EXCEPTION;
        core_url::sort_form((*params)->list);
    }
    return update(ctx, this_value) ? JS_UNDEFINED : JS_EXCEPTION;
}

JSValue params_to_string(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) {
    Result<std::string> text = params_string(ctx, this_value);
    return text ? url_text(ctx, *text) : JS_EXCEPTION;
}

JSValue params_size(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) {
    auto params = data<Params>(ctx, this_value, PARAMS_LABEL);
    if (!params) return JS_EXCEPTION;
    return JS_NewInt64(ctx, int64_t((*params)->list.size()));
}

JSValue params_for_each(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) {
    JSValueConst callback = url_arg(argc, argv, 0);
    if (!JS_IsFunction(ctx, callback)) return js::type_error(ctx, "the callback is not a function"), JS_EXCEPTION;
    JSValueConst this_arg = url_arg(argc, argv, 1);
    for (size_t index = 0;; ++index) {
        core_url::FormPair pair;
        {
            auto params = data<Params>(ctx, this_value, PARAMS_LABEL);
            if (!params) return JS_EXCEPTION;
            // The length is read anew each time: pairs added by the callback are visited too.
            if (index >= (*params)->list.size()) break;
            pair = (*params)->list[index];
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
JSValue params_iterate(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) {
    core_url::FormList snapshot;
    {
        auto params = data<Params>(ctx, this_value, PARAMS_LABEL);
        if (!params) return JS_EXCEPTION;
        snapshot = (*params)->list;
    }
    std::vector<std::pair<std::string, V>> pairs;
    pairs.reserve(snapshot.size());
    for (core_url::FormPair& pair : snapshot) {
        V value;
        if (KIND != iterator::PairKind::Keys) {
            Result<V> text = js::string(ctx, pair.second);
            if (!text) return JS_EXCEPTION;
            value = std::move(*text);
        }
        pairs.emplace_back(std::move(pair.first), std::move(value));
    }
    Result<V> made = iterator::make(ctx, std::move(pairs), KIND);
    return made ? made->release() : JS_EXCEPTION;
}

// --- Class descriptions ---

const std::array<Method, 13> PARAMS_METHODS{{
    {"append", params_append, 2},
    {"delete", params_delete, 1},
    {"get", params_get, 1},
    {"getAll", params_get_all, 1},
    {"has", params_has, 1},
    {"set", params_set, 2},
    {"sort", params_sort, 0},
    {"toString", params_to_string, 0},
    {"forEach", params_for_each, 1, true},
    {"entries", params_iterate<iterator::PairKind::Entries>, 0, true},
    {"keys", params_iterate<iterator::PairKind::Keys>, 0, true},
    {"values", params_iterate<iterator::PairKind::Values>, 0, true},
    {WellKnown::Iterator, params_iterate<iterator::PairKind::Entries>, 0},
}};
const std::array<Accessor, 1> PARAMS_ACCESSORS{{{"size", params_size}}};

const std::array<Method, 2> URL_METHODS{{
    {"toString", url_getter<read_href>, 0},
    {"toJSON", url_getter<read_href>, 0},
}};
const std::array<Accessor, 12> URL_ACCESSORS{{
    {"href", url_getter<read_href>, url_set_href},
    {"origin", url_getter<read_origin>},
    {"protocol", url_getter<read_protocol>, url_setter<core_url::set_protocol>},
    {"username", url_getter<read_username>, url_setter<core_url::set_username>},
    {"password", url_getter<read_password>, url_setter<core_url::set_password>},
    {"host", url_getter<read_host>, url_setter<core_url::set_host>},
    {"hostname", url_getter<read_hostname>, url_setter<core_url::set_hostname>},
    {"port", url_getter<read_port>, url_setter<core_url::set_port>},
    {"pathname", url_getter<read_pathname>, url_setter<core_url::set_pathname>},
    {"search", url_getter<read_search>, url_set_search},
    {"searchParams", url_search_params},
    {"hash", url_getter<read_hash>, url_setter<core_url::set_hash>},
}};
const std::array<StaticMethod, 4> URL_STATICS{{
    {"canParse", url_can_parse, 1},
    {"parse", url_parse_static, 1},
    {"createObjectURL", blob::create_object_url, 1},
    {"revokeObjectURL", blob::revoke_object_url, 1},
}};

}  // namespace

std::span<const Spec> classes() {
    static const std::array<Spec, 2> specs{{
        {ClassIndex::URLSearchParams, std::nullopt, "URLSearchParams", PARAMS_METHODS, PARAMS_ACCESSORS, {}, {},
         params_constructor, 0, true},
        {ClassIndex::URL, std::nullopt, "URL", URL_METHODS, URL_ACCESSORS, URL_STATICS, {}, url_constructor, 1, true},
    }};
    return specs;
}

void Params::trace(const std::function<void(JSValueConst)>& mark) const { mark(url.get()); }

void UrlData::trace(const std::function<void(JSValueConst)>& mark) const { mark(params.get()); }

Result<void> update(JSContext* ctx, JSValueConst params_value) {
    std::string query;
    V url_value;
    {
        auto params = data<Params>(ctx, params_value, PARAMS_LABEL);
        if (!params) return js::thrown();
        if (!(*params)->url.is_object()) return {};
        query = serialize((*params)->list);
        url_value = (*params)->url.copy();
    }
    auto url = data<UrlData>(ctx, url_value.get(), URL_LABEL);
    if (!url) return js::thrown();
    if (query.empty())
        (*url)->url.query.reset();
    else
        (*url)->url.query = std::move(query);
    return {};
}

std::string serialize(const core_url::FormList& pairs) { return core_url::serialize_form(pairs); }

core_url::FormList parse_query(std::string_view text) { return core_url::parse_form(text); }

Result<std::string> params_string(JSContext* ctx, JSValueConst value) {
    auto params = data<Params>(ctx, value, PARAMS_LABEL);
    if (!params) return js::thrown();
    return serialize((*params)->list);
}

}  // namespace kiv_js::web::url
