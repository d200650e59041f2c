// The data table's props record: its rows, defaults, set by name, slots, held copy and update.

#include "kiv-base/data_table/props.h"

#include "kiv-base/lib/prop_rows.h"

#include "kiv-core/geometry/js_value.h"

namespace kiv_base::data_table {

KIV_PROPS_DEFINE(DataTableProps, KIV_DATA_TABLE_PROPS)

}  // namespace kiv_base::data_table
