// The manifest's "window" object and the saved window placement, both read at start-up from files
// the user can edit.
#include "kiv-core/desktop/window.h"
#include "kiv-core/desktop/window_state.h"

#include "kiv-core/element/json.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto placement = kiv_core::desktop::window_state::read_stored_placement(text))
        (void)kiv_core::desktop::window_state::stored_placement(*placement);
    auto json = kiv_core::element::Json::parse(text, nullptr, false);
    if (!json.is_discarded()) (void)kiv_core::desktop::window::MainWindowOptions::from_json(json);
    return 0;
}
