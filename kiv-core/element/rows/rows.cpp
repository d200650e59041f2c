#include "kiv-core/element/rows/rows.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <unordered_map>

#include <fmt/format.h>

namespace kiv_core::element::rows {

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

template <class Column>
auto* find_column(Column& columns, std::string_view name) {
    for (auto& column : columns)
        if (column.first.view() == name) return &column;
    return static_cast<decltype(&columns[0])>(nullptr);
}

bool same_numbers(const std::vector<double>& a, const std::vector<double>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](double x, double y) {
        return std::bit_cast<uint64_t>(x) == std::bit_cast<uint64_t>(y);
    });
}

template <class Array>
bool same_columns(const std::vector<std::pair<SharedString, Array>>& a,
                  const std::vector<std::pair<SharedString, Array>>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].first != b[i].first) return false;
        if (a[i].second == b[i].second) continue;
        if constexpr (std::is_same_v<Array, Numbers>) {
            if (!same_numbers(*a[i].second, *b[i].second)) return false;
        } else {
            if (*a[i].second != *b[i].second) return false;
        }
    }
    return true;
}

template <class T>
bool same_reader(const typename detail::RowReader<T>::Kind& a, const typename detail::RowReader<T>::Kind& b) {
    using Reader = detail::RowReader<T>;
    if (a.index() != b.index()) return false;
    if (const auto* f = std::get_if<typename Reader::Field>(&a))
        return f->name == std::get<typename Reader::Field>(b).name;
    if (const auto* s = std::get_if<typename Reader::Script>(&a))
        return s->function.handle() == std::get<typename Reader::Script>(b).function.handle();
    return std::get<typename Reader::Native>(a).function == std::get<typename Reader::Native>(b).function;
}

template <class T>
value::Decoded<typename detail::RowReader<T>::Kind> reader_from_js(JsIn v) {
    using Reader = detail::RowReader<T>;
    if (v.kind() == JsKind::String)
        return typename Reader::Kind(typename Reader::Field{SharedString(*v.as_string())});
    if (auto handle = v.host.callback(v.raw))
        return typename Reader::Kind(
            typename Reader::Script{callback::Callback<std::tuple<RowRef, uint32_t>, T>(std::move(handle))});
    return tl::make_unexpected(v.expected("a field name or a function of a row"));
}

template <class T>
using RowFunction = callback::Callback<std::tuple<RowRef, uint32_t>, T>;

// A script function of a row is called for this many rows at a time: the next rows are posted only
// once the script has answered these, so a long table is read over many turns of the script, each
// within its time budget, and a reading dropped half-way posts nothing more.
constexpr size_t SCRIPT_ROWS_AT_ONCE = 4096;

// Every row's answer, in row order, `keep` turning an answer (or its failure) into the value kept.
template <class T, class Keep>
task::Async<std::shared_ptr<const std::vector<T>>> call_every_row(RowFunction<T> function, Rows rows, Keep keep) {
    std::vector<T> out;
    out.reserve(rows.len);
    std::vector<task::Answer<tl::expected<T, std::string>>> answers;
    for (size_t start = 0; start < rows.len; start += SCRIPT_ROWS_AT_ONCE) {
        const size_t end = std::min(rows.len, start + SCRIPT_ROWS_AT_ONCE);
        answers.clear();
        answers.reserve(end - start);
        for (size_t i = start; i < end; ++i)
            answers.push_back(function.call_async({RowRef{rows.source, i}, static_cast<uint32_t>(i)}));
        for (auto& answer : answers) {
            tl::expected<T, std::string> got = co_await answer;
            out.push_back(keep(std::move(got)));
        }
    }
    co_return std::make_shared<const std::vector<T>>(std::move(out));
}

task::Async<Numbers> ready_numbers(Numbers numbers) { co_return numbers; }
task::Async<Texts> ready_texts(Texts texts) { co_return texts; }

double kept_number(tl::expected<double, std::string> got) { return got && std::isfinite(*got) ? *got : NaN; }
SharedString kept_text(tl::expected<SharedString, std::string> got) { return got ? std::move(*got) : SharedString(); }

}  // namespace

js::Result<JsOwned> RowRef::into_js(const JsHost& host) const {
    std::optional<JsRaw> array = source ? source->value() : std::nullopt;
    if (!array) return host.own(host.undefined());
    js::Result<JsRaw> element = host.index(*array, index);
    host.free(*array);
    if (!element) return tl::make_unexpected(std::move(element.error()));
    return host.own(*element);
}

value::Decoded<Rows> Rows::from_js(JsIn v) {
    auto count = v.array_len();
    if (!count) return tl::make_unexpected(value::PropError(std::move(count.error())));
    if (!*count) return tl::make_unexpected(v.expected("an array of objects"));
    const size_t len = **count;
    std::vector<std::pair<SharedString, std::vector<double>>> numbers;
    std::vector<std::pair<SharedString, std::vector<SharedString>>> texts;
    // Each column by its name, so that a row of many fields finds its columns at once.
    std::unordered_map<std::string, size_t> number_at, text_at;
    // A new column takes a cell for every row: the cells in all stay within the bound.
    auto room_for_a_column = [&] { return (numbers.size() + texts.size() + 1) <= MOST_CELLS / std::max<size_t>(len, 1); };
    auto too_many_cells = [] {
        return tl::make_unexpected(
            value::PropError(fmt::format("rows of at most {} cells in all (rows times fields)", MOST_CELLS)));
    };
    for (size_t i = 0; i < len; ++i) {
        auto item = v.index(i);
        if (!item) return tl::make_unexpected(value::PropError(std::move(item.error())));
        JsIn row = item->in();
        if (row.kind() != JsKind::Object) continue;
        auto keys = row.keys();
        if (!keys) return tl::make_unexpected(value::PropError(std::move(keys.error())));
        for (const std::string& key : *keys) {
            auto field = row.field(key);
            if (!field) return tl::make_unexpected(value::PropError(std::move(field.error())));
            JsIn f = field->in();
            const JsKind kind = f.kind();
            if (kind == JsKind::Number) {
                auto [at, made] = number_at.try_emplace(key, numbers.size());
                if (made) {
                    if (!room_for_a_column()) return too_many_cells();
                    numbers.emplace_back(SharedString(key), std::vector<double>(len, NaN));
                }
                numbers[at->second].second[i] = f.as_number().value_or(NaN);
            } else if (kind == JsKind::String) {
                auto [at, made] = text_at.try_emplace(key, texts.size());
                if (made) {
                    if (!room_for_a_column()) return too_many_cells();
                    texts.emplace_back(SharedString(key), std::vector<SharedString>(len));
                }
                texts[at->second].second[i] = SharedString(f.as_string().value_or(std::string()));
            }
        }
    }
    Rows out;
    out.len = len;
    out.numbers.reserve(numbers.size());
    for (auto& [name, values] : numbers)
        out.numbers.emplace_back(std::move(name),
                                 std::make_shared<const std::vector<double>>(std::move(values)));
    out.texts.reserve(texts.size());
    for (auto& [name, values] : texts)
        out.texts.emplace_back(std::move(name),
                               std::make_shared<const std::vector<SharedString>>(std::move(values)));
    out.source = v.host.retain(v.raw);
    return out;
}

Rows Rows::from_columns(std::vector<std::pair<SharedString, std::vector<double>>> columns) {
    Rows out;
    for (const auto& column : columns) out.len = std::max(out.len, column.second.size());
    out.numbers.reserve(columns.size());
    for (auto& [name, values] : columns) {
        values.resize(out.len, NaN);
        out.numbers.emplace_back(std::move(name),
                                 std::make_shared<const std::vector<double>>(std::move(values)));
    }
    return out;
}

std::optional<RowRef> Rows::row(size_t index) const {
    if (index >= len) return std::nullopt;
    return RowRef{source, index};
}

const std::vector<double>* Rows::column(std::string_view name) const {
    const auto* column = find_column(numbers, name);
    return column ? column->second.get() : nullptr;
}

bool Rows::operator==(const Rows& o) const {
    return len == o.len && same_columns(numbers, o.numbers) && same_columns(texts, o.texts);
}

std::string number_text(double value) {
    if (value == 0.0) return "0";
    if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
    if (std::isnan(value)) return "NaN";
    // Fixed notation without a precision is the shortest text that reads back exactly; the largest
    // finite double needs 309 digits before the point.
    char buffer[400];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (error != std::errc()) return "NaN";
    return std::string(buffer, end);
}

value::Decoded<RowAccessor> RowAccessor::from_js(JsIn v) {
    auto kind = reader_from_js<double>(v);
    if (!kind) return tl::make_unexpected(std::move(kind.error()));
    return RowAccessor{std::move(*kind)};
}

std::optional<Numbers> RowAccessor::values_now(const Rows& rows) const {
    if (const auto* f = std::get_if<Field>(&kind)) {
        if (const std::vector<double>* column = rows.column(f->name.view()))
            return std::make_shared<const std::vector<double>>(*column);
        return std::make_shared<const std::vector<double>>(rows.len, NaN);
    }
    if (const auto* n = std::get_if<Native>(&kind)) {
        std::vector<double> out;
        out.reserve(rows.len);
        for (size_t i = 0; i < rows.len; ++i) out.push_back((*n->function)(i));
        return std::make_shared<const std::vector<double>>(std::move(out));
    }
    return std::nullopt;
}

task::Async<Numbers> RowAccessor::values(const Rows& rows) const {
    if (auto now = values_now(rows)) return ready_numbers(std::move(*now));
    return call_every_row<double>(std::get<Script>(kind).function, rows, &kept_number);
}

bool RowAccessor::operator==(const RowAccessor& o) const { return same_reader<double>(kind, o.kind); }

value::Decoded<RowText> RowText::from_js(JsIn v) {
    auto kind = reader_from_js<SharedString>(v);
    if (!kind) return tl::make_unexpected(std::move(kind.error()));
    return RowText{std::move(*kind)};
}

std::optional<Texts> RowText::texts_now(const Rows& rows) const {
    std::vector<SharedString> out;
    out.reserve(rows.len);
    if (const auto* f = std::get_if<Field>(&kind)) {
        const std::vector<double>* numbers = rows.column(f->name.view());
        const auto* texts = find_column(rows.texts, f->name.view());
        for (size_t i = 0; i < rows.len; ++i) {
            if (numbers && !std::isnan((*numbers)[i])) {
                out.emplace_back(number_text((*numbers)[i]));
            } else if (texts) {
                out.push_back((*texts->second)[i]);
            } else {
                out.emplace_back();
            }
        }
        return std::make_shared<const std::vector<SharedString>>(std::move(out));
    }
    if (const auto* n = std::get_if<Native>(&kind)) {
        for (size_t i = 0; i < rows.len; ++i) out.push_back((*n->function)(i));
        return std::make_shared<const std::vector<SharedString>>(std::move(out));
    }
    return std::nullopt;
}

task::Async<Texts> RowText::texts(const Rows& rows) const {
    if (auto now = texts_now(rows)) return ready_texts(std::move(*now));
    return call_every_row<SharedString>(std::get<Script>(kind).function, rows, &kept_text);
}

bool RowText::operator==(const RowText& o) const { return same_reader<SharedString>(kind, o.kind); }

}  // namespace kiv_core::element::rows
