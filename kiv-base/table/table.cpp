#include "kiv-base/table/table.h"

#include "kiv-base/lib/prop_rows.h"

#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/builder/children_prop.h"
#include "kiv-core/ops/keywords.h"

namespace kiv_base::table {

namespace {

using kiv_core::element::builder::View;
using kiv_core::element::component::PropKind;
using kiv_core::element::component::unknown_prop;
using kiv_core::ops::AccessibilityRole;

// One view with the role, around the part's children.
ElNode part(Prop<Children>& children, AccessibilityRole role) { return View().role(role).child(children); }

}  // namespace

std::vector<PropSpec> TableProps::spec(TsTypes&) {
    return {
        prop_rows::value<std::optional<SharedString>>("", "accessibilityLabel"),
        prop_rows::element("children", PropKind::Children),
    };
}

TableProps TableProps::initial() {
    return TableProps{Prop<std::optional<SharedString>>(std::nullopt), Prop<Children>(Children{})};
}

tl::expected<bool, PropError> TableProps::set(std::string_view name, std::optional<AnyValue> value) {
    if (name == "accessibilityLabel")
        return kiv_core::element::prop::set_held(accessibility_label, std::move(value), name,
                                                 [] { return std::optional<SharedString>(); });
    return tl::make_unexpected(unknown_prop(name));
}

void TableProps::set_children(bool present) { children.set(Children{present}); }

TableProps TableProps::held() const { return TableProps{accessibility_label.hold(), children.hold()}; }

void TableProps::update_from(const TableProps& newer) {
    accessibility_label.update_from(newer.accessibility_label);
    children.update_from(newer.children);
}

std::vector<PropSpec> TablePartProps::spec(TsTypes&) {
    return {prop_rows::element("children", PropKind::Children)};
}

TablePartProps TablePartProps::initial() { return TablePartProps{Prop<Children>(Children{})}; }

tl::expected<bool, PropError> TablePartProps::set(std::string_view name, std::optional<AnyValue>) {
    return tl::make_unexpected(unknown_prop(name));
}

void TablePartProps::set_children(bool present) { children.set(Children{present}); }

TablePartProps TablePartProps::held() const { return TablePartProps{children.hold()}; }

void TablePartProps::update_from(const TablePartProps& newer) { children.update_from(newer.children); }

ElNode Table::view(Props& props, uint32_t) {
    return View().role(AccessibilityRole::Table).optional_label(props.accessibility_label).child(props.children);
}

ElNode TableHeader::view(Props& props, uint32_t) { return part(props.children, AccessibilityRole::Rowgroup); }
ElNode TableBody::view(Props& props, uint32_t) { return part(props.children, AccessibilityRole::Rowgroup); }
ElNode TableFooter::view(Props& props, uint32_t) { return part(props.children, AccessibilityRole::Rowgroup); }
ElNode TableHead::view(Props& props, uint32_t) { return part(props.children, AccessibilityRole::Columnheader); }
ElNode TableCell::view(Props& props, uint32_t) { return part(props.children, AccessibilityRole::Cell); }

ElNode TableRow::view(Props& props, uint32_t) {
    return View().flex_row().role(AccessibilityRole::Row).child(props.children);
}

ElNode TableCaption::view(Props& props, uint32_t) { return View().child(props.children); }

}  // namespace kiv_base::table
