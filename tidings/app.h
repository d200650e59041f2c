#pragma once
// The reader's root component. Its view makes the state, starts the first refresh and the
// periodic one, answers the back gesture and shows the mobile or the desktop layout for the
// window it is in.

#include "kiv-core/element/component/component.h"

#include <cstdint>
#include <string_view>

namespace tidings {

struct App {
    using Props = kiv_core::element::component::NoProps;
    using Event = kiv_core::element::component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "tidings::App";
    static kiv_core::element::builder::ElNode view(Props& props, uint32_t node);
};

// The layout conditions: exactly one of the first two holds at any time.
bool mobile_layout();
bool desktop_layout();

}  // namespace tidings
