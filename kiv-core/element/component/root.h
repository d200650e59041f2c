#pragma once
// What a native application hands the framework: its root component and what the engine needs to
// start it (id, main-window options, fonts, URL schemes, design tokens, translations, a forced
// appearance and a status-bar setting). Built on the main thread and moved once to the engine
// thread; every shared part is immutable, so moving it moves only handles.

#include "kiv-core/desktop/window.h"
#include "kiv-core/element/builder/el_node.h"
#include "kiv-core/ops/keywords.h"
#include "kiv-core/ops/values.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kiv_core::i18n {
class Translations;
}
namespace kiv_core::element::tokens {
class Tokens;
}
namespace kiv_core::element::status_bar {
class StatusBars;
}

namespace kiv_core::element::component {

using FontBlock = std::shared_ptr<const std::vector<uint8_t>>;
using ElementFactory = std::shared_ptr<const std::function<builder::ElNode()>>;

struct Root {
    std::optional<::kiv_core::desktop::window::MainWindowOptions> main_window;
    std::vector<FontBlock> fonts;
    std::vector<std::string> url_schemes;
    std::optional<std::string> id;
    ElementFactory element_factory;
    std::shared_ptr<const tokens::Tokens> tokens;
    std::shared_ptr<const i18n::Translations> translations;
    // 0 follows the system, 1 light, 2 dark; none leaves the engine's appearance alone.
    std::optional<ops::Appearance> appearance;
    std::optional<ops::StatusBarSetting> status_bar;

    // A root for component type C whose props record `props` makes (called once per element).
    template <typename C, typename F>
    static Root of(F props);

    // Takes the main window's options from a JSON text; a text that does not parse or does not
    // hold valid options is logged as a warning and the previous options stay.
    Root main_window_json(std::string_view json) &&;
    void set_main_window_json(std::string_view json);

    // A new element of the root component, made by the factory.
    builder::ElNode element() const;
};

// The root's status-bar parts that are set replace the engine's, which is then marked changed.
void apply_status_bar(const ops::StatusBarSetting& setting, status_bar::StatusBars& bars);

}  // namespace kiv_core::element::component

#include "kiv-core/element/once/instance.h"

namespace kiv_core::element::component {

template <typename C, typename F>
Root Root::of(F props) {
    Root root;
    root.element_factory = std::make_shared<const std::function<builder::ElNode()>>(
        [props = std::move(props)]() { return component_element<C>(props()); });
    return root;
}

}  // namespace kiv_core::element::component
