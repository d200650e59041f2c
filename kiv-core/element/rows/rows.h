#pragma once
// Tables of rows for charts and tables: a column-oriented copy of the array of objects a script
// passes, with numeric and text columns by field name, and the readers that take one number or one
// text from every row at once (a field, a script function of a row, or a native function of a row
// index). Nothing here is reactive: a component reads the table and the reader inside its own
// effect, and equal tables or readers cause no work.

#include "kiv-core/element/callback.h"
#include "kiv-core/element/shared_string.h"
#include "kiv-core/element/task/future.h"
#include "kiv-core/element/value.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

namespace kiv_core::element::rows {

using Numbers = std::shared_ptr<const std::vector<double>>;
using Texts = std::shared_ptr<const std::vector<SharedString>>;
// The script array a table was read from, kept so a row can go back to script as its own object.
using Source = std::shared_ptr<callback::CallbackHandle>;

// One row of a table: the source array and the row's index.
struct RowRef {
    Source source;
    size_t index = 0;

    // The row's script value: the element of the source array, or undefined without a source.
    js::Result<JsOwned> into_js(const JsHost& host) const;
};

class Rows {
public:
    // In order of first appearance; every array holds `len` entries.
    std::vector<std::pair<SharedString, Numbers>> numbers;
    std::vector<std::pair<SharedString, Texts>> texts;
    size_t len = 0;
    Source source;

    // Reads an array of objects: numbers and strings of each object's fields fill the columns of
    // their names (NaN and empty texts where a row has none); other elements and values are skipped.
    // Every column holds a cell for every row: an array whose columns would hold more than
    // `MOST_CELLS` cells in all is refused before the column that would pass it is made.
    static value::Decoded<Rows> from_js(JsIn value);
    static constexpr size_t MOST_CELLS = 16'777'216;
    // Numeric columns made natively; a column shorter than the longest is filled up with NaN so
    // that every column has one value per row.
    static Rows from_columns(std::vector<std::pair<SharedString, std::vector<double>>> columns);

    std::optional<RowRef> row(size_t index) const;
    // The values of the first numeric column of that exact name; text columns are not searched.
    const std::vector<double>* column(std::string_view name) const;

    // Length and columns (numbers bit for bit, so NaN equals NaN); the source is not compared.
    bool operator==(const Rows& o) const;
};

namespace detail {
// What to read from every row: a field by name, a script function of (row, index), or a native
// function of the index.
template <class T>
struct RowReader {
    struct Field {
        SharedString name;
    };
    struct Script {
        callback::Callback<std::tuple<RowRef, uint32_t>, T> function;
    };
    struct Native {
        std::shared_ptr<const std::function<T(size_t)>> function;
    };
    using Kind = std::variant<Field, Script, Native>;
};
}  // namespace detail

// Reads a number from every row.
class RowAccessor {
public:
    using Field = detail::RowReader<double>::Field;
    using Script = detail::RowReader<double>::Script;
    using Native = detail::RowReader<double>::Native;
    using Kind = detail::RowReader<double>::Kind;

    Kind kind;

    static RowAccessor field(SharedString name) { return RowAccessor{Field{std::move(name)}}; }
    static RowAccessor native(std::function<double(size_t)> f) {
        return RowAccessor{Native{std::make_shared<const std::function<double(size_t)>>(std::move(f))}};
    }
    // A field name or a script function.
    static value::Decoded<RowAccessor> from_js(JsIn value);

    // The whole column at once; nothing for a script function, whose answers must be awaited.
    std::optional<Numbers> values_now(const Rows& rows) const;
    // The whole column for every kind of reader; a script function is called once per row, every
    // call queued before the first answer is awaited. A failed or non-finite answer reads as NaN.
    task::Async<Numbers> values(const Rows& rows) const;

    // Fields by name, functions by identity.
    bool operator==(const RowAccessor& o) const;
};

// Reads a text from every row.
class RowText {
public:
    using Field = detail::RowReader<SharedString>::Field;
    using Script = detail::RowReader<SharedString>::Script;
    using Native = detail::RowReader<SharedString>::Native;
    using Kind = detail::RowReader<SharedString>::Kind;

    Kind kind;

    static RowText field(SharedString name) { return RowText{Field{std::move(name)}}; }
    static RowText native(std::function<SharedString(size_t)> f) {
        return RowText{Native{std::make_shared<const std::function<SharedString(size_t)>>(std::move(f))}};
    }
    static value::Decoded<RowText> from_js(JsIn value);

    // A field reads a row's number as text when it has one, else its text, else the empty text.
    std::optional<Texts> texts_now(const Rows& rows) const;
    // A failed or non-text answer of a script function reads as the empty text.
    task::Async<Texts> texts(const Rows& rows) const;

    bool operator==(const RowText& o) const;
};

// A number as a row text: "0" for either zero, "Infinity", "-Infinity", otherwise the shortest
// plain decimal that reads back exactly (never an exponent: 1e21 is written out in full).
std::string number_text(double value);

}  // namespace kiv_core::element::rows

namespace kiv_core::element::value {
template <>
struct JsValue<rows::RowRef> {
    static Result<JsOwned> to_js(const rows::RowRef& row, const JsHost& host) { return row.into_js(host); }
};
template <>
struct JsValue<rows::Rows> {
    static Decoded<rows::Rows> from_js(JsIn v) { return rows::Rows::from_js(v); }
};
template <>
struct JsValue<rows::RowAccessor> {
    static Decoded<rows::RowAccessor> from_js(JsIn v) { return rows::RowAccessor::from_js(v); }
};
template <>
struct JsValue<rows::RowText> {
    static Decoded<rows::RowText> from_js(JsIn v) { return rows::RowText::from_js(v); }
};
}  // namespace kiv_core::element::value
