#include "kiv-base/lib/registry.h"

#include "kiv-base/theme/theme.h"

#include <string>
#include <vector>

namespace kiv_base {

namespace {

// Names a script imports from the set whose values the script runtime supplies; they are not
// components of the set.
std::vector<std::string> runtime_values() {
    return {"NavStack", "NavPage", "Dialog", "createNavStack", "Input"};
}

}  // namespace

kiv_core::element::component::Registry registry() {
    using kiv_core::element::component::Registry;
    // Each widget family adds its registration step here, in the library's fixed family order, as
    // the family is built; no family is built yet, so the set carries its runtime values and the
    // theme reader.
    return Registry::ui_set(std::string(SPECIFIER))
        .native_values(runtime_values())
        .with_tokens(&theme::read_tokens);
}

}  // namespace kiv_base
