// The churn pages' data table, emoji picker and date picker.

#include "kiv-base/testing/churn_pages.h"

#include "kiv-base/data_table/data_table.h"
#include "kiv-base/date_picker/date_picker.h"
#include "kiv-base/emoji_picker/emoji_picker.h"
#include "kiv-core/element/component/component.h"

#include <fmt/format.h>

namespace kiv_base::testing::churn {

using kiv_core::element::SharedString;
using kiv_core::element::component::ComponentElement;
using kiv_core::element::prop::Prop;

builder::ElNode data_table() {
    namespace dt = kiv_base::data_table;
    constexpr size_t ROWS = 200, COLUMNS = 8;
    dt::data::DataTableRows rows(ROWS);
    for (size_t c = 0; c < COLUMNS; ++c) {
        auto& column = rows.named_column(fmt::format("c{}", c));
        for (size_t r = 0; r < ROWS; ++r)
            column[r] = c % 2 ? dt::data::Cell::text_of(SharedString(fmt::format("cell {} {}", r, c)))
                              : dt::data::Cell::number(double(r * COLUMNS + c));
    }
    dt::DataTableColumns columns(COLUMNS);
    for (size_t c = 0; c < COLUMNS; ++c) {
        columns[c].key = SharedString(fmt::format("c{}", c));
        columns[c].title = SharedString(fmt::format("Column {}", c));
        columns[c].width = kiv_core::geometry::Points(90);
        columns[c].sortable = true;
    }
    dt::DataTableProps props = dt::DataTableProps::initial();
    props.columns = Prop<dt::DataTableColumns>(std::move(columns));
    props.data = Prop<dt::data::DataTableRows>(std::move(rows));
    return ComponentElement<dt::DataTable>(std::move(props)).app_class(SharedString("w-[400px] h-[240px]")).into_element();
}

builder::ElNode emoji_picker() {
    namespace ep = kiv_base::emoji_picker;
    ep::EmojiPickerProps props = ep::EmojiPickerProps::initial();
    props.list_class = ep::Prop<std::optional<ep::SharedString>>(ep::SharedString("h-[200px]"));
    props.item_class = ep::Prop<std::optional<ep::SharedString>>(ep::SharedString("w-8 h-8 hover:bg-[#bfdbfe]"));
    return builder::View()
        .app_class(SharedString("w-[400px] h-[240px]"))
        .child(ComponentElement<ep::EmojiPicker>(std::move(props)).into_element())
        .into_element();
}

builder::ElNode date_picker() {
    namespace dp = kiv_base::date_picker;
    dp::DatePickerProps props = dp::DatePickerProps::initial();
    props.popup_class = dp::ClassProp(SharedString("bg-white border border-[#94a3b8] rounded-md p-2"));
    props.item_class = dp::ClassProp(SharedString("min-w-8 h-7 items-center justify-center text-sm hover:bg-[#e2e8f0]"));
    builder::ElNode element = ComponentElement<dp::DatePicker>(std::move(props)).into_element();
    builder::ElNode slot;
    slot.kind = builder::kind::Named{"trigger"};
    slot.children.push_back(builder::View().test_id("trigger").app_class(SharedString("w-40 h-8 bg-[#334155]")).into_element());
    element.children.push_back(std::move(slot));
    return builder::View().app_class(SharedString("w-[400px] h-[320px] items-start")).child(std::move(element)).into_element();
}

}  // namespace kiv_base::testing::churn
