// The data table component: its controller and its element tree.

#include "kiv-base/data_table/data_table.h"

#include "kiv-base/data_table/controller.h"
#include "kiv-base/data_table/view.h"

namespace kiv_base::data_table {

kiv_core::element::builder::ElNode DataTable::view(Props& props, uint32_t emitter) {
    const controller::Dt dt = controller::Dt::make(props, emitter);
    return view::render(dt);
}

}  // namespace kiv_base::data_table
