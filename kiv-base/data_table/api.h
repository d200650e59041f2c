#pragma once
// What the table's methods run on: the controller, the grid's two scrollers and the focusable root.

#include "kiv-base/data_table/controller.h"
#include "kiv-base/data_table/data_table.h"

#include "kiv-core/element/element_ref.h"

namespace kiv_base::data_table {

struct DataTableHandles {
    controller::Dt dt;
    kiv_core::element::element_ref::ElementRef scroller;
    kiv_core::element::element_ref::ElementRef horizontal_scroller;
    kiv_core::element::element_ref::ElementRef root;
};

}  // namespace kiv_base::data_table
