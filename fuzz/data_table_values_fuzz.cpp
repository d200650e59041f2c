// The data table's value decoders fed any JSON value: every decoding row of its props table, and
// the column list, the group rows, the sort, the selection and the rows on their own, either decode
// or say what is wrong, never with an empty message. The plain rows take exactly their values:
// booleans only booleans, sizes any number, counts and indexes only whole numbers from 0 to
// 4294967295, row classes only arrays of strings, the labels only strings, the render functions
// nothing a document holds (null for none); the nullable ones null as none, and each decoded value
// is the document's. A decoded column list has every key the document gave, and decoded rows hold
// exactly as many rows as the document's array, each cell column at full length.
#include "kiv-base/data_table/data.h"
#include "kiv-base/data_table/props.h"
#include "kiv-base/data_table/values.h"
#include "kiv-core/element/json_host.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <string_view>

using kiv_core::element::JsIn;
using kiv_core::element::Json;
using kiv_core::element::json_host::JsonHost;
namespace dt = kiv_base::data_table;

namespace {

template <class T>
void dt_fuzz_check(const JsIn& in) {
    auto decoded = kiv_core::element::value::from_js<T>(in);
    if (!decoded && decoded.error().message().empty()) std::abort();
}

using Decoded = tl::expected<kiv_core::element::call::AnyValue, kiv_core::element::PropError>;

// The decoded value of a row that must have decoded; aborts when it did not or holds another type.
template <class T>
T dt_fuzz_taken(Decoded& decoded) {
    if (!decoded) std::abort();
    auto taken = std::move(*decoded).take<T>();
    if (!taken) std::abort();
    return std::move(*taken);
}

// A count or an index as the document gives one: a whole number from 0 to 4294967295.
std::optional<uint32_t> dt_fuzz_count(const Json& doc) {
    if (!doc.is_number()) return std::nullopt;
    const double v = doc.get<double>();
    if (!std::isfinite(v) || v < 0 || v > 4294967295.0 || std::floor(v) != v) return std::nullopt;
    return static_cast<uint32_t>(v);
}

void dt_fuzz_row(std::string_view name, const Json& doc, Decoded decoded) {
    static const std::set<std::string_view> booleans{
        "rowSelectable", "columnSelectable", "cellSelectable", "selectOnModifierPress", "loopSelection", "stripe",
        "resizableColumns", "movableColumns", "loading", "hasMore", "scrollbar", "bounces"};
    static const std::set<std::string_view> optional_booleans{"rowHeader", "verticalScrollbar", "horizontalScrollbar"};
    static const std::set<std::string_view> sizes{"rowHeight", "fontSize"};
    static const std::set<std::string_view> counts{"dataStart", "loadMoreThreshold"};
    static const std::set<std::string_view> labels{"accessibilityLabel", "fontFamily"};
    static const std::set<std::string_view> renderers{"renderCell", "renderHeaderCell"};
    if (!decoded && decoded.error().message().empty()) std::abort();
    const bool null = doc.is_null();
    if (booleans.count(name)) {
        if (decoded.has_value() != doc.is_boolean()) std::abort();
        if (decoded && dt_fuzz_taken<bool>(decoded) != doc.get<bool>()) std::abort();
    } else if (optional_booleans.count(name)) {
        if (decoded.has_value() != (null || doc.is_boolean())) std::abort();
        if (decoded && dt_fuzz_taken<std::optional<bool>>(decoded) != (null ? std::nullopt : std::optional(doc.get<bool>())))
            std::abort();
    } else if (sizes.count(name) || name == "headerHeight") {
        const bool optional = name == "headerHeight";
        if (decoded.has_value() != (doc.is_number() || (optional && null))) std::abort();
        if (!decoded) return;
        const std::optional<float> want = null ? std::nullopt : std::optional(static_cast<float>(doc.get<double>()));
        const std::optional<float> got =
            optional ? [&]() -> std::optional<float> {
                const auto v = dt_fuzz_taken<std::optional<kiv_core::geometry::Points>>(decoded);
                return v ? std::optional(v->value) : std::nullopt;
            }()
                     : std::optional(dt_fuzz_taken<kiv_core::geometry::Points>(decoded).value);
        if (got != want) std::abort();
    } else if (counts.count(name) || name == "rowCount") {
        const bool optional = name == "rowCount";
        const auto want = dt_fuzz_count(doc);
        if (decoded.has_value() != (want.has_value() || (optional && null))) std::abort();
        if (!decoded) return;
        const std::optional<uint32_t> got =
            optional ? dt_fuzz_taken<std::optional<uint32_t>>(decoded) : std::optional(dt_fuzz_taken<uint32_t>(decoded));
        if (got != want) std::abort();
    } else if (labels.count(name)) {
        if (decoded.has_value() != (null || doc.is_string())) std::abort();
        if (!decoded) return;
        const auto got = dt_fuzz_taken<std::optional<dt::SharedString>>(decoded);
        if (null ? got.has_value() : (!got || got->view() != doc.get<std::string>())) std::abort();
    } else if (name == "rowClasses") {
        bool strings = doc.is_array();
        if (strings)
            for (const Json& item : doc) strings = strings && item.is_string();
        if (decoded.has_value() != strings) std::abort();
        if (!decoded) return;
        const auto got = dt_fuzz_taken<dt::RowClasses>(decoded);
        if (got.size() != doc.size()) std::abort();
        for (size_t i = 0; i < got.size(); ++i)
            if (got[i].view() != doc[i].get<std::string>()) std::abort();
    } else if (renderers.count(name)) {
        if (decoded.has_value() != null) std::abort();
        if (!decoded && decoded.error().message().find("expected a function, got ") == std::string::npos) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Json doc = Json::parse(text.begin(), text.end(), nullptr, false);
    if (doc.is_discarded()) return 0;
    JsonHost host;
    const JsIn in{host, host.value(doc)};
    // The props table is made once: every input runs through the same rows.
    static kiv_core::element::component::TsTypes types;
    static const auto spec = dt::DataTableProps::spec(types);
    for (const auto& row : spec) {
        if (!row.decode) continue;
        dt_fuzz_row(row.name, doc, row.decode(in));
    }
    dt_fuzz_check<dt::DataTableGroups>(in);
    dt_fuzz_check<std::optional<dt::DataTableSort>>(in);
    dt_fuzz_check<std::optional<dt::DataTableSelection>>(in);
    auto columns = kiv_core::element::value::from_js<dt::DataTableColumns>(in);
    if (columns) {
        if (!doc.is_array() || columns->size() != doc.size()) std::abort();
        for (size_t i = 0; i < doc.size(); ++i)
            if (columns->at(i).key.view() != doc[i]["key"].get<std::string>()) std::abort();
    } else if (columns.error().message().empty()) {
        std::abort();
    }
    auto rows = kiv_core::element::value::from_js<dt::data::DataTableRows>(in);
    if (rows) {
        if (!doc.is_array() || rows->loaded_rows() != doc.size()) std::abort();
        for (const auto& column : rows->positional_columns())
            if (column.size() != rows->loaded_rows()) std::abort();
        for (const auto& column : rows->keyed_columns())
            if (column.size() != rows->loaded_rows()) std::abort();
    } else if (doc.is_array()) {
        std::abort();
    }
    return 0;
}
