#include "kiv-base/table/table.h"

#include "kiv-base/lib/prop_rows.h"

#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/builder/children_prop.h"
#include "kiv-core/ops/keywords.h"

namespace kiv_base::table {

namespace {

using kiv_core::element::builder::View;
using kiv_core::ops::AccessibilityRole;

// One view with the role, around the part's children.
ElNode part(Prop<Children>& children, AccessibilityRole role) { return View().role(role).child(children); }

}  // namespace

KIV_PROPS_DEFINE(TableProps, KIV_TABLE_PROPS)

KIV_PROPS_DEFINE(TablePartProps, KIV_TABLE_PART_PROPS)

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
