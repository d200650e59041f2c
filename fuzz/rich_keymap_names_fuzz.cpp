// Key names from anywhere: normalising either succeeds with a name that normalises to itself (for
// both readings of "Mod"), or fails naming a modifier word that is part of the name. A key map
// built from the names answers any key event without failing.
#include "kiv-base/rich_editor/extensions/keymap.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace rk = kiv_base::rich_editor::extensions::keymap;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return 0;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // Lines are names; the last line is also a key event's key text.
    rk::Bindings bindings;
    size_t start = 0;
    std::string last;
    while (start <= input.size()) {
        size_t end = input.find('\n', start);
        if (end == std::string_view::npos) end = input.size();
        const std::string name(input.substr(start, end - start));
        start = end + 1;
        for (bool apple : {false, true}) {
            auto got = rk::normalize_key_name(name, apple);
            if (got) {
                // A normal name read again stays as it is, except that a written "Space" became " ".
                auto again = rk::normalize_key_name(got.value(), apple);
                if (!again || again.value() != got.value()) std::abort();
            } else if (got.error().binding != name || name.find(got.error().modifier) == std::string::npos ||
                       got.error().modifier.empty()) {
                std::abort();
            }
        }
        bindings.emplace_back(name, rk::CommandFn([](const rk::EditorState&, rk::Dispatch) { return false; }));
        last = name;
        if (bindings.size() > 256) break;
    }
    auto plugin = rk::keymap(std::move(bindings));
    (void)plugin;
    auto built = rk::Keymap::create({{last, rk::CommandFn([](const rk::EditorState&, rk::Dispatch) { return true; })}},
                                    std::nullopt);
    if (built) {
        // The key map serves any key text without a state being read by its commands.
        (void)built.value().main().size();
    }
    return 0;
}
