// The core controls' list and the value fields' list of the UI set "kiv/base".

#include "kiv-base/accordion/accordion.h"
#include "kiv-base/alert_dialog/alert_dialog.h"
#include "kiv-base/avatar/avatar.h"
#include "kiv-base/button/button.h"
#include "kiv-base/checkbox/checkbox.h"
#include "kiv-base/collapsible/collapsible.h"
#include "kiv-base/lib/registering.h"
#include "kiv-base/link/link.h"
#include "kiv-base/number_input/number_input.h"
#include "kiv-base/otp_input/otp_input.h"
#include "kiv-base/pagination/pagination.h"
#include "kiv-base/progress/progress.h"
#include "kiv-base/radio/radio.h"
#include "kiv-base/scrollbar/scrollbar.h"
#include "kiv-base/scrollbar/theme.h"
#include "kiv-base/scrollbar/view_scrollbar.h"
#include "kiv-base/slider/slider.h"
#include "kiv-base/switch/switch.h"
#include "kiv-base/tabs/tabs.h"
#include "kiv-base/toggle/toggle.h"
#include "kiv-base/toolbar/toolbar.h"

namespace kiv_base::parts {

namespace {

using namespace registering;

// The engine asks the hook for the built-in bars of scroll views that bring a scrollbar object.
void add_scrollbar_hook(Registry& set) { set = std::move(set).with_scrollbars(&scrollbar::built_in); }

// The controls each take their place in this list as they are built; the comments hold the places
// of those still to come.
constexpr Registration CORE[] = {
    component<accordion::Accordion>(),
    component<accordion::AccordionItem>(),
    component<accordion::AccordionHeader>(),
    component<accordion::AccordionTrigger>(),
    component<accordion::AccordionPanel>(),
    component<avatar::Avatar>(),
    component<avatar::AvatarGroup>(),
    component<button::Button>(),
    component<link::Link>(),
    component<checkbox::Checkbox>(),
    component<collapsible::Collapsible>(),
    component<pagination::Pagination>(),
    component<radio::Radio>(),
    component<radio::RadioGroup>(),
    component<slider::Slider>(),
    component<scrollbar::Scrollbar>(),
    script_module<scrollbar::ScrollbarModule>(),
    Registration{"built_in", &add_scrollbar_hook},
    component<switch_::Switch>(),
    component<progress::Progress>(),
    component<tabs::Tab>(),
    component<tabs::Tabs>(),
    component<toggle::Toggle>(),
    component<toggle::ToggleGroup>(),
    component<toolbar::Toolbar>(),
    component<toolbar::ToolbarGroup>(),
    component<toolbar::ToolbarSeparator>(),
    script_module<alert_dialog::AlertDialog>(),
};

// The value fields: the number input, then the one-time-code input.
constexpr Registration FIELDS[] = {
    component<number_input::NumberInput>(),
    component<otp_input::OtpInput>(),
};

}  // namespace

std::span<const Registration> core_registrations() { return CORE; }

Registry core(Registry set) { return registering::run(std::move(set), CORE); }

std::span<const Registration> fields_registrations() { return FIELDS; }

Registry fields(Registry set) { return registering::run(std::move(set), FIELDS); }

}  // namespace kiv_base::parts
