#include "kiv-base/dock/dock_area/target.h"

#include "kiv-core/ops/choices.h"

#include <cmath>

namespace kiv_base::dock::dock_area {

layout::Insert DockTarget::to_insert() const {
    if (side) {
        std::optional<layout::Points> length;
        if (size && std::isfinite(size->value) && size->value > 0.0f) length = size;
        return layout::Insert{layout::Insert::Split{group, *side, length}};
    }
    return layout::Insert{layout::Insert::Tab{group, index, activate.value_or(true)}};
}

}  // namespace kiv_base::dock::dock_area

namespace kiv_core::element::value {

using kiv_base::dock::dock_area::DockTarget;

Decoded<DockTarget> JsValue<DockTarget>::from_js(JsIn v) {
    if (v.kind() != JsKind::Object) return tl::make_unexpected(v.expected("an object"));
    auto group = object_field<uint64_t>(v, "group", false);
    if (!group) return tl::make_unexpected(std::move(group.error()));
    if (!*group) return tl::make_unexpected(missing_field("group"));
    DockTarget out;
    out.group = **group;
    auto side = object_field<ops::Placement>(v, "side", false);
    if (!side) return tl::make_unexpected(std::move(side.error()));
    out.side = *side;
    auto index = object_field<Usize>(v, "index", false);
    if (!index) return tl::make_unexpected(std::move(index.error()));
    if (*index) out.index = (*index)->value;
    auto activate = object_field<bool>(v, "activate", false);
    if (!activate) return tl::make_unexpected(std::move(activate.error()));
    out.activate = *activate;
    auto size = object_field<double>(v, "size", false);
    if (!size) return tl::make_unexpected(std::move(size.error()));
    if (*size) out.size = kiv_base::dock::layout::Points(static_cast<float>(**size));
    return out;
}

}  // namespace kiv_core::element::value
