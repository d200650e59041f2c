#pragma once
// The virtualised data table: a grid of rows given by `data` and `columns` that mounts only the
// rows and columns near the view, scrolls through its own scroll view sized to the (projected)
// content, draws a header row with sort marks and takes presses, hover and keys into its selection.

#include "kiv-base/data_table/events.h"
#include "kiv-base/data_table/props.h"

#include <cstdint>
#include <memory>
#include <string_view>

namespace kiv_base::data_table {

struct DataTableHandles;

// The fifteen methods a table answers through its reference, run on the table's controller.
struct DataTableApi {
    std::shared_ptr<const DataTableHandles> handles;
    static const kiv_core::element::component::Method METHODS[15];
};

struct DataTable {
    using Props = DataTableProps;
    using Event = DataTableEvent;
    using Api = DataTableApi;
    static constexpr std::string_view TYPE_NAME = "kiv_base::data_table::DataTable";
    static kiv_core::element::builder::ElNode view(Props& props, uint32_t emitter);
};

}  // namespace kiv_base::data_table
