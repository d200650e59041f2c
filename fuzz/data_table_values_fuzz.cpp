// The data table's value decoders fed any JSON value: the column list, the group rows, the sort,
// the selection and the rows either decode or say what is wrong, never with an empty message; a
// decoded column list has every key the document gave, and decoded rows hold exactly as many rows
// as the document's array, each cell column at full length.
#include "kiv-base/data_table/data.h"
#include "kiv-base/data_table/values.h"
#include "kiv-core/element/json_host.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Json doc = Json::parse(text.begin(), text.end(), nullptr, false);
    if (doc.is_discarded()) return 0;
    JsonHost host;
    const JsIn in{host, host.value(doc)};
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
