// The `FormData` class: an ordered list of named texts and files that scripts build and fetch turns
// into a multipart body.

#include "kiv-js/web/blob.h"

#include "kiv-js/web/iterator.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace kiv_js::web::blob {

namespace {

using js::Result;
using js::V;

constexpr std::string_view FORM_LABEL = "FormData";

JSValueConst form_arg(int argc, JSValueConst* argv, int index) { return index < argc ? argv[index] : JS_UNDEFINED; }

js::Throw form_too_large(JSContext* ctx) {
    return js::range_error(ctx, fmt::format("FormData holds at most {} entries and {} bytes of text", MAX_FORM_ENTRIES,
                                            MAX_FORM_TEXT));
}

size_t form_entry_bytes(const std::pair<std::string, FormValue>& entry) {
    const auto* text = std::get_if<std::string>(&entry.second.value);
    return entry.first.size() + (text ? text->size() : 0);
}

size_t form_text_bytes(const std::vector<std::pair<std::string, FormValue>>& entries) {
    size_t bytes = 0;
    for (const auto& entry : entries) bytes += form_entry_bytes(entry);
    return bytes;
}

FormValue copy_form_value(const FormValue& value) {
    if (const auto* text = std::get_if<std::string>(&value.value)) return FormValue{*text};
    return FormValue{std::get<V>(value.value).copy()};
}

Result<V> form_value_script(JSContext* ctx, const FormValue& value) {
    if (const auto* text = std::get_if<std::string>(&value.value)) return js::string(ctx, *text);
    return std::get<V>(value.value).copy();
}

// A value as an entry stores it: text, the same `File`, or a new `File` over the same bytes.
Result<FormValue> form_value(JSContext* ctx, JSValueConst value, std::optional<std::string> filename) {
    if (!is_blob(ctx, value)) {
        Result<std::string> text = js::to_string(ctx, value);
        if (!text) return js::thrown();
        return FormValue{std::move(*text)};
    }
    if (is<FileData>(ctx, value)) {
        if (!filename) return FormValue{V::dup(ctx, value)};
        Blob blob;
        double modified = 0;
        {
            auto file = data<FileData>(ctx, value, "File");
            if (!file) return js::thrown();
            blob = (*file)->blob_record;
            modified = (*file)->last_modified;
        }
        Result<V> made = new_file(ctx, std::move(blob), std::move(*filename), modified);
        if (!made) return js::thrown();
        return FormValue{std::move(*made)};
    }
    Result<std::optional<Blob>> blob = blob_of(ctx, value);
    if (!blob) return js::thrown();
    Result<V> made = new_file(ctx, std::move(**blob), filename ? std::move(*filename) : std::string("blob"), whole_ms_now());
    if (!made) return js::thrown();
    return FormValue{std::move(*made)};
}

// The checks and conversions `append` and `set` share, in their order.
Result<std::pair<std::string, FormValue>> read_form_entry(JSContext* ctx, int argc, JSValueConst* argv) {
    if (argc < 2) return tl::unexpected(js::type_error(ctx, "a name and a value are required"));
    const bool has_filename = argc > 2 && !JS_IsUndefined(argv[2]);
    if (has_filename && !is_blob(ctx, argv[1])) return tl::unexpected(js::type_error(ctx, "a filename needs a Blob value"));
    Result<std::string> name = js::to_string(ctx, argv[0]);
    if (!name) return js::thrown();
    std::optional<std::string> filename;
    if (has_filename) {
        Result<std::string> text = js::to_string(ctx, argv[2]);
        if (!text) return js::thrown();
        filename = std::move(*text);
    }
    Result<FormValue> value = form_value(ctx, argv[1], std::move(filename));
    if (!value) return js::thrown();
    return std::make_pair(std::move(*name), std::move(*value));
}

JSValue form_constructor(JSContext* ctx, JSValueConst new_target, int argc, JSValueConst* argv) {
    if (!JS_IsUndefined(form_arg(argc, argv, 0)))
        return js::type_error(ctx, "FormData has no form elements here"), JS_EXCEPTION;
    Result<V> made = instance(ctx, new_target, ClassIndex::FormData, std::make_unique<FormData>());
    return made ? made->release() : JS_EXCEPTION;
}

JSValue form_append(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) {
    Result<std::pair<std::string, FormValue>> entry = read_form_entry(ctx, argc, argv);
    if (!entry) return JS_EXCEPTION;
    auto form = data<FormData>(ctx, this_value, FORM_LABEL);
    if (!form) return JS_EXCEPTION;
    const size_t bytes = form_entry_bytes(*entry);
    if ((*form)->entries.size() >= MAX_FORM_ENTRIES || (*form)->text_bytes + bytes > MAX_FORM_TEXT) {
        form->release();
        return form_too_large(ctx), JS_EXCEPTION;
    }
    (*form)->text_bytes += bytes;
    (*form)->entries.push_back(std::move(*entry));
    return JS_UNDEFINED;
}

JSValue form_set(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) {
    Result<std::pair<std::string, FormValue>> entry = read_form_entry(ctx, argc, argv);
    if (!entry) return JS_EXCEPTION;
    auto form = data<FormData>(ctx, this_value, FORM_LABEL);
    if (!form) return JS_EXCEPTION;
    auto& entries = (*form)->entries;
    const std::string name = entry->first;
    auto first = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.first == name; });
    // The dropped values are released after the borrow ends (a file's release may run a finaliser).
    std::vector<std::pair<std::string, FormValue>> dropped;
    if (first == entries.end()) {
        if (entries.size() >= MAX_FORM_ENTRIES || (*form)->text_bytes + form_entry_bytes(*entry) > MAX_FORM_TEXT) {
            form->release();
            return form_too_large(ctx), JS_EXCEPTION;
        }
        entries.push_back(std::move(*entry));
    } else {
        const size_t at = size_t(first - entries.begin());
        const size_t old_value = form_entry_bytes(*first) - first->first.size();
        const size_t new_value = form_entry_bytes(*entry) - name.size();
        if ((*form)->text_bytes - old_value + new_value > MAX_FORM_TEXT) {
            form->release();
            return form_too_large(ctx), JS_EXCEPTION;
        }
        std::swap(entries[at].second, entry->second);
        dropped.push_back(std::move(*entry));
        auto kept = std::stable_partition(entries.begin() + long(at) + 1, entries.end(),
                                          [&](const auto& e) { return e.first != name; });
        std::move(kept, entries.end(), std::back_inserter(dropped));
        entries.erase(kept, entries.end());
    }
    (*form)->text_bytes = form_text_bytes(entries);
    form->release();
    return JS_UNDEFINED;
}

Result<std::string> read_form_name(JSContext* ctx, int argc, JSValueConst* argv) {
    return js::to_string(ctx, form_arg(argc, argv, 0));
}

JSValue form_delete(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) {
    Result<std::string> name = read_form_name(ctx, argc, argv);
    if (!name) return JS_EXCEPTION;
    std::vector<std::pair<std::string, FormValue>> dropped;
    {
        auto form = data<FormData>(ctx, this_value, FORM_LABEL);
        if (!form) return JS_EXCEPTION;
        auto& entries = (*form)->entries;
        auto kept = std::stable_partition(entries.begin(), entries.end(), [&](const auto& e) { return e.first != *name; });
        std::move(kept, entries.end(), std::back_inserter(dropped));
        entries.erase(kept, entries.end());
        (*form)->text_bytes = form_text_bytes(entries);
    }
    return JS_UNDEFINED;
}

JSValue form_get(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) {
    Result<std::string> name = read_form_name(ctx, argc, argv);
    if (!name) return JS_EXCEPTION;
    std::optional<FormValue> found;
    {
        auto form = data<FormData>(ctx, this_value, FORM_LABEL);
        if (!form) return JS_EXCEPTION;
        for (const auto& entry : (*form)->entries)
            if (entry.first == *name) {
                found = copy_form_value(entry.second);
                break;
            }
    }
    if (!found) return JS_NULL;
    Result<V> out = form_value_script(ctx, *found);
    return out ? out->release() : JS_EXCEPTION;
}

JSValue form_get_all(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) {
    Result<std::string> name = read_form_name(ctx, argc, argv);
    if (!name) return JS_EXCEPTION;
    std::vector<FormValue> found;
    {
        auto form = data<FormData>(ctx, this_value, FORM_LABEL);
        if (!form) return JS_EXCEPTION;
        for (const auto& entry : (*form)->entries)
            if (entry.first == *name) found.push_back(copy_form_value(entry.second));
    }
    std::vector<V> items;
    items.reserve(found.size());
    for (const FormValue& value : found) {
        Result<V> item = form_value_script(ctx, value);
        if (!item) return JS_EXCEPTION;
        items.push_back(std::move(*item));
    }
    Result<V> array = js::new_array(ctx, std::move(items));
    return array ? array->release() : JS_EXCEPTION;
}

JSValue form_has(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) {
    Result<std::string> name = read_form_name(ctx, argc, argv);
    if (!name) return JS_EXCEPTION;
    auto form = data<FormData>(ctx, this_value, FORM_LABEL);
    if (!form) return JS_EXCEPTION;
    const auto& entries = (*form)->entries;
    return JS_NewBool(ctx, std::any_of(entries.begin(), entries.end(), [&](const auto& e) { return e.first == *name; }));
}

JSValue form_for_each(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) {
    JSValueConst callback = form_arg(argc, argv, 0);
    if (!JS_IsFunction(ctx, callback)) return js::type_error(ctx, "the callback is not a function"), JS_EXCEPTION;
    JSValueConst this_arg = form_arg(argc, argv, 1);
    for (size_t index = 0;; ++index) {
        std::string name;
        std::optional<FormValue> value;
        {
            auto form = data<FormData>(ctx, this_value, FORM_LABEL);
            if (!form) return JS_EXCEPTION;
            // The length is read anew each time: entries the callback appends are visited too.
            if (index >= (*form)->entries.size()) break;
            name = (*form)->entries[index].first;
            value = copy_form_value((*form)->entries[index].second);
        }
        Result<V> script_value = form_value_script(ctx, *value);
        if (!script_value) return JS_EXCEPTION;
        Result<V> script_name = js::string(ctx, name);
        if (!script_name) return JS_EXCEPTION;
        const std::array<JSValueConst, 3> call_args{script_value->get(), script_name->get(), this_value};
        if (!js::call(ctx, callback, this_arg, call_args)) return JS_EXCEPTION;
    }
    return JS_UNDEFINED;
}

template <iterator::PairKind KIND>
JSValue form_iterate(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) {
    std::vector<std::pair<std::string, FormValue>> snapshot;
    {
        auto form = data<FormData>(ctx, this_value, FORM_LABEL);
        if (!form) return JS_EXCEPTION;
        snapshot.reserve((*form)->entries.size());
        for (const auto& entry : (*form)->entries) snapshot.emplace_back(entry.first, copy_form_value(entry.second));
    }
    std::vector<std::pair<std::string, V>> pairs;
    pairs.reserve(snapshot.size());
    for (auto& [name, value] : snapshot) {
        V item;
        if (KIND != iterator::PairKind::Keys) {
            Result<V> made = form_value_script(ctx, value);
            if (!made) return JS_EXCEPTION;
            item = std::move(*made);
        }
        pairs.emplace_back(std::move(name), std::move(item));
    }
    Result<V> made = iterator::make(ctx, std::move(pairs), KIND);
    return made ? made->release() : JS_EXCEPTION;
}

const std::array<Method, 11> FORM_METHODS{{
    {"append", form_append, 2},
    {"delete", form_delete, 1},
    {"get", form_get, 1},
    {"getAll", form_get_all, 1},
    {"has", form_has, 1},
    {"set", form_set, 2},
    {"forEach", form_for_each, 1, true},
    {"entries", form_iterate<iterator::PairKind::Entries>, 0, true},
    {"keys", form_iterate<iterator::PairKind::Keys>, 0, true},
    {"values", form_iterate<iterator::PairKind::Values>, 0, true},
    {WellKnown::Iterator, form_iterate<iterator::PairKind::Entries>, 0},
}};

}  // namespace

std::span<const Spec> form_data_classes() {
    static const std::array<Spec, 1> specs{{
        {ClassIndex::FormData, std::nullopt, "FormData", FORM_METHODS, {}, {}, {}, form_constructor, 0, true},
    }};
    return specs;
}

void FormData::trace(const std::function<void(JSValueConst)>& mark) const {
    for (const auto& entry : entries)
        if (const auto* file = std::get_if<V>(&entry.second.value)) mark(file->get());
}

bool is_form_data(JSContext* ctx, JSValueConst value) { return is<FormData>(ctx, value); }

Result<V> new_form_data(JSContext* ctx, std::vector<std::pair<std::string, FormValue>> entries) {
    if (entries.size() > MAX_FORM_ENTRIES) return tl::unexpected(form_too_large(ctx));
    const size_t bytes = form_text_bytes(entries);
    if (bytes > MAX_FORM_TEXT) return tl::unexpected(form_too_large(ctx));
    auto record = std::make_unique<FormData>();
    record->entries = std::move(entries);
    record->text_bytes = bytes;
    return instance(ctx, JS_UNDEFINED, ClassIndex::FormData, std::move(record));
}

}  // namespace kiv_js::web::blob
