#pragma once
// The parts of a static table: `Table` with its header, body and footer row groups, rows, header
// cells, cells and caption. Each part is one plain view around its children that gives the
// platform's accessibility layer the part's role, so a table reads as one with its rows and cells;
// none keeps state or emits events. A row lays its cells out side by side.

#include "kiv-base/lib/props_list.h"

#include "kiv-core/element/builder/el_node.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/prop.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace kiv_base::table {

using kiv_core::element::PropError;
using kiv_core::element::SharedString;
using kiv_core::element::builder::Children;
using kiv_core::element::builder::ElNode;
using kiv_core::element::call::AnyValue;
using kiv_core::element::component::NoEvent;
using kiv_core::element::component::PropSpec;
using kiv_core::element::component::TsTypes;
using kiv_core::element::prop::Prop;

// The table's own props: its accessibility label and its content.
#define KIV_TABLE_PROPS(X)                                                                             \
    X(value, accessibility_label, "accessibilityLabel", std::optional<SharedString>, std::nullopt, "") \
    X(children, children, "children")

struct TableProps {
    KIV_PROPS_RECORD(TableProps, KIV_TABLE_PROPS)
};

// The props of every other part: its content only.
#define KIV_TABLE_PART_PROPS(X) \
    X(children, children, "children")

struct TablePartProps {
    KIV_PROPS_RECORD(TablePartProps, KIV_TABLE_PART_PROPS)
};

struct Table {
    using Props = TableProps;
    using Event = NoEvent;
    static constexpr std::string_view TYPE_NAME = "kiv_base::table::Table";
    static ElNode view(Props& props, uint32_t emitter);
};

#define KIV_TABLE_PART(NAME)                                                   \
    struct NAME {                                                              \
        using Props = TablePartProps;                                          \
        using Event = NoEvent;                                                 \
        static constexpr std::string_view TYPE_NAME = "kiv_base::table::" #NAME; \
        static ElNode view(Props& props, uint32_t emitter);                    \
    };
KIV_TABLE_PART(TableHeader)
KIV_TABLE_PART(TableBody)
KIV_TABLE_PART(TableFooter)
KIV_TABLE_PART(TableRow)
KIV_TABLE_PART(TableHead)
KIV_TABLE_PART(TableCell)
KIV_TABLE_PART(TableCaption)
#undef KIV_TABLE_PART

}  // namespace kiv_base::table
