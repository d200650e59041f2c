#include "kiv-core/element/builder/builders.h"

namespace kiv_core::element::builder {

VirtualList::VirtualList() {
    node().kind = kind::VirtualList{};
    // Its node is a list, so that the platform's list view drives which rows get cells.
    node().tag = ops::Tag::List;
}

VirtualList::VirtualList(ElNode n) : Builder(std::move(n)) {
    if (!std::holds_alternative<kind::VirtualList>(node().kind)) node().kind = kind::VirtualList{};
}

VirtualList&& VirtualList::viewability(ops::Viewability viewability) && {
    host::set_in(node().attrs.mut().props, ops::Prop(ops::prop::ViewabilityConfig{viewability}));
    return std::move(*this);
}

VirtualList&& VirtualList::separator(std::function<AnyElement(const Position&)> make) && {
    list().separator = std::make_shared<const std::function<AnyElement(const Position&)>>(std::move(make));
    return std::move(*this);
}

VirtualListEl& VirtualList::list() { return *std::get<kind::VirtualList>(node().kind).list; }
const VirtualListEl& VirtualList::list() const { return *std::get<kind::VirtualList>(node().kind).list; }

}  // namespace kiv_core::element::builder
