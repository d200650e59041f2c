#pragma once
// The parts of a static table: `Table` with its header, body and footer row groups, rows, header
// cells, cells and caption. Each part is one plain view around its children that gives the
// platform's accessibility layer the part's role, so a table reads as one with its rows and cells;
// none keeps state or emits events. A row lays its cells out side by side.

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
struct TableProps {
    Prop<std::optional<SharedString>> accessibility_label;
    Prop<Children> children;

    static std::vector<PropSpec> spec(TsTypes& types);
    static TableProps initial();
    // "accessibilityLabel"; none puts the default back.
    tl::expected<bool, PropError> set(std::string_view name, std::optional<AnyValue> value);
    bool set_slot(std::string_view, std::optional<kiv_core::element::builder::Slot>) { return false; }
    void set_children(bool present);
    TableProps held() const;
    void update_from(const TableProps& newer);
};

// The props of every other part: its content only.
struct TablePartProps {
    Prop<Children> children;

    static std::vector<PropSpec> spec(TsTypes& types);
    static TablePartProps initial();
    // No prop is set by name.
    tl::expected<bool, PropError> set(std::string_view name, std::optional<AnyValue> value);
    bool set_slot(std::string_view, std::optional<kiv_core::element::builder::Slot>) { return false; }
    void set_children(bool present);
    TablePartProps held() const;
    void update_from(const TablePartProps& newer);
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
