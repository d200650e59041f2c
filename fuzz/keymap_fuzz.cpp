// Key bindings as applications and scripts write them ("mod+shift+k"), read for both meanings of
// "mod", then shown and checked against what each system keeps for itself; and as shortcuts.
#include "kiv-core/desktop/menu.h"
#include "kiv-core/keymap/keymap.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using kiv_core::keymap::Keystroke;
    using kiv_core::keymap::Os;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const bool apple : {false, true}) {
        auto stroke = Keystroke::parse_with(text, apple);
        if (!stroke) continue;
        for (const Os os : {Os::Ios, Os::Android, Os::Macos, Os::Windows, Os::Linux, Os::Web}) {
            (void)stroke->reserved(os);
            (void)stroke->label(os, apple);
        }
        (void)kiv_core::keymap::shifted(stroke->key.character);
    }
    // The shortcut form reads with the same rules.
    for (const bool apple : {false, true}) (void)kiv_core::desktop::Shortcut::parse(text, apple);
    return 0;
}
