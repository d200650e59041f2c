#include "kiv-base/lib/registry.h"

#include "kiv-base/button/button.h"
#include "kiv-base/carousel/carousel.h"
#include "kiv-base/checkbox/checkbox.h"
#include "kiv-base/lib/parts.h"
#include "kiv-base/link/link.h"
#include "kiv-base/radio/radio.h"
#include "kiv-base/switch/switch.h"
#include "kiv-base/tabs/tabs.h"
#include "kiv-base/theme/theme.h"
#include "kiv-base/toggle/toggle.h"
#include "kiv-base/toolbar/toolbar.h"

#include <string>
#include <typeinfo>
#include <vector>

namespace kiv_base {

namespace parts {

namespace {

template <typename C>
void add_component(Registry& set) {
    using namespace kiv_core::element::component;
    set.register_erased(ComponentSpec::of<C>(), &make_instance<C>, typeid(C));
}

// The registration of component type C under its full type name.
template <typename C>
constexpr Registration component() {
    return Registration{C::TYPE_NAME, &add_component<C>};
}

Registry run(Registry set, std::span<const Registration> registrations) {
    for (const Registration& r : registrations) r.add(set);
    return set;
}

// The controls each take their place in this list as they are built; the comments hold the places
// of those still to come.
constexpr Registration CORE[] = {
    // Accordion, AccordionItem, AccordionHeader, AccordionTrigger, AccordionPanel
    // Avatar, AvatarGroup
    component<button::Button>(),
    component<link::Link>(),
    component<checkbox::Checkbox>(),
    // Collapsible, Pagination
    component<radio::Radio>(),
    component<radio::RadioGroup>(),
    // Slider
    // Scrollbar, then the module "Scrollbar" (setTheme), then the scrollbar hook: with the
    // scrolling containers' built-in scrollbars
    component<switch_::Switch>(),
    // Progress
    component<tabs::Tab>(),
    component<tabs::Tabs>(),
    component<toggle::Toggle>(),
    component<toggle::ToggleGroup>(),
    component<toolbar::Toolbar>(),
    component<toolbar::ToolbarGroup>(),
    component<toolbar::ToolbarSeparator>(),
    // the module "AlertDialog" (show), no component of that name: with the overlays
};

// The carousel family: the root, its track and slides, its controls, its pagination and dots.
constexpr Registration CAROUSEL[] = {
    component<carousel::Carousel>(),           component<carousel::CarouselContent>(),
    component<carousel::CarouselItem>(),       component<carousel::CarouselPrevious>(),
    component<carousel::CarouselNext>(),       component<carousel::CarouselPagination>(),
    component<carousel::CarouselPaginationItem>(),
};

}  // namespace

std::span<const Registration> core_registrations() { return CORE; }

Registry core(Registry set) { return run(std::move(set), CORE); }

std::span<const Registration> carousel_registrations() { return CAROUSEL; }

Registry carousel(Registry set) { return run(std::move(set), CAROUSEL); }

}  // namespace parts

namespace {

// Names a script imports from the set whose values the script runtime supplies; they are not
// components of the set.
std::vector<std::string> runtime_values() {
    return {"NavStack", "NavPage", "Dialog", "createNavStack", "Input"};
}

// The family steps in the library's fixed order; each family adds its step at its place when it is
// built: core, menu, overlays, select, command, combobox, toast, pickers, color_picker,
// emoji_picker, carousel, tree, fields, text_view, editor, diff, rich_editor, data_table, table,
// dock, resizable, plot, term.
using Step = kiv_core::element::component::Registry (*)(kiv_core::element::component::Registry);
constexpr Step STEPS[] = {
    &parts::core,
    &parts::carousel,
};

}  // namespace

kiv_core::element::component::Registry registry() {
    using kiv_core::element::component::Registry;
    Registry set = Registry::ui_set(std::string(SPECIFIER));
    for (const Step step : STEPS) set = step(std::move(set));
    return std::move(set).native_values(runtime_values()).with_tokens(&theme::read_tokens);
}

}  // namespace kiv_base
