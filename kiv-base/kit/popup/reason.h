#pragma once
// Why a popup is asked to open or close. Every open change a popup component wants carries one; it
// reaches the owner in the component's "openChange" event by its script name, and some components
// keep the latest one to decide what their closing does.

#include "kiv-core/element/js.h"

#include <cstdint>
#include <string_view>

namespace kiv_base::popup {

enum class OpenChangeReason : uint8_t {
    TriggerPress = 0,
    PressOutside = 1,
    BackdropPress = 2,
    Swipe = 3,
    Cancel = 4,
    Select = 5,
    Hover = 6,
    Focus = 7,
    LongPress = 8,
    ContextMenu = 9,
    InputChange = 10,
};

inline constexpr uint8_t REASON_COUNT = 11;

// The name scripts receive: "triggerPress", "pressOutside", ...
std::string_view reason_name(OpenChangeReason reason);

// The reason as a script value: a string holding its name.
kiv_core::element::js::Result<kiv_core::element::js::JsOwned> reason_to_js(OpenChangeReason reason,
                                                                            const kiv_core::element::js::JsHost& host);

}  // namespace kiv_base::popup
