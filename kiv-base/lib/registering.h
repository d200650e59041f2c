#pragma once
// How the family lists of the UI set "kiv/base" (registry_*.cpp) name what they add: the templates
// that register a component, a script module or a script class. Internal to the registry's files.
// Each family list lives in a file of its own with the headers of its controls only: one file
// holding them all took close to two gigabytes to compile under the sanitizers.

#include "kiv-base/lib/parts.h"
#include "kiv-core/element/component/component.h"

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <typeinfo>

namespace kiv_base::parts::registering {

// Whether a component draws rows of data: its description then says so, and a script's arrays
// reach it decoded (the component model's row-data flag).
enum class RowData : bool { Off, On };

template <typename C, RowData rows>
void add_component(Registry& set) {
    using namespace kiv_core::element::component;
    set.register_erased(std::make_shared<const ComponentSpec>(ComponentSpec::build(
                            C::TYPE_NAME, "", &C::Props::spec, &C::Event::spec, methods_of<C>(),
                            reactive_children_of<C>(), rows == RowData::On)),
                        &make_instance<C>, typeid(C));
}

// The registration of component type C under its full type name.
template <typename C, RowData rows = RowData::Off>
constexpr Registration component() {
    return Registration{C::TYPE_NAME, &add_component<C, rows>};
}

template <typename M>
void add_module(Registry& set) {
    set.register_module(std::string(M::NAME), std::string(M::TYPE_PATH),
                        &kiv_core::element::module::ModuleSpec::of<M>);
}

// The registration of the script module M under its name.
template <typename M>
constexpr Registration script_module() {
    return Registration{M::NAME, &add_module<M>};
}

template <typename T>
void add_script_class(Registry& set) {
    set.add_class(T::DEF);
}

// The registration of the script class T under its name.
template <typename T>
constexpr Registration script_class(std::string_view name) {
    return Registration{name, &add_script_class<T>};
}

// Adds each of the registrations to the set, in their order.
Registry run(Registry set, std::span<const Registration> registrations);

// The plot's charts, which the plot's list (registry_plot.cpp) takes in at their places: the
// polar marks (the pie, its arcs, the radial line and grid), then the flow and hierarchy charts.
// Their headers weigh most of the plot's, so they register from a file of their own.
std::span<const Registration> plot_polar_registrations();
std::span<const Registration> plot_flow_registrations();

}  // namespace kiv_base::parts::registering
