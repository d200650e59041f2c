#include "kiv-core/element/component/component.h"

#include "kiv-core/element/once/instance.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/log/log.h"

#include <fmt/format.h>

namespace kiv_core::element::component {

std::string display_name(std::string_view type_name) {
    std::string_view kept = type_name.substr(0, type_name.find('<'));
    const size_t last = kept.rfind("::");
    if (last != std::string_view::npos) kept = kept.substr(last + 2);
    return std::string(kept);
}

ComponentSpec ComponentSpec::build(std::string_view type_name, std::string_view doc, PropsProducer props,
                                   EventsProducer events, MethodsProducer methods, bool reactive_children,
                                   bool row_data) {
    ComponentSpec spec;
    spec.props = props(spec.types);
    spec.events = events(spec.types);
    spec.methods = methods(spec.types);
    spec.name = display_name(type_name);
    spec.type_name = std::string(type_name);
    spec.doc = std::string(doc);
    spec.reactive_children = reactive_children;
    spec.row_data = row_data;
    return spec;
}

bool ComponentSpec::takes_children() const {
    for (const PropSpec& p : props)
        if (p.kind == PropKind::Children) return true;
    return false;
}

std::optional<std::string_view> ComponentSpec::items() const {
    for (const PropSpec& p : props)
        if (p.kind == PropKind::Items) return std::string_view(p.name);
    return std::nullopt;
}

std::optional<std::string_view> ComponentSpec::holder(std::string_view name) const {
    for (const PropSpec& p : props)
        if ((p.kind == PropKind::Slot || p.kind == PropKind::Items) && p.name == name)
            return std::string_view(p.name);
    return std::nullopt;
}

std::string handler_name(std::string_view event) {
    std::string name = "on";
    name += event;
    if (name.size() > 2 && name[2] >= 'a' && name[2] <= 'z') name[2] = static_cast<char>(name[2] - 'a' + 'A');
    return name;
}

PropError unknown_prop(std::string_view name) { return PropError(fmt::format("unknown prop `{}`", name)); }

tl::expected<bool, PropError> NoProps::set(std::string_view name, std::optional<call::AnyValue>) {
    return tl::make_unexpected(unknown_prop(name));
}

}  // namespace kiv_core::element::component

namespace kiv_core::element::once::detail {

void log_view_again() { log::error("js", "a component's view was asked for again"); }

void log_props_after_view(std::string_view type_name) {
    log::error("js", "{}: props given after its view was made", type_name);
}

bool lies_under(Owner from, const Owner& target) {
    for (std::optional<Owner> at = from; at; at = at->parent()) {
        if (*at == target) return true;
        if (at->is_detached()) break;
    }
    return false;
}

std::optional<reactive::RemovableCleanup> tie_to_placement(const Owner& placed, const Owner& view_root) {
    return reactive::with_owner(placed.graph_id(),
                                [&] { return reactive::removable_cleanup([view_root] { view_root.dispose(); }); });
}

std::optional<component::MethodResult> call_api_of(uint32_t node, component::MethodOp& operation) {
    reactive::Value api = reactive::api_value(node);
    if (!api) return std::nullopt;  // the operation goes unrun with the instance's caller
    return operation(api);
}

}  // namespace kiv_core::element::once::detail
